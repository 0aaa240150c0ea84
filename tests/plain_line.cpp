/*
 * Formats a line into a buffer sized beforehand, advancing a raw pointer, then trims the buffer to
 * what was written.
 */
#include "plain_line.h"

#include <algorithm>

#include "listing/listing_file.h"
#include "text/listing_text.h"

namespace strdump::testing {

std::string plain_line(std::uint32_t offset, std::int32_t length, std::u16string_view text) {
  // Without a U+0000, find gives npos and min keeps the whole text.
  text = text.substr(0, std::min(text.size(), text.find(u'\0')));
  // Room is needed for four bytes a unit, as U+000A becomes two units: "a\nb" takes eight.
  std::string out(static_cast<std::size_t>(line_room(text.size())), '\0');
  auto* const start = reinterpret_cast<std::uint8_t*>(out.data());
  std::uint8_t* p = put_line_head(start, offset, length);
  for (const char16_t unit : text) {
    if (unit == u'\n') p = put_unit(p, u'\r');
    p = put_unit(p, unit);
  }
  p = put_unit(p, u'\r');
  p = put_unit(p, u'\n');
  out.resize(static_cast<std::size_t>(p - start));
  return out;
}

}  // namespace strdump::testing
