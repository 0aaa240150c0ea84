// Fitting translations to the game: how many cells a line takes on screen,
// line wrapping by cells or by a font's advances, full-width forms for
// engines that draw only double-byte codes, and a character map for the
// characters that code page 932 lacks.
//
// Text is UTF-8 with the byte notation of strdump/text.h; a run of the
// notation ("⟦01⟧", a control code) is never split and, unless asked,
// takes no room on screen. Free functions and small value types; nothing
// here throws of its own (memory exhaustion aside).
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN

// The cells one line (no line feed in it) takes as most code page 932
// engines draw it: a character of one byte 1, of two bytes 2, a run of the
// notation 0, or one per byte with `count_codes`. A character with no code
// page 932 form counts 2.
[[nodiscard]] std::size_t line_cells(std::string_view line, bool count_codes = false);

// A character's advance in pixels (a font at one size), for proportional
// text boxes.
using Advance = std::function<double(char32_t)>;

// The width of one line by `advance`: the sum of its characters' advances;
// runs of the notation add nothing.
[[nodiscard]] double line_width(std::string_view line, const Advance& advance);

struct WrapOptions {
  std::size_t columns = 0;   // at most this many cells a line (when `advance` is empty)
  Advance advance;           // set: measure by it instead of cells
  double width = 0;          // with `advance`: at most this many pixels a line
  std::size_t max_lines = 0; // 0: any number of lines
  bool count_codes = false;  // runs of the notation take their bytes' cells
};

struct Wrapped {
  bool ok = false;
  std::string text;    // when ok: the text with line feeds inserted
  std::string reason;  // when not ok: "4 lines, at most 3", "'Constantinople' is longer than a line"
};

// Inserts line feeds so that no line exceeds the limit: at spaces in Latin
// text (the space becomes the line feed); between any two characters in
// Japanese, but never before a closing mark (、。，．」』）！？) nor after an
// opening one (「『（), and never inside a run of the notation. Line feeds
// already there are kept.
[[nodiscard]] Wrapped wrap_text(std::string_view text, const WrapOptions& options);

// ASCII 0x21-0x7E as U+FF01-U+FF5E and the space as U+3000; runs of the
// notation and line feeds stay as they are.
[[nodiscard]] std::string to_fullwidth(std::string_view text);

// A character map: each character and what is written in its place (text,
// or byte notation such as "⟦F040⟧").
struct CharMap {
  std::vector<std::pair<char32_t, std::string>> entries;  // sorted by character, one each
};

struct CharMapRead {
  bool ok = false;
  CharMap map;
  std::string error;  // "line 3: ..."
};

// A UTF-8 table of "character<TAB>replacement" lines; blank lines and lines
// starting with '#' are left out.
[[nodiscard]] CharMapRead read_char_map(std::string_view table);

// `text` with every mapped character replaced; runs of the notation stay.
[[nodiscard]] std::string apply_char_map(std::string_view text, const CharMap& map);

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
