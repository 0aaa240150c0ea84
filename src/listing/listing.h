// The listing: a UTF-16LE text file with a byte-order mark and one line per
// listed string, "0x%08X, %3d, %s" of its pool offset, its byte length and its
// text up to the first U+0000, every U+000A stored as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "strdump/records.h"
#include "text/wide_text.h"

STRDUMP_NAMESPACE_BEGIN

// The listing's name as characters: `path` decoded from code page 936, then
// ".txt". nullopt when the path does not decode (it is empty).
std::optional<WideText> make_listing_name(std::string_view path);

// The listing's file name on a system whose file names are bytes: the path's
// own bytes, then ".txt", so the listing lands beside the input whatever
// encoding the path is in. Messages name the listing so on every system.
std::string listing_file_name(std::string_view path);

inline constexpr std::size_t default_flush_size = std::size_t{1} << 20;

// A listing being written: kept whole in memory, or stored to a file it owns
// in blocks of `flush_size` bytes. After the first failed store nothing more
// is stored, and close() reports that failure. A listing that nobody closed
// stores what it holds and closes on destruction, ignoring errors.
class Listing {
 public:
  // A listing kept in memory, holding the byte-order mark.
  Listing();
  // A listing kept in memory in `storage`, which the caller owns and keeps
  // alive, so that it can hand the listing on without a copy. It never
  // grows: the caller lends more (lend()) before a line that would not fit
  // in room_left(), line_room() of its bytes.
  explicit Listing(std::span<std::uint8_t> storage);
  // The same for the next block of a listing whose start went elsewhere:
  // without the byte-order mark.
  static Listing continuing(std::span<std::uint8_t> storage) {
    Listing lines(storage);
    lines.used_ = 0;
    return lines;
  }
  // The lent storage has moved or grown, its first bytes().size() bytes kept.
  void lend(std::span<std::uint8_t> storage) {
    data_ = storage.data();
    capacity_ = storage.size();
  }
  std::size_t room_left() const { return capacity_ - used_; }
  Listing(Listing&& other) noexcept;
  Listing& operator=(Listing&& other) noexcept;
  ~Listing();

  // True while the listing has a file to store to.
  bool is_open() const { return fd_ >= 0; }
  // errno of the first failure to create, store or close; 0 when none.
  int error() const { return error_; }

  // Decodes the record from code page 932 and appends its line. False only
  // when storing to the file has failed; a record that does not decode gets
  // no line. `readable_end` is the end of the buffer the record's bytes lie
  // in, which lets the decoder read a little past them; nullptr stands for
  // their end.
  bool write_line(const RecordView& record, const std::uint8_t* readable_end = nullptr);

  // Stores what is buffered, then closes the file. False with error() set
  // when a store or the close failed, now or before. A memory listing keeps
  // its bytes.
  bool close();

  // What is buffered: the whole listing when it is kept in memory.
  std::string_view bytes() const {
    return {reinterpret_cast<const char*>(data_), used_};
  }

 private:
  // The platform's open hands the descriptor over here (listing_file.h).
  friend Listing start_listing(int fd, int open_error, std::size_t flush_size);
  // The benchmarks reuse one memory listing's block pass after pass
  // (bench/bench_records.h).
  friend struct ListingReuse;
  Listing(int fd, int error, std::size_t flush_size) : fd_(fd), flush_size_(flush_size), error_(error) {}

  std::uint8_t* reserve(std::size_t extra);
  bool store_pending();

  int fd_ = -1;
  std::size_t flush_size_ = default_flush_size;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint8_t* data_ = nullptr;  // buffer_'s block, or the storage lent at construction
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  int error_ = 0;
  bool fixed_ = false;  // data_ is lent: it never grows
};

// Creates or truncates the file `file_name`, a name in the system's 8-bit
// encoding, and stores the byte-order mark. When it cannot, the listing is
// not open and error() says why.
Listing create_listing(const std::string& file_name, std::size_t flush_size = default_flush_size);

// Creates the listing of the input `path` beside it, as the platform names
// it (listing_file_*.cpp): where file names are bytes, listing_file_name(path);
// where they are UTF-16, the characters of make_listing_name(path), refused
// when those leave the input's directory. When it cannot, the listing is not
// open and `reason` is the message's, "cannot create: ...".
Listing create_listing_of(std::string_view path, std::string& reason);
// The same for a path in the platform's own form: where file names are
// UTF-16, the listing is the file of the path's UTF-16 name with ".txt"
// appended; elsewhere create_listing_of(path.native()).
Listing create_listing_of(const std::filesystem::path& path, std::string& reason);

STRDUMP_NAMESPACE_END
