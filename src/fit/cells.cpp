// Reading text in units, and measuring and widening lines.
#include <cmath>

#include "fit/units.h"
#include "strdump/fit.h"
#include "text/utf8.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// Each bracket is three bytes of UTF-8, which run_bytes takes off both ends.
constexpr std::string_view open_utf8 = "\xE2\x9F\xA6";
constexpr std::string_view close_utf8 = "\xE2\x9F\xA7";

}  // namespace

Unit next_unit(std::string_view text, std::size_t& i) {
  Unit u;
  u.begin = i;
  if (text.compare(i, open_utf8.size(), open_utf8) == 0) {
    const std::size_t close = text.find(close_utf8, i + open_utf8.size());
    // The first closing bracket ends the run, even past a second opening one. Without any, the
    // bracket is decoded below as a character.
    if (close != std::string_view::npos) {
      u.kind = Unit::run;
      i = close + close_utf8.size();
      u.end = i;
      return u;
    }
  }
  char32_t cp = 0;
  if (next_code_point(text, i, cp)) {
    u.cp = cp;
  } else {
    u.kind = Unit::malformed;
    u.cp = U'\uFFFD';
    // Counted from u.begin, wherever the failed decoding left i, so that a caller's loop moves on
    // by exactly one byte.
    i = u.begin + 1;
  }
  u.end = i;
  return u;
}

std::size_t character_cells(char32_t cp) {
  if (cp < 0x80) return 1;
  std::string utf8;
  append_utf8(utf8, cp);
  const Encoded e = encode_cp932(utf8);
  // A half-width katakana is one byte and one cell, a kanji two.
  return e.ok ? e.bytes.size() : 2;
}

std::size_t run_bytes(std::string_view run) {
  const Encoded e = from_notation(run);
  if (e.ok) return e.bytes.size();
  // Rounds an odd digit up: a refused run of three digits is 9 bytes long, and (9 - 3 - 3 + 1) / 2
  // gives 2. The run must include both brackets, or the subtraction could wrap.
  return (run.size() - open_utf8.size() - close_utf8.size() + 1) / 2;
}

std::size_t line_cells(std::string_view line, bool count_codes) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i < line.size();) {
    const Unit u = next_unit(line, i);
    if (u.kind == Unit::run) {
      if (count_codes) cells += run_bytes(line.substr(u.begin, u.end - u.begin));
    } else {
      cells += character_cells(u.cp);
    }
  }
  return cells;
}

double line_width(std::string_view line, const Advance& advance) {
  double width = 0;
  for (std::size_t i = 0; i < line.size();) {
    const Unit u = next_unit(line, i);
    if (u.kind != Unit::run) width += advance(u.cp);
  }
  return width;
}

std::string to_fullwidth(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size();) {
    const Unit u = next_unit(text, i);
    if (u.kind == Unit::character && u.cp >= 0x21 && u.cp <= 0x7E) {
      // 'A' (0x41) becomes U+FF21. The space has its own branch, as its wide form U+3000 lies
      // outside this block.
      append_utf8(out, u.cp - 0x21 + 0xFF01);
    } else if (u.kind == Unit::character && u.cp == 0x20) {
      append_utf8(out, 0x3000);
    } else {
      // Runs, malformed bytes and other characters keep their exact bytes.
      out.append(text.substr(u.begin, u.end - u.begin));
    }
  }
  return out;
}

STRDUMP_NAMESPACE_END
