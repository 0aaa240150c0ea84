// The listing: a UTF-16LE text file with a byte-order mark and one line per
// listed string, "0x%08X, %3d, %s" of its pool offset, its byte length and its
// text up to the first U+0000, every U+000A stored as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "container/record_walk.h"
#include "text/wide_text.h"

namespace strdump {

// The listing's name as characters: `path` decoded from code page 936, then
// ".txt". nullopt when the path does not decode (it is empty).
std::optional<WideText> make_listing_name(std::string_view path);

// The listing's file name on a system whose file names are bytes: the path's
// own bytes, then ".txt", so the listing lands beside the input whatever
// encoding the path is in.
std::string listing_file_name(std::string_view path);

inline constexpr std::size_t default_flush_size = std::size_t{1} << 20;

// Buffered UTF-16LE output, stored in blocks of `flush_size` bytes to `fd`,
// or kept whole in memory when `fd` is -1.
struct ListingOutput {
  int fd = -1;
  std::size_t flush_size = default_flush_size;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t used = 0;
  std::size_t capacity = 0;
  int error = 0;     // errno of the first failed store; nothing more is stored after it

  std::string_view pending() const {
    return {reinterpret_cast<const char*>(buffer.get()), used};
  }
};

// Creates or truncates `file_name`, opens it write-only and stores the
// byte-order mark at once. False with `out.error` set when it cannot.
bool open_listing(const std::string& file_name, ListingOutput& out);

#ifdef _WIN32
// The same where file names are UTF-16: creates the listing under `name`, the
// characters that make_listing_name gives.
bool open_listing(const WideText& name, ListingOutput& out);

// True when `name` lies in the directory that `path` names to the system,
// which reads it in its ANSI code page. Read as code page 936 instead, a byte
// can join the separator after it, or a directory name can change, whenever
// the system's code page is another; the listing would then land elsewhere.
bool in_directory_of_input(std::string_view path, const WideText& name);
#endif

// An output kept in memory, starting with the byte-order mark.
ListingOutput memory_listing();

// Appends one formatted line; U+000A in `text` and the line's end become CR LF.
// `text` is cut at its first U+0000.
void format_listing_line(ListingOutput& out, std::uint32_t offset, std::int32_t length,
                         std::u16string_view text);

// Decodes the record from code page 932 and appends its line. False only when
// storing to the file has failed; a record that does not decode gets no line.
// `readable_end` is the end of the buffer the record's bytes lie in, which
// lets the decoder read a little past them; nullptr stands for their end.
bool write_listing_line(ListingOutput& out, const SelectedRecord& record,
                        const std::uint8_t* readable_end = nullptr);

// Stores what is buffered when the output is a file's; a memory listing
// keeps it. False with `out.error` set when storing has failed, now or before.
bool store_pending(ListingOutput& out);

// Stores what is buffered, then closes the file. False with `out.error` set
// when a store or the close failed.
bool close_listing(ListingOutput& out);

// The system's calls, one file per platform (listing_file_*.cpp).
// Writes all `size` bytes to `fd`; false with `error` set when it cannot.
bool store_bytes(int fd, const std::uint8_t* data, std::size_t size, int& error);
// Closes `fd`; 0, or the system's error number.
int close_file(int fd);

// After the platform's open_listing has set `out.fd` (or `out.error`): stores
// the byte-order mark, closing the file again when that fails.
bool start_listing(ListingOutput& out);

}  // namespace strdump
