// Fitting (strdump/fit.h) on arbitrary text: the first byte sets the width
// (1 to 32 cells), the second the line limit and whether codes count, the
// rest is the text, also read as a character map. Besides never crashing:
//   - a wrap that succeeds gives lines within the width and at most the
//     lines allowed, and is the text with line feeds put in, or in place of
//     spaces (U+0020, U+3000): nothing else is added, dropped or moved;
//   - a refusal says why, in one of the two ways;
//   - to_fullwidth keeps the notation's brackets and the line feeds;
//   - a map that reads is sorted, one entry a character, and written out
//     reads back the same; an empty one changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "strdump/fit.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_fit: invariant broken: %s\n", what);
    std::abort();
  }
}

// The text without line feeds, spaces and ideographic spaces.
std::string without_breaks(std::string_view t) {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n' || t[i] == ' ') continue;
    if (t.compare(i, 3, "\xE3\x80\x80") == 0) {
      i += 2;
      continue;
    }
    out += t[i];
  }
  return out;
}

std::size_t count_of(std::string_view t, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = t.find(what); at != std::string_view::npos; at = t.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  strdump::WrapOptions options;
  options.columns = 1 + data[0] % 32;
  options.max_lines = data[1] & 7;
  options.count_codes = (data[1] & 8) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  const strdump::Wrapped w = strdump::wrap_text(text, options);
  if (w.ok) {
    check(w.reason.empty(), "a wrap that succeeds gives no reason");
    check(without_breaks(w.text) == without_breaks(text), "the wrap only puts line feeds in, or in place of spaces");
    std::size_t lines = 0;
    for (std::size_t begin = 0;;) {
      const std::size_t end = std::min(w.text.find('\n', begin), w.text.size());
      ++lines;
      check(strdump::line_cells(std::string_view(w.text).substr(begin, end - begin), options.count_codes) <=
                options.columns,
            "every line fits");
      if (end == w.text.size()) break;
      begin = end + 1;
    }
    check(options.max_lines == 0 || lines <= options.max_lines, "no more lines than allowed");
  } else {
    const bool word = w.reason.size() > 24 && w.reason.ends_with("' is longer than a line") && w.reason[0] == '\'';
    const bool lines = w.reason.find(" lines, at most ") != std::string::npos;
    check(word || lines, "a refusal names a word or counts the lines");
    check(w.text.empty(), "a refusal gives no text");
  }

  const std::string wide = strdump::to_fullwidth(text);
  check(count_of(wide, "\xE2\x9F\xA6") == count_of(text, "\xE2\x9F\xA6"), "the notation's brackets stay");
  check(count_of(wide, "\n") == count_of(text, "\n"), "line feeds stay");

  const strdump::CharMapRead read = strdump::read_char_map(text);
  if (read.ok) {
    for (std::size_t k = 1; k < read.map.entries.size(); ++k) {
      check(read.map.entries[k - 1].first < read.map.entries[k].first, "a map is sorted, one entry a character");
    }
    const strdump::CharMapRead again = strdump::read_char_map(strdump::char_map_table(read.map, "again"));
    check(again.ok && again.map.entries == read.map.entries, "a map written out reads back the same");
    const std::string mapped = strdump::apply_char_map(text, read.map);
    if (read.map.entries.empty()) check(mapped == text, "an empty map changes nothing");
    strdump::WrapOptions with_map = options;
    with_map.map = &read.map;
    (void)strdump::wrap_text(text, with_map);
  } else {
    check(read.error.rfind("line ", 0) == 0, "a map's error names its line");
  }
  return 0;
}
