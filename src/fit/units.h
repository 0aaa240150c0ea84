// The pieces that fitting reads text in: characters, and runs of the byte
// notation, which are never split.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "strdump/text.h"
#include "text/utf8.h"

STRDUMP_NAMESPACE_BEGIN

struct Unit {
  enum Kind { character, run, malformed } kind = character;
  std::size_t begin = 0, end = 0;  // bytes of the text
  char32_t cp = 0;                 // a character's code point; U+FFFD for a malformed byte
};

// The unit at text[i]; moves i past it (i < text.size()). A run is an
// opening bracket up to the next closing one; an opening bracket that no
// closing one follows is a character, as is a stray closing one. A byte
// that starts no UTF-8 character is a malformed unit of one byte.
[[nodiscard]] Unit next_unit(std::string_view text, std::size_t& i);

// Cells of a character on screen: its code page 932 bytes, 2 without a form.
[[nodiscard]] std::size_t character_cells(char32_t cp);

// Cells of a run of the notation as code bytes: its bytes (half its digits
// when it is malformed).
[[nodiscard]] std::size_t run_bytes(std::string_view run);

STRDUMP_NAMESPACE_END
