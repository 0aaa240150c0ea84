// Character maps: read from a table, applied, written; and the characters
// that a translation needs a map for, with an automatic map for them.
#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "fit/units.h"
#include "strdump/fit.h"
#include "text/utf8.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

std::string code_point_name(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// "'é' (U+00E9)": the character as typed, and by number, since it may be
// one that shows as nothing.
std::string named(char32_t c) {
  std::string out = "'";
  append_utf8(out, c);
  return out + "' (" + code_point_name(c) + ")";
}

// Lead bytes of code page 932's two-byte codes; the gap from 0xA0 to 0xDF holds the single-byte
// half-width katakana.
bool is_lead_byte(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail_byte(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// Tests only the two byte ranges, not whether a character is assigned to the code: 0x8140 passes,
// 0x817F does not.
bool is_code(unsigned code) { return is_lead_byte(code >> 8) && is_trail_byte(code & 0xFF); }

std::string code_text(unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", code);
  return buf;
}

// Takes exactly four digits, in either case, with no sign, prefix or space, so the value always
// fits 16 bits.
std::optional<unsigned> hex_code(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

// Reads line by line and stops at the first error with the map emptied, so a failed read never
// leaves half a map. An empty table, or one of comments alone, gives an empty map that is ok.
CharMapRead read_char_map(std::string_view table) {
  CharMapRead result;
  // A byte order mark left in place would become part of the first line's key, or hide the '#' of
  // a comment there.
  if (table.substr(0, 3) == "\xEF\xBB\xBF") table.remove_prefix(3);
  std::map<char32_t, std::size_t> line_of;
  std::vector<std::pair<char32_t, std::string>>& entries = result.map.entries;
  std::size_t number = 0;
  for (std::size_t begin = 0; begin < table.size();) {
    std::size_t end = table.find('\n', begin);
    if (end == std::string_view::npos) end = table.size();
    std::string_view line = table.substr(begin, end - begin);
    // Moved on before any `continue`, so that skipped lines still advance the loop; they are
    // counted too, which keeps the numbers in messages true to the table.
    begin = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto fail = [&](const std::string& what) {
      result.error = "line " + std::to_string(number) + ": " + what;
      result.map.entries.clear();
      return result;
    };
    // "#<TAB>..." maps the number sign; any other line opening with it is a comment.
    if (line.empty() || (line[0] == '#' && line.substr(0, 2) != "#\t")) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return fail("no tab between the character and what replaces it");
    const std::string_view key = line.substr(0, tab);
    const std::string_view replacement = line.substr(tab + 1);
    if (key.empty()) return fail("no character before the tab");
    // The key must be a single code point: a letter followed by a combining accent leaves i short
    // of the key's end and is refused, even if it shows as one character.
    std::size_t i = 0;
    char32_t c = 0;
    if (!next_code_point(key, i, c)) return fail("not UTF-8");
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) of "'" + string + "'".
    if (i != key.size()) return fail(std::string(1, '\'').append(key).append("' is not one character"));
    if (c == notation_open || c == notation_close) return fail(named(c) + ": the byte notation's brackets cannot be mapped");
    if (replacement.empty()) return fail("no replacement for " + named(c));
    // Encoded only as a check; the map keeps the replacement as text, in the notation it was
    // written in.
    const Encoded encoded = from_notation(replacement);
    if (!encoded.ok) return fail("the replacement of " + named(c) + ": " + encoded.reason);
    if (const auto seen = line_of.find(c); seen != line_of.end()) {
      return fail(named(c) + " is mapped already, on line " + std::to_string(seen->second));
    }
    line_of.emplace(c, number);
    entries.emplace_back(c, std::string(replacement));
  }
  // find_in_char_map searches by halves and needs this order. Keys are unique by now, so the
  // replacements never decide it.
  std::sort(entries.begin(), entries.end());
  result.ok = true;
  return result;
}

// Needs entries sorted by character, as read_char_map and auto_char_map leave them. The pointer
// leads into the map and holds only until its entries change.
const std::string* find_in_char_map(const CharMap& map, char32_t c) {
  const auto at = std::lower_bound(map.entries.begin(), map.entries.end(), c,
                                   [](const std::pair<char32_t, std::string>& e, char32_t k) { return e.first < k; });
  return at != map.entries.end() && at->first == c ? &at->second : nullptr;
}

// A single pass: what a replacement puts in is not looked up again, so with a to b and b to c, "a"
// becomes "b". Runs and malformed bytes pass unchanged.
std::string apply_char_map(std::string_view text, const CharMap& map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Unit u = next_unit(text, i);
    const std::string* to = u.kind == Unit::character ? find_in_char_map(map, u.cp) : nullptr;
    if (to != nullptr) out += *to;
    else out.append(text.substr(u.begin, u.end - u.begin));
  }
  return out;
}

std::string char_map_table(const CharMap& map, std::string_view comment) {
  std::string out;
  if (!comment.empty()) out.append("# ").append(comment).append("\n");
  for (const auto& [c, to] : map.entries) {
    append_utf8(out, c);
    out.append("\t").append(to).append("\n");
  }
  return out;
}

// Counts the translations' characters outside ASCII and outside runs, then drops those that occur
// in a source or that code page 932 can encode. The count is of uses, not of texts.
std::vector<CharCount> needed_characters(std::span<const std::string> translations,
                                         std::span<const std::string> sources) {
  std::unordered_set<char32_t> given;
  for (const std::string& text : sources) {
    for (std::size_t i = 0; i < text.size();) {
      const Unit u = next_unit(text, i);
      if (u.kind == Unit::character && u.cp >= 0x80) given.insert(u.cp);
    }
  }
  std::unordered_map<char32_t, std::size_t> used;
  for (const std::string& text : translations) {
    for (std::size_t i = 0; i < text.size();) {
      const Unit u = next_unit(text, i);
      if (u.kind == Unit::character && u.cp >= 0x80) ++used[u.cp];
    }
  }
  std::vector<CharCount> needed;
  for (const auto& [c, count] : used) {
    if (given.count(c) != 0) continue;
    std::string utf8;
    append_utf8(utf8, c);
    if (!encode_cp932(utf8).ok) needed.push_back(CharCount{c, count});
  }
  // The hash map has no fixed order; sorting makes the result, and the codes handed out in its
  // order, the same on each run.
  std::sort(needed.begin(), needed.end(), [](const CharCount& a, const CharCount& b) { return a.character < b.character; });
  return needed;
}

// Both ends must be valid codes themselves, and first may equal last for a range of one.
std::optional<CodeRange> parse_code_range(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<unsigned> first = hex_code(text.substr(0, dash));
  const std::optional<unsigned> last = hex_code(text.substr(dash + 1));
  if (!first || !last || !is_code(*first) || !is_code(*last) || *first > *last) return std::nullopt;
  return CodeRange{static_cast<std::uint16_t>(*first), static_cast<std::uint16_t>(*last)};
}

// Counts valid codes, not the plain difference: 81FA to 8242 holds six, 81FA to 81FC and 8240 to
// 8242. The wider counter can pass a 16-bit last code without wrapping.
std::size_t code_count(CodeRange range) {
  std::size_t n = 0;
  for (unsigned code = range.first; code <= range.last; ++code) {
    if (is_code(code)) ++n;
  }
  return n;
}

AutoMap auto_char_map(std::span<const CharCount> characters, CodeRange range) {
  AutoMap result;
  const std::string range_text = code_text(range.first) + "-" + code_text(range.last);
  const std::size_t room = code_count(range);
  // This check also bounds the loop below, which never compares with range.last: with enough valid
  // codes in the range, it cannot run past the end.
  if (characters.size() > room) {
    result.error = std::to_string(characters.size()) + (characters.size() == 1 ? " character needs" : " characters need") +
                   " a code, " + range_text + " holds " + std::to_string(room);
    return result;
  }
  // Codes go out in the order the characters come in, skipping invalid ones: from 817E, the first
  // character gets 817E and the second 8180.
  unsigned code = range.first;
  for (const CharCount& c : characters) {
    while (!is_code(code)) ++code;
    result.map.entries.emplace_back(c.character, "\xE2\x9F\xA6" + code_text(code) + "\xE2\x9F\xA7");
    ++code;
  }
  // Besides serving the lookup, sorting brings a character given twice side by side, whatever
  // codes its two entries got, so comparing neighbours finds it.
  std::sort(result.map.entries.begin(), result.map.entries.end());
  for (std::size_t k = 1; k < result.map.entries.size(); ++k) {
    if (result.map.entries[k].first == result.map.entries[k - 1].first) {
      result.error = named(result.map.entries[k].first) + " is given twice";
      result.map.entries.clear();
      return result;
    }
  }
  result.ok = true;
  return result;
}

STRDUMP_NAMESPACE_END
