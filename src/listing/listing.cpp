#include "listing/listing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "common/no_memory.h"
#include "listing/listing_file.h"
#include "text/listing_text.h"
#include "text/decode.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

constexpr char16_t line_feed = u'\n';
constexpr char16_t carriage_return = u'\r';

// Room beyond flush_size, so that a block nearly full still takes a line of
// an ordinary string without growing; only very long lines grow the buffer.
constexpr std::size_t block_slack = std::size_t{64} << 10;

constexpr std::uint8_t byte_order_mark[2] = {0xFF, 0xFE};

inline std::uint8_t* put_ascii(std::uint8_t* p, char c) {
  p[0] = static_cast<std::uint8_t>(c);
  p[1] = 0;
  return p + 2;
}

// The two hexadecimal digits of each byte value as UTF-16LE bytes, so the
// offset takes four look-ups.
struct HexPairs {
  std::uint8_t bytes[256][4];
};

constexpr HexPairs make_hex_pairs() {
  constexpr char digits[] = "0123456789ABCDEF";
  HexPairs t{};
  for (unsigned v = 0; v < 256; ++v) {
    t.bytes[v][0] = static_cast<std::uint8_t>(digits[v >> 4]);
    t.bytes[v][2] = static_cast<std::uint8_t>(digits[v & 0xF]);
  }
  return t;
}

constexpr HexPairs hex_pairs = make_hex_pairs();

// "%3d" of 0 to 999 as three UTF-16LE units, padded to eight bytes so that
// one copy of a whole entry places it (the padding is overwritten next).
constexpr int short_lengths = 1000;
struct ShortLengths {
  std::uint8_t bytes[short_lengths][8];
};

constexpr ShortLengths make_short_lengths() {
  ShortLengths t{};
  for (int v = 0; v < short_lengths; ++v) {
    t.bytes[v][0] = static_cast<std::uint8_t>(v >= 100 ? '0' + v / 100 : ' ');
    t.bytes[v][2] = static_cast<std::uint8_t>(v >= 10 ? '0' + v / 10 % 10 : ' ');
    t.bytes[v][4] = static_cast<std::uint8_t>('0' + v % 10);
  }
  return t;
}

constexpr ShortLengths short_length_units = make_short_lengths();

constexpr std::uint8_t hex_prefix[4] = {'0', 0, 'x', 0};
constexpr std::uint8_t separator[4] = {',', 0, ' ', 0};

}  // namespace

std::uint8_t* put_line_head(std::uint8_t* p, std::uint32_t offset, std::int32_t length) {
  std::memcpy(p, hex_prefix, 4);
  std::memcpy(p + 4, hex_pairs.bytes[offset >> 24], 4);
  std::memcpy(p + 8, hex_pairs.bytes[(offset >> 16) & 0xFF], 4);
  std::memcpy(p + 12, hex_pairs.bytes[(offset >> 8) & 0xFF], 4);
  std::memcpy(p + 16, hex_pairs.bytes[offset & 0xFF], 4);
  std::memcpy(p + 20, separator, 4);
  p += 24;
  if (length >= 0 && length < short_lengths) {
    std::memcpy(p, short_length_units.bytes[length], 8);
    p += 6;
  } else {
    // Any other int32, as printf's %3d writes it.
    char digits[12];
    int n = 0;
    const bool negative = length < 0;
    std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(length)
                                       : static_cast<std::uint32_t>(length);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[n++] = '-';
    for (int pad = n; pad < 3; ++pad) p = put_ascii(p, ' ');
    while (n != 0) p = put_ascii(p, digits[--n]);
  }
  std::memcpy(p, separator, 4);
  return p + 4;
}

std::uint8_t* put_listing_line(std::uint8_t* p, const RecordView& record, const std::uint8_t* readable_end) {
  p = put_line_head(p, record.offset, record.length);
  p = put_listing_text(record.bytes, readable_end, p);
  p = put_unit(p, carriage_return);
  return put_unit(p, line_feed);
}

std::optional<WideText> make_listing_name(std::string_view path) {
  WideText name;
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
  if (!decode_code_page(code_page_gbk, bytes, name)) return std::nullopt;
  name += u".txt";
  return name;
}

std::string listing_file_name(std::string_view path) {
  std::string name(path);
  name += ".txt";
  return name;
}

