#include "listing/listing.h"

#include <algorithm>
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
  p[0] = static_cast<std::uint8_t>(unit);
  p[1] = static_cast<std::uint8_t>(unit >> 8);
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

// Pieces 1 to 5 of a line: "0x%08X, %3d, " of `offset` and `length`.
std::uint8_t* put_line_head(std::uint8_t* p, std::uint32_t offset, std::int32_t length) {
  p = put_ascii(p, '0');
  p = put_ascii(p, 'x');
  for (int shift = 24; shift >= 0; shift -= 8) {
    std::memcpy(p, hex_pairs.bytes[(offset >> shift) & 0xFF], 4);
    p += 4;
  }
  p = put_ascii(p, ',');
  p = put_ascii(p, ' ');

  if (length >= 0 && length < 1000) {
    // The usual case: exactly three places, blank-padded.
    const auto v = static_cast<unsigned>(length);
    p = put_ascii(p, v >= 100 ? static_cast<char>('0' + v / 100) : ' ');
    p = put_ascii(p, v >= 10 ? static_cast<char>('0' + v / 10 % 10) : ' ');
    p = put_ascii(p, static_cast<char>('0' + v % 10));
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
  p = put_ascii(p, ',');
  p = put_ascii(p, ' ');
  return p;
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

// Piece 6 straight from the record's bytes: what decode_into gives, cut at the
// first U+0000 and with every U+000A stored as CR LF, without the detour
// through a WideText. A zero byte always decodes to U+0000 on its own (it is
// never taken as a trail byte) and nothing else does, so the text ends at the
// first zero byte.
std::uint8_t* put_decoded_text(const CodePageTable& table, std::span<const std::uint8_t> bytes,
                               std::uint8_t* p) {
  const std::uint8_t* const in = bytes.data();
  const std::size_t n = bytes.size();
  // Held in locals: the output is written as bytes, which may alias anything,
  // and the compiler would otherwise reload the table's pointers every time.
  const char16_t* const single = table.single;
  const std::uint8_t* const lead = table.lead;
  const char16_t* const pairs = table.pairs;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = in[i];
    if (b < 0x80) {
      if (i + 8 <= n && plain_ascii8(in + i)) {
        for (std::size_t k = 0; k < 8; ++k) {
          p[2 * k] = in[i + k];
          p[2 * k + 1] = 0;
        }
        p += 16;
        i += 8;
        continue;
      }
      if (b == 0) break;
      if (b == '\n') p = put_unit(p, carriage_return);
      p = put_unit(p, single[b]);
      ++i;
      continue;
    }
    const unsigned row = lead[b];
    if (row == 0) {
      p = put_unit(p, single[b]);
      ++i;
      continue;
    }
    if (i + 1 == n) {
      p = put_unit(p, replacement_unit);
      break;
    }
    const std::uint8_t trail = in[i + 1];
    const char16_t unit =
        trail >= pair_trail_base
            ? pairs[(row - 1) * pair_row_width + (trail - pair_trail_base)]
            : char16_t{0};
    if (unit != 0) {
      p = put_unit(p, unit);
      i += 2;
    } else {
      p = put_unit(p, replacement_unit);
      i += trail < 0x80 ? 1 : 2;
    }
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

}  // namespace strdump
