#include "listing/listing.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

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
// line feed, one byte, becomes two; then CR LF.
constexpr std::size_t line_room(std::size_t text_bytes) { return 2 * (25 + 2 * text_bytes + 2); }

inline std::uint8_t* put_unit(std::uint8_t* p, char16_t unit) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &unit, 2);  // one store, already in the listing's byte order
  } else {
    p[0] = static_cast<std::uint8_t>(unit);
    p[1] = static_cast<std::uint8_t>(unit >> 8);
  }
  return p + 2;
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

// True when the eight bytes at `in` are ASCII other than U+0000 and U+000A,
// so each is its own unit and needs no attention. Only the presence of a
// zero lane matters, so the borrow that may spill past one is harmless.
inline bool plain_ascii8(const std::uint8_t* in) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  std::uint64_t w;
  std::memcpy(&w, in, 8);
  return ((w | (w - ones) | ((w ^ (ones * 0x0A)) - ones)) & highs) == 0;
}

// Eight ASCII bytes as eight UTF-16LE units, each byte followed by a zero.
inline void widen8(const std::uint8_t* in, std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    // Spread the bytes of each half into 16-bit lanes of a word whose memory
    // order on this host is little-endian.
    std::uint64_t w;
    std::memcpy(&w, in, 8);
    std::uint64_t halves[2] = {w & 0xFFFFFFFFu, w >> 32};
    for (std::uint64_t& h : halves) {
      h = (h | h << 16) & 0x0000FFFF0000FFFFu;
      h = (h | h << 8) & 0x00FF00FF00FF00FFu;
    }
    std::memcpy(p, halves, 16);
  } else {
    for (int k = 0; k < 8; ++k) {
      p[2 * k] = in[k];
      p[2 * k + 1] = 0;
    }
  }
}

// Piece 6 straight from the record's bytes: what decode_into gives, cut at the
// first U+0000 and with every U+000A stored as CR LF, without the detour
// through a WideText. A zero byte always decodes to U+0000 on its own (it is
// never taken as a trail byte) and nothing else does, so the text ends at the
// first zero byte.
std::uint8_t* put_decoded_text(const CodePageTable& table, std::span<const std::uint8_t> bytes,
                               std::uint8_t* p) {
  const std::uint8_t* in = bytes.data();
  const std::uint8_t* const end = in + bytes.size();
  // Held in locals: the output is written as bytes, which may alias anything,
  // and the compiler would otherwise reload the table's pointers every time.
  const char16_t* const single = table.single;
  const std::uint8_t* const lead = table.lead;
  const char16_t* const pairs = table.pairs;
  while (in != end) {
    const std::uint8_t b = *in;
    if (b < 0x80) {
      if (end - in >= 8 && plain_ascii8(in)) {
        widen8(in, p);
        p += 16;
        in += 8;
        continue;
      }
      if (b == 0) break;
      if (b == '\n') p = put_unit(p, carriage_return);
      p = put_unit(p, single[b]);
      ++in;
      continue;
    }
    const std::size_t row = lead[b];
    if (row != 0 && in + 1 != end) {
      std::size_t trail = in[1];
      // Rows count from 1 and trails from pair_trail_base; the constant
      // folds into the address.
      constexpr std::size_t skew = pair_row_width + pair_trail_base;
      char16_t unit = trail >= pair_trail_base ? pairs[row * pair_row_width + trail - skew] : 0;
      if (unit == 0) {
        p = put_unit(p, replacement_unit);
        in += trail < 0x80 ? 1 : 2;
        continue;
      }
      // Japanese text is mostly pairs with a few single bytes among them
      // (ASCII letters, digits, spaces): stay in a tight loop while it lasts.
      // Zero bytes, line feeds, invalid pairs and the last byte are left to
      // the loop outside.
      p = put_unit(p, unit);
      in += 2;
      const std::uint8_t* const last = end - 1;  // the next byte is readable before it
      while (in < last) {
        const std::uint8_t next = in[0];
        const std::size_t next_row = lead[next];
        trail = in[1];
        if (next_row == 0) {
          if (next == 0 || next == '\n') break;
          p = put_unit(p, single[next]);
          ++in;
          continue;
        }
        if (trail < pair_trail_base) break;
        unit = pairs[next_row * pair_row_width + trail - skew];
        if (unit == 0) break;
        p = put_unit(p, unit);
        in += 2;
      }
      continue;
    }
    // A byte that stands alone, or a lead byte with nothing after it.
    p = put_unit(p, row == 0 ? single[b] : replacement_unit);
    ++in;
  }
  return p;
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
bool write_listing_line(ListingOutput& out, const SelectedRecord& record) {
  // No bytes decode to no text, and no text gets no line.
  if (record.bytes.empty()) return out.error == 0;
  std::uint8_t* p = reserve(out, line_room(record.bytes.size()));
  std::uint8_t* const start = p;
  p = put_line_head(p, record.offset, record.length);
  p = put_decoded_text(cp932_table, record.bytes, p);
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
