// Control codes and printf directives of a translation against its source.
#include "translate/codes.h"

#include <map>

#include "strdump/export.h"
#include "strdump/text.h"

// Compares two texts in the byte notation by the bracketed runs and, for format strings, the
// printf directives found in each. check_codes turns raw bytes into notation and hands over to
// check_notation_codes, which gathers the items of both sides, takes the difference each way and
// words it as a refusal; a changed number of line feeds gives a separate warning. The items are
// views into the two texts, which must outlive the lists.
STRDUMP_NAMESPACE_BEGIN
namespace {

constexpr std::string_view open_bracket = "\xE2\x9F\xA6";   // U+27E6
constexpr std::string_view close_bracket = "\xE2\x9F\xA7";  // U+27E7

// The items of `from` that `against` lacks, counted as multisets, in the
// order of `from`.
std::vector<std::string_view> lacking(const std::vector<std::string_view>& from,
                                      const std::vector<std::string_view>& against) {
  std::map<std::string_view, std::size_t> left;
  for (const std::string_view item : against) ++left[item];
  std::vector<std::string_view> out;
  for (const std::string_view item : from) {
    // An item that `against` never had gets a zero entry here, so it counts as lacking. With %d,
    // %d, %s against %d, %s, the first %d uses up the count and the second is reported.
    std::size_t& n = left[item];
    if (n == 0) out.push_back(item);
    else --n;
  }
  return out;
}

void append_list(std::string& out, const std::vector<std::string_view>& items) {
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k != 0) out += ", ";
    out += '"';
    out += items[k];
    out += '"';
  }
}

std::size_t line_feeds(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

}  // namespace

std::vector<std::string_view> notation_runs(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t at = 0;
  while ((at = text.find(open_bracket, at)) != std::string_view::npos) {
    const std::size_t close = text.find(close_bracket, at + open_bracket.size());
    if (close == std::string_view::npos) break;
    // A run is one item, brackets included: a change to one of its bytes shows as the whole old
    // run dropped and the whole new one added.
    runs.push_back(text.substr(at, close + close_bracket.size() - at));
    at = close + close_bracket.size();
  }
  return runs;
}

std::vector<std::string_view> printf_directives(std::string_view text) {
  std::vector<std::string_view> out;
  // Reads past the end give NUL, which no test below accepts, so the scans stop there without
  // bounds checks.
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto one_of = [](char c, std::string_view set) { return c != '\0' && set.find(c) != std::string_view::npos; };
  std::size_t start = 0;
  while ((start = text.find('%', start)) != std::string_view::npos) {
    std::size_t i = start + 1;
    // Taking both signs keeps the second from starting a directive: "%%d" yields only "%%".
    if (at(i) == '%') {
      out.push_back(text.substr(start, 2));
      start += 2;
      continue;
    }
    // An argument position ("%1$s"), then flags (printf takes a space as
    // one), width, precision, size and the conversion.
    std::size_t k = i;
    while (digit(at(k))) ++k;
    // Without a '$' the digits are left for the flags and width: in "%05d", 0 is then read as a
    // flag and 5 as the width.
    if (k > i && at(k) == '$') i = k + 1;
    while (one_of(at(i), "-+ #0'")) ++i;
    const auto count = [&] {
      if (at(i) != '*') {
        while (digit(at(i))) ++i;
        return;
      }
      std::size_t j = ++i;
      while (digit(at(j))) ++j;
      if (j > i && at(j) == '$') i = j + 1;
    };
    count();
    if (at(i) == '.') {
      ++i;
      count();
    }
    if (at(i) == 'h' || at(i) == 'l') {
      const char size = at(i++);
      if (at(i) == size) ++i;
    } else if (one_of(at(i), "Ljzt")) {
      ++i;
    }
    // The conversion may be missing; what was read still counts as an item, and `i` is past the
    // '%', so the search moves on.
    if (one_of(at(i), "diouxXeEfFgGaAcspn")) ++i;
    out.push_back(text.substr(start, i - start));
    start = i;
  }
  return out;
}

CodeCheck check_codes(std::span<const std::uint8_t> source, std::string_view translation,
                      std::optional<bool> c_format) {
  // Putting the translation through the notation too gives both sides one spelling, whatever hex
  // case or split of runs was typed.
  return check_notation_codes(
      to_notation(source), to_notation({reinterpret_cast<const std::uint8_t*>(translation.data()), translation.size()}),
      c_format);
}

CodeCheck check_notation_codes(std::string_view old_text, std::string_view new_text, std::optional<bool> c_format) {
  CodeCheck check;
  std::vector<std::string_view> old_codes = notation_runs(old_text);
  std::vector<std::string_view> new_codes = notation_runs(new_text);
  // When the caller gives no choice, the source alone decides whether directives count.
  if (c_format.value_or(is_c_format(old_text))) {
    for (const std::string_view d : printf_directives(old_text)) old_codes.push_back(d);
    for (const std::string_view d : printf_directives(new_text)) new_codes.push_back(d);
  }
  // Most texts have the same codes in the same order: no counting then.
  const bool same = old_codes == new_codes;
  const std::vector<std::string_view> dropped = same ? std::vector<std::string_view>() : lacking(old_codes, new_codes);
  const std::vector<std::string_view> added = same ? std::vector<std::string_view>() : lacking(new_codes, old_codes);
  if (!dropped.empty() || !added.empty()) {
    check.refusal = "the translation ";
    if (!dropped.empty()) {
      check.refusal += "drops ";
      append_list(check.refusal, dropped);
      if (!added.empty()) check.refusal += " and ";
    }
    if (!added.empty()) {
      check.refusal += "adds ";
      append_list(check.refusal, added);
    }
    check.refusal += ": control codes and format directives must stay as in the source";
  }
  // Line feeds stand as themselves in the notation, outside the runs, so they are counted apart.
  const std::size_t old_lines = line_feeds(old_text), new_lines = line_feeds(new_text);
  if (old_lines != new_lines) {
    check.warning = std::to_string(new_lines) + (new_lines == 1 ? " line feed" : " line feeds") + ", its source has " +
                    std::to_string(old_lines);
  }
  return check;
}

STRDUMP_NAMESPACE_END
