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
#include <span>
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

struct CharMap;

struct WrapOptions {
  std::size_t columns = 0;   // at most this many cells a line (when `advance` is empty); 0: any
  Advance advance;           // set: measure by it instead of cells
  double width = 0;          // with `advance`: at most this many pixels a line
  std::size_t max_lines = 0; // 0: any number of lines
  bool count_codes = false;  // runs of the notation take their bytes' cells
  // Set: each mapped character is measured as what the map writes in its
  // place (its bytes' cells; by `advance`, a text replacement by its
  // characters and a code by the character it stands for), so that a wrap
  // done before apply_char_map measures the bytes that are written.
  const CharMap* map = nullptr;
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
//
// In detail: a run of spaces (U+0020, U+3000) is a break, replaced by one
// line feed when the line ends there. Two characters with nothing between
// them but runs of the notation break when either is Japanese (kana, CJK
// ideographs and punctuation, half-width katakana; the full-width forms of
// ASCII are Latin, so a full-width word stays whole), unless the second is
// a closing mark (the above, their half-width forms ｡｣､ and ASCII ) , . ! ?)
// or the first an opening one (the above, ｢ and ASCII (); the line feed then
// goes before the runs. A line holds at least one unbroken piece: a piece
// wider than the limit is refused by name, and more than max_lines lines
// are refused with the count.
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

// The replacement of `c`, or null when the map leaves it.
[[nodiscard]] const std::string* find_in_char_map(const CharMap& map, char32_t c);

// The table that read_char_map reads back: a comment line, `comment` (when
// not empty, no line feed in it), then one line for each entry in order.
[[nodiscard]] std::string char_map_table(const CharMap& map, std::string_view comment = {});

// How often a character occurs.
struct CharCount {
  char32_t character = 0;
  std::size_t count = 0;
};

// The characters that `translations` need beyond what `sources` (the texts
// they translate) and code page 932 give: those without a strict code page
// 932 form (encode_cp932) that no source holds, each with the number of
// times the translations use it, by code point. Runs of the notation and
// malformed UTF-8 are left out (the encoder refuses the latter anyway).
[[nodiscard]] std::vector<CharCount> needed_characters(std::span<const std::string> translations,
                                                       std::span<const std::string> sources);

// Double-byte codes first to last, as lead byte * 256 + trail byte.
struct CodeRange {
  std::uint16_t first = 0xF040;  // the user-defined area F040-F9FC
  std::uint16_t last = 0xF9FC;
};

// "F040-F9FC": two double-byte codes in hex (either case), each a lead byte
// (81-9F, E0-FC) and a trail byte (40-7E, 80-FC), the first not after the
// last. Nullopt for anything else.
[[nodiscard]] std::optional<CodeRange> parse_code_range(std::string_view text);

// The number of double-byte codes in `range`: trail bytes 7F and FD-FF and
// lead bytes A0-DF are no codes and are skipped.
[[nodiscard]] std::size_t code_count(CodeRange range);

struct AutoMap {
  bool ok = false;
  CharMap map;         // when ok
  std::string error;   // when not ok: "1881 characters need a code, F040-F9FC holds 1880"
};

// A map giving each of `characters` a code of `range`, in the order given
// (by code point from needed_characters), from the range's first code on:
// the same characters make the same map. Refused when the range has too few
// codes, or when a character is given twice.
[[nodiscard]] AutoMap auto_char_map(std::span<const CharCount> characters, CodeRange range = {});

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
