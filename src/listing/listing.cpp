#include "listing/listing.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "listing/listing_text.h"
#include "text/decode.h"

namespace strdump {
namespace {

constexpr char16_t line_feed = u'\n';
constexpr char16_t carriage_return = u'\r';

// Room beyond flush_size, so that a block nearly full still takes a line of
// an ordinary string without growing; only very long lines grow the buffer.
constexpr std::size_t block_slack = std::size_t{64} << 10;

// Makes room for `extra` more bytes, growing the buffer when a file's block
// or a memory listing is too small for them. A file's block is allocated
// whole at once; a memory listing starts small and doubles.
std::uint8_t* reserve(ListingOutput& out, std::size_t extra) {
  if (out.used + extra > out.capacity) {
    const std::size_t first = out.fd >= 0 ? out.flush_size + block_slack : std::size_t{4096};
    const std::size_t wanted = std::max({out.used + extra, out.capacity * 2, first});
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[wanted]);
    if (out.used != 0) std::memcpy(grown.get(), out.buffer.get(), out.used);
    out.buffer = std::move(grown);
    out.capacity = wanted;
  }
  return out.buffer.get() + out.used;
}

// Output bytes a line can take: "0x", 8 digits, ", ", at most 11 for the
// length, ", " (25 units); at most two units per text byte, since only a
// line feed, one byte, becomes two; then CR LF; and what the text writer may
// write past its end.
constexpr std::size_t line_room(std::size_t text_bytes) {
  return 2 * (25 + 2 * text_bytes + 2) + listing_text_overrun;
}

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

// Pieces 1 to 5 of a line: "0x%08X, %3d, " of `offset` and `length`.
inline std::uint8_t* put_line_head(std::uint8_t* p, std::uint32_t offset, std::int32_t length) {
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

inline std::uint8_t* put_line_end(std::uint8_t* p) {
  p = put_unit(p, carriage_return);
  return put_unit(p, line_feed);
}

}  // namespace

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

ListingOutput memory_listing() {
  ListingOutput out;
  std::uint8_t* p = reserve(out, 2);
  p[0] = 0xFF;
  p[1] = 0xFE;
  out.used = 2;
  return out;
}

void format_listing_line(ListingOutput& out, std::uint32_t offset, std::int32_t length,
                         std::u16string_view text) {
  text = text.substr(0, std::min(text.size(), text.find(u'\0')));
  std::uint8_t* p = reserve(out, line_room(text.size()));
  std::uint8_t* const start = p;
  p = put_line_head(p, offset, length);
  for (const char16_t unit : text) {
    if (unit == line_feed) p = put_unit(p, carriage_return);
    p = put_unit(p, unit);
  }
  p = put_line_end(p);
  out.used += static_cast<std::size_t>(p - start);
}

// The same line as decode_code_page followed by format_listing_line, made in
// one pass from the record's bytes into the output block.
bool write_listing_line(ListingOutput& out, const SelectedRecord& record,
                        const std::uint8_t* readable_end) {
  // No bytes decode to no text, and no text gets no line.
  if (record.bytes.empty()) return out.error == 0;
  std::uint8_t* p = reserve(out, line_room(record.bytes.size()));
  std::uint8_t* const start = p;
  p = put_line_head(p, record.offset, record.length);
  p = put_listing_text(record.bytes, readable_end, p);
  p = put_line_end(p);
  out.used += static_cast<std::size_t>(p - start);
  return out.used < out.flush_size || store_pending(out);
}

bool start_listing(ListingOutput& out) {
  if (out.fd < 0) return false;
  static constexpr std::uint8_t bom[2] = {0xFF, 0xFE};
  if (store_bytes(out.fd, bom, sizeof bom, out.error)) return true;
  close_file(out.fd);
  out.fd = -1;
  return false;
}

bool store_pending(ListingOutput& out) {
  if (out.fd < 0 || out.error != 0) return out.error == 0;
  const bool ok = store_bytes(out.fd, out.buffer.get(), out.used, out.error);
  out.used = 0;
  return ok;
}

bool close_listing(ListingOutput& out) {
  if (out.fd < 0) return out.error == 0;
  store_pending(out);
  const int error = close_file(out.fd);
  if (out.error == 0) out.error = error;
  out.fd = -1;
  return out.error == 0;
}

}  // namespace strdump
