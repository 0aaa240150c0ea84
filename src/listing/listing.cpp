#include "listing/listing.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "text/decode.h"

namespace strdump {
namespace {

constexpr char16_t line_feed = u'\n';
constexpr char16_t carriage_return = u'\r';

// Makes room for `extra` more bytes, growing the buffer when a file's block
// or a memory listing is too small for them.
std::uint8_t* reserve(ListingOutput& out, std::size_t extra) {
  if (out.used + extra > out.capacity) {
    const std::size_t wanted = std::max({out.used + extra, out.capacity * 2, out.flush_size,
                                         std::size_t{4096}});
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[wanted]);
    if (out.used != 0) std::memcpy(grown.get(), out.buffer.get(), out.used);
    out.buffer = std::move(grown);
    out.capacity = wanted;
  }
  return out.buffer.get() + out.used;
}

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
  // "0x" 8 ", " up to 11 ", " then at most two units per text unit, then CR LF.
  std::uint8_t* p = reserve(out, 2 * (25 + 2 * text.size() + 2));
  std::uint8_t* const start = p;

  static constexpr char hex[] = "0123456789ABCDEF";
  p = put_ascii(p, '0');
  p = put_ascii(p, 'x');
  for (int shift = 28; shift >= 0; shift -= 4) p = put_ascii(p, hex[(offset >> shift) & 0xF]);
  p = put_ascii(p, ',');
  p = put_ascii(p, ' ');

  // %3d: the length is positive here, but format any int32 as printf would.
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
  p = put_ascii(p, ',');
  p = put_ascii(p, ' ');

  for (const char16_t unit : text) {
    if (unit == line_feed) p = put_unit(p, carriage_return);
    p = put_unit(p, unit);
  }
  p = put_unit(p, carriage_return);
  p = put_unit(p, line_feed);
  out.used += static_cast<std::size_t>(p - start);
}

bool write_listing_line(ListingOutput& out, const SelectedRecord& record) {
  if (!decode_code_page(code_page_shift_jis, record.bytes, out.scratch)) return out.error == 0;
  format_listing_line(out, record.offset, record.length, out.scratch);
  return out.used < out.flush_size || store_pending(out);
}

}  // namespace strdump