std::optional<std::uint64_t> block_capacity(std::uint64_t used, std::uint64_t extra,
                                            std::uint64_t capacity, std::uint64_t first,
                                            std::uint64_t max_size) {
  if (extra > max_size || used > max_size - extra) return std::nullopt;
  if (used + extra <= capacity) return capacity;
  return std::max({used + extra, std::min(capacity, max_size / 2) * 2, std::min(first, max_size)});
}

Listing::Listing() {
  std::memcpy(reserve(sizeof byte_order_mark), byte_order_mark, sizeof byte_order_mark);
  used_ = sizeof byte_order_mark;
}

Listing::Listing(std::span<std::uint8_t> storage)
    : data_(storage.data()), capacity_(storage.size()), fixed_(true) {
  std::memcpy(reserve(sizeof byte_order_mark), byte_order_mark, sizeof byte_order_mark);
  used_ = sizeof byte_order_mark;
}

Listing::Listing(Listing&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      flush_size_(other.flush_size_),
      buffer_(std::move(other.buffer_)),
      data_(std::exchange(other.data_, nullptr)),
      used_(std::exchange(other.used_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      error_(other.error_),
      fixed_(other.fixed_) {}

Listing& Listing::operator=(Listing&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    flush_size_ = other.flush_size_;
    buffer_ = std::move(other.buffer_);
    data_ = std::exchange(other.data_, nullptr);
    fixed_ = other.fixed_;
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    error_ = other.error_;
  }
  return *this;
}

Listing::~Listing() { close(); }

// Makes room for `extra` more bytes, growing the buffer when a file's block
// or a memory listing is too small for them. A file's block is allocated
// whole at once; a memory listing starts small and doubles. A size the
// platform cannot have fails as an allocation does.
std::uint8_t* Listing::reserve(std::size_t extra) {
  if (extra <= capacity_ - used_) return data_ + used_;
  // Storage lent by the caller was sized for the whole listing.
  if (fixed_) no_memory();
  const std::size_t first = fd_ >= 0 ? flush_size_ + block_slack : std::size_t{4096};
  const std::optional<std::uint64_t> wanted =
      block_capacity(used_, extra, capacity_, first, std::numeric_limits<std::size_t>::max());
  if (!wanted) no_memory();
  const auto size = static_cast<std::size_t>(*wanted);
  std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[size]);
  if (used_ != 0) std::memcpy(grown.get(), data_, used_);
  buffer_ = std::move(grown);
  data_ = buffer_.get();
  capacity_ = size;
  return data_ + used_;
}

namespace {

// A line's room as a size_t; a room past what size_t holds (on a 32-bit
// host, a text of 1 GiB or more) cannot be had.
std::size_t room_for(std::size_t text_bytes) {
  const std::uint64_t room = line_room(text_bytes);
  if (room > std::numeric_limits<std::size_t>::max()) no_memory();
  return static_cast<std::size_t>(room);
}

}  // namespace

// The line's text decoded in one pass from the record's bytes into the
// output block.
bool Listing::write_line(const RecordView& record, const std::uint8_t* readable_end) {
  // No bytes decode to no text, and no text gets no line.
  if (record.bytes.empty()) return error_ == 0;
  std::uint8_t* const start = reserve(room_for(record.bytes.size()));
  used_ += static_cast<std::size_t>(put_listing_line(start, record, readable_end) - start);
  return used_ < flush_size_ || store_pending();
}

bool Listing::store_pending() {
  if (fd_ < 0 || error_ != 0) return error_ == 0;
  const bool ok = store_bytes(fd_, data_, used_, error_);
  used_ = 0;
  return ok;
}

bool Listing::close() {
  if (fd_ < 0) return error_ == 0;
  store_pending();
  const int error = close_file(fd_);
  if (error_ == 0) error_ = error;
  fd_ = -1;
  return error_ == 0;
}

Listing start_listing(int fd, int open_error, std::size_t flush_size) {
  Listing out(fd, open_error, flush_size);
  if (fd < 0) return out;
  if (!store_bytes(fd, byte_order_mark, sizeof byte_order_mark, out.error_)) {
    close_file(fd);
    out.fd_ = -1;
  }
  return out;
}

STRDUMP_NAMESPACE_END
