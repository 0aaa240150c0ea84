#include "export/entry.h"

#include <algorithm>
#include <limits>

#include "common/no_memory.h"
#include "export/digits.h"

STRDUMP_NAMESPACE_BEGIN

void append_shared_with(std::string& out, std::string_view prefix, std::uint32_t record) {
  out += prefix;
  out += "record:";
  append_number(out, record);
}

char* Scratch::room(std::uint64_t bytes) {
  if (bytes > capacity) {
    // Checked before the cast, which could truncate where size_t is 32 bits.
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) no_memory();
    const auto size = std::max(static_cast<std::size_t>(bytes), std::size_t{4096});
    // Growing frees the old block, so pointers from earlier calls die.
    data.reset(new char[size]);
    capacity = size;
  }
  return data.get();
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (b < 0x80) n = 1;
    else if ((b & 0xE0) == 0xC0) n = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0) n = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0) n = 4, min = 0x10000;
    bool ok = n != 0 && i + n <= text.size();
    // Keeps the lead byte's payload bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t c = n == 0 ? 0 : static_cast<char32_t>(n == 1 ? b : b & (0x7Fu >> n));
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<std::uint8_t>(text[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = c << 6 | static_cast<char32_t>(t & 0x3Fu);
    }
    // Overlong forms fail by min: C0 80 decodes to 0, below 0x80.
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))) ok = false;
    if (ok) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Steps one byte, not n, so E2 41 keeps its A.
      ++i;
    }
  }
  return out;
}

STRDUMP_NAMESPACE_END
