// UTF-8 read and written, for the encoder, the byte notation's reader and
// the texts built character by character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// Reads the code point at text[i] and moves i past it. False for malformed
// UTF-8: a stray or missing continuation byte, a cut sequence, an overlong
// form, a surrogate or a value above U+10FFFF; i is then left anywhere past
// the start.
inline bool next_code_point(std::string_view text, std::size_t& i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i++);
  if (b0 < 0x80) {
    cp = b0;
    return true;
  }
  std::size_t more;
  char32_t least;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    least = 0x80;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    least = 0x800;
    cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    least = 0x10000;
    cp = b0 & 0x07u;
  } else {
    return false;
  }
  for (; more != 0; --more) {
    if (i == text.size() || (byte(i) & 0xC0u) != 0x80) return false;
    cp = cp << 6 | (byte(i++) & 0x3Fu);
  }
  return cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// `cp` (at most U+10FFFF) in UTF-8, appended.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

STRDUMP_NAMESPACE_END
