// Fitting translations to the game (strdump/fit.h): cells, wrapping by cells
// and by advances, full-width forms, character maps and the characters a
// translation needs a map for.
#include "strdump/fit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <string>
#include <vector>

#include "strdump/text.h"

namespace strdump {
namespace {

// Cells are code page 932 bytes, so あ takes 2 and half-width ｱ takes 1. A byte run in brackets
// takes none unless the second argument of line_cells is true; then each byte it writes takes one,
// which makes ⟦01⟧A 1 cell or 2. An unclosed bracket is plain text: 2 cells for ⟦ and 2 for AB.
TEST(FitCells, CountsBytesOfEachCharacterAndCodesOnlyWhenAsked) {
  struct Case {
    const char* line;
    std::size_t cells, with_codes;
  };
  // The literals are split after a bracket's last byte because a hex escape takes every hex digit
  // that follows: \xA6 directly before 01 would be read as one escape that is too large.
  const Case cases[] = {
      {"abc", 3, 3},
      {"\xE3\x81\x82\xE3\x81\x84", 4, 4},                    // あい
      {"\xEF\xBD\xB1\xEF\xBD\xB2", 2, 2},                    // ｱｲ: half-width katakana, one byte each
      {"caf\xC3\xA9", 5, 5},                                 // é has no form: 2
      {"\xE3\x80\x9C", 2, 2},                                // U+301C, typed for ～
      {"\xE2\x9F\xA6" "01\xE2\x9F\xA7" "A", 1, 2},           // ⟦01⟧A
      {"\xE2\x9F\xA6" "1B43\xE2\x9F\xA7", 0, 2},             // ⟦1B43⟧
      {"\xE2\x9F\xA6" "AB", 4, 4},                           // no closing bracket: ⟦ is a character
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(line_cells(c.line), c.cells);
    EXPECT_EQ(line_cells(c.line, true), c.with_codes);
  }
  // The run adds no width even though its digits are ASCII: 5 for a, nothing for ⟦01⟧ and 10 for あ
  // make 15.
  const Advance advance = [](char32_t c) { return c < 0x80 ? 5.0 : 10.0; };
  EXPECT_EQ(line_width("a\xE2\x9F\xA6" "01\xE2\x9F\xA7\xE3\x81\x82", advance), 15.0);
}

// Zero in columns means no width limit, and zero in max_lines means no limit on lines. On refusal
// the whole reason must match, not only its start.
struct WrapCase {
  const char* text;
  std::size_t columns, max_lines;
  const char* wrapped;  // or the reason, when refused
  bool ok = true;
  bool count_codes = false;
};

TEST(FitWrap, BreaksLatinAtSpacesAndJapaneseBetweenCharacters) {
  // Spaces at a break are replaced by the line feed, but those that open a line are an indent and
  // count toward its width, so they can make a line too long on their own. A break that would put
  // 。 first on a line moves back one character: い goes down with it. With count_codes, ⟦0102⟧ and
  // う fill all 4 cells and え needs a line of its own; without it the run is free and え stays.
  const WrapCase cases[] = {
      {"The quick brown fox", 10, 0, "The quick\nbrown fox"},
      {"abcde fghij", 5, 0, "abcde\nfghij"},
      {"abcde fghij", 11, 0, "abcde fghij"},
      {"ab  cd", 3, 0, "ab\ncd"},                      // the spaces go, one line feed comes
      {"  ab cd", 4, 0, "  ab\ncd"},                   // an indent stays
      {"   ab", 4, 0, "'   ab' is longer than a line", false},  // and is named with its word
      {"ab\n     ", 3, 0, "'     ' is longer than a line", false},
      {"ab\ncd ef", 4, 0, "ab\ncd\nef"},               // line feeds there are kept
      {"abc ", 3, 0, "abc\n"},                         // trailing spaces past the end
      {"Hello\xE2\x9F\xA6" "01\xE2\x9F\xA7 world", 5, 0, "Hello\xE2\x9F\xA6" "01\xE2\x9F\xA7\nworld"},
      // あいうえお
      {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A", 4, 0,
       "\xE3\x81\x82\xE3\x81\x84\n\xE3\x81\x86\xE3\x81\x88\n\xE3\x81\x8A"},
      // あい。うえ: no line starts with 。
      {"\xE3\x81\x82\xE3\x81\x84\xE3\x80\x82\xE3\x81\x86\xE3\x81\x88", 4, 0,
       "\xE3\x81\x82\n\xE3\x81\x84\xE3\x80\x82\n\xE3\x81\x86\xE3\x81\x88"},
      // あ「いう」: no line ends with 「, none starts with 」
      {"\xE3\x81\x82\xE3\x80\x8C\xE3\x81\x84\xE3\x81\x86\xE3\x80\x8D", 4, 0,
       "\xE3\x81\x82\n\xE3\x80\x8C\xE3\x81\x84\n\xE3\x81\x86\xE3\x80\x8D"},
      // あい⟦0102⟧うえ: the run goes with what follows, whole
      {"\xE3\x81\x82\xE3\x81\x84\xE2\x9F\xA6" "0102\xE2\x9F\xA7\xE3\x81\x86\xE3\x81\x88", 4, 0,
       "\xE3\x81\x82\xE3\x81\x84\n\xE2\x9F\xA6" "0102\xE2\x9F\xA7\xE3\x81\x86\xE3\x81\x88"},
      {"\xE3\x81\x82\xE3\x81\x84\xE2\x9F\xA6" "0102\xE2\x9F\xA7\xE3\x81\x86\xE3\x81\x88", 4, 0,
       "\xE3\x81\x82\xE3\x81\x84\n\xE2\x9F\xA6" "0102\xE2\x9F\xA7\xE3\x81\x86\n\xE3\x81\x88", true, true},
      // OKです: no break inside the Latin word, one before and after Japanese
      {"OK\xE3\x81\xA7\xE3\x81\x99", 4, 0, "OK\xE3\x81\xA7\n\xE3\x81\x99"},
      // Ｔｈｅ　ｆｏｘ: full-width Latin breaks at the ideographic space only
      {"\xEF\xBC\xB4\xEF\xBD\x88\xEF\xBD\x85\xE3\x80\x80\xEF\xBD\x86\xEF\xBD\x8F\xEF\xBD\x98", 8, 0,
       "\xEF\xBC\xB4\xEF\xBD\x88\xEF\xBD\x85\n\xEF\xBD\x86\xEF\xBD\x8F\xEF\xBD\x98"},
      {"\xEF\xBC\xB4\xEF\xBD\x88\xEF\xBD\x85\xE3\x80\x80\xEF\xBD\x86\xEF\xBD\x8F\xEF\xBD\x98", 5, 0,
       "'\xEF\xBC\xB4\xEF\xBD\x88\xEF\xBD\x85' is longer than a line", false},
      {"The quick brown fox", 10, 2, "The quick\nbrown fox"},
      {"The quick brown fox", 10, 1, "2 lines, at most 1", false},
      {"Constantinople is big", 10, 0, "'Constantinople' is longer than a line", false},
      {"a\nb\nc", 0, 2, "3 lines, at most 2", false},  // no width: the lines are only counted
      {"a\nb\nc", 0, 3, "a\nb\nc"},
      {"", 4, 1, ""},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.text + std::string(" in ") + std::to_string(c.columns));
    WrapOptions options;
    options.columns = c.columns;
    options.max_lines = c.max_lines;
    options.count_codes = c.count_codes;
    const Wrapped w = wrap_text(c.text, options);
    ASSERT_EQ(w.ok, c.ok) << w.reason;
    EXPECT_EQ(c.ok ? w.text : w.reason, c.wrapped);
    // A refused case has no wrapped text to measure.
    if (!c.ok) continue;
    // The condition is <= so that the empty line after a final line feed is measured too. For
    // "abc\n", begin takes the values 0 and 4, then 5 ends the loop. An empty text gets one pass.
    for (std::size_t begin = 0; begin <= w.text.size();) {
      std::size_t end = w.text.find('\n', begin);
      // Without this, npos + 1 would wrap to 0 and the loop would start over forever.
      if (end == std::string::npos) end = w.text.size();
      // With columns 0 there is no width to hold to, and the comparison would fail for any line
      // that isn't empty.
      if (c.columns != 0) {
        EXPECT_LE(line_cells(std::string_view(w.text).substr(begin, end - begin), c.count_codes), c.columns);
      }
      begin = end + 1;
    }
  }
}

// Random texts of Latin, Japanese, marks, runs and line feeds: what comes
// back fits, and is the text with line feeds put in, or in place of spaces.
TEST(FitWrap, RandomTextsKeepTheirCharactersAndFit) {
  // The run's digits are written as \x30\x31, since plain 01 would be taken into the hex escape
  // before them.
  const char* const pieces[] = {"a", "bc", " ", "  ", "\xE3\x81\x82", "\xE3\x80\x82", "\xE3\x80\x8C",
                                "\xE3\x80\x8D", "\xE2\x9F\xA6\x30\x31\xE2\x9F\xA7", "\n", "\xC3\xA9", "\xE3\x80\x80", ","};
  // The fixed seed and the plain remainders below give the same texts on every run and with every
  // standard library, so a failing round can be repeated.
  std::mt19937 random(932);
  // Drops line feeds, spaces and ideographic spaces, the characters that wrapping may add or
  // replace. What is left must be the same before and after.
  const auto without_breaks = [](const std::string& t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\n' || t[i] == ' ') continue;
      if (t.compare(i, 3, "\xE3\x80\x80") == 0) {
        // Together with the loop's ++i this passes the three bytes of U+3000. The match can't
        // begin inside another character, because E3 is a lead byte in UTF-8.
        i += 2;
        continue;
      }
      out += t[i];
    }
    return out;
  };
  std::size_t wrapped = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t n = random() % 24;
    for (std::size_t k = 0; k < n; ++k) text += pieces[random() % std::size(pieces)];
    WrapOptions options;
    // From 2 to 11 columns, so that any single piece other than a run with its bytes counted, or a
    // pair of characters, has at least room for one double-byte character.
    options.columns = 2 + random() % 10;
    options.count_codes = random() % 2 == 0;
    const Wrapped w = wrap_text(text, options);
    SCOPED_TRACE(text + " in " + std::to_string(options.columns));
    if (!w.ok) {
      // No line limit is set, so a word that is too long is the one reason allowed here. The word
      // differs from round to round, hence the search for the fixed part.
      EXPECT_NE(w.reason.find("' is longer than a line"), std::string::npos) << w.reason;
      continue;
    }
    ++wrapped;
    EXPECT_EQ(without_breaks(w.text), without_breaks(text));
    // Line feeds of the text itself must survive, so the count can grow but not shrink. The
    // comparison above can't see this, as it strips them.
    EXPECT_GE(std::count(w.text.begin(), w.text.end(), '\n'), std::count(text.begin(), text.end(), '\n'));
    for (std::size_t begin = 0; begin <= w.text.size();) {
      // npos is the largest size_t, so min turns "not found" into the end of the text.
      const std::size_t end = std::min(w.text.find('\n', begin), w.text.size());
      EXPECT_LE(line_cells(std::string_view(w.text).substr(begin, end - begin), options.count_codes), options.columns);
      begin = end + 1;
    }
  }
  // Keeps the test from passing emptily: if wrap_text refused nearly everything, the checks above
  // would hardly run.
  EXPECT_GT(wrapped, 1000u);
}

TEST(FitWrap, MeasuresByAdvanceAndByWhatTheMapWrites) {
  WrapOptions options;
  options.advance = [](char32_t c) { return c < 0x80 ? 6.5 : 13.0; };
  options.width = 60;
  Wrapped w = wrap_text("The quick brown fox", options);
  ASSERT_TRUE(w.ok) << w.reason;
  EXPECT_EQ(w.text, "The quick\nbrown fox");  // 9 characters: 58.5 pixels
  // "The quick" and "brown fox" both need 58.5, so at 50 each word stands alone; the longest, five
  // letters, takes 32.5.
  options.width = 50;
  w = wrap_text("The quick brown fox", options);
  ASSERT_TRUE(w.ok) << w.reason;
  EXPECT_EQ(w.text, "The\nquick\nbrown\nfox");
  // Three advances of 0.1 add up to a little more than 0.3: that still fits.
  options.advance = [](char32_t) { return 0.1; };
  options.width = 0.3;
  // The tolerance must not let in a fourth advance: the second a goes to the next line.
  w = wrap_text("aaa a", options);
  ASSERT_TRUE(w.ok) << w.reason;
  EXPECT_EQ(w.text, "aaa\na");

  // '~' written as two bytes takes two cells.
  const CharMapRead read = read_char_map("~\t\xE2\x9F\xA6" "8160\xE2\x9F\xA7\n");
  ASSERT_TRUE(read.ok) << read.error;
  WrapOptions cells;
  cells.columns = 4;
  EXPECT_EQ(wrap_text("a~ b", cells).text, "a~ b");
  // The options hold a pointer, so the map must outlive their use. With it "a~ b" measures 5 cells
  // instead of 4 and breaks, yet the result still shows ~: the map changes the measure, not the
  // text.
  cells.map = &read.map;
  EXPECT_EQ(wrap_text("a~ b", cells).text, "a~\nb");
}

TEST(FitFullwidth, WidensAsciiAndLeavesCodesAndLineFeeds) {
  EXPECT_EQ(to_fullwidth("Hi, you!"), "\xEF\xBC\xA8\xEF\xBD\x89\xEF\xBC\x8C\xE3\x80\x80\xEF\xBD\x99\xEF\xBD\x8F\xEF\xBD\x95\xEF\xBC\x81");
  // The 0A inside the brackets is a byte value and must not be widened, or the run would no longer
  // be notation. Line feed, tab and あ pass through unchanged.
  EXPECT_EQ(to_fullwidth("A\xE2\x9F\xA6" "0A\xE2\x9F\xA7" "B\nC\t\xE3\x81\x82"),
            "\xEF\xBC\xA1\xE2\x9F\xA6" "0A\xE2\x9F\xA7\xEF\xBC\xA2\n\xEF\xBC\xA3\t\xE3\x81\x82");
  EXPECT_EQ(encode_cp932(to_fullwidth("A")).bytes, "\x82\x60");
  // Every printable ASCII character has a double-byte form in full width.
  for (char c = 0x20; c < 0x7F; ++c) {
    const Encoded e = encode_cp932(to_fullwidth(std::string(1, c)));
    EXPECT_TRUE(e.ok && e.bytes.size() == 2) << c << ": " << e.reason;
  }
}

TEST(FitCharMap, ReadsTablesAndAppliesThem) {
  // The table mixes a byte order mark, CRLF and LF ends, an empty line and a last line without an
  // end. Its first line is a comment, but the last, where a tab follows the #, maps the character
  // # itself.
  const CharMapRead read =
      read_char_map("\xEF\xBB\xBF# a map\r\n\xC5\x93\toe\r\n\n\xC3\xA9\t\xE2\x9F\xA6" "F040\xE2\x9F\xA7\r\n#\t\xE2\x9F\xA6" "8194\xE2\x9F\xA7");
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.map.entries.size(), 3u);
  // Entries come back ordered by character, not by line: œ stands first in the table and last
  // here.
  EXPECT_EQ(read.map.entries[0].first, U'#');
  EXPECT_EQ(read.map.entries[1], (std::pair<char32_t, std::string>{U'\u00E9', "\xE2\x9F\xA6" "F040\xE2\x9F\xA7"}));
  EXPECT_EQ(read.map.entries[2].first, U'\u0153');
  const std::string mapped = apply_char_map("caf\xC3\xA9\xE2\x9F\xA6" "01\xE2\x9F\xA7 \xC5\x93uvre", read.map);
  EXPECT_EQ(mapped, "caf\xE2\x9F\xA6" "F040\xE2\x9F\xA7\xE2\x9F\xA6" "01\xE2\x9F\xA7 oeuvre");
  // The replacement stays in notation until this step, where F040 becomes two bytes and the text's
  // own run 01 one.
  EXPECT_EQ(from_notation(mapped).bytes, std::string("caf\xF0\x40\x01 oeuvre"));
  // What char_map_table writes reads back as the same map.
  const CharMapRead again = read_char_map(char_map_table(read.map, "written back"));
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.map.entries, read.map.entries);
}

TEST(FitCharMap, RefusalsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"\xC3\xA9 x", "line 1: no tab between the character and what replaces it"},
      {"# c\nab\tx", "line 2: 'ab' is not one character"},
      {"\tx", "line 1: no character before the tab"},
      {"\xC3\tx", "line 1: not UTF-8"},
      {"\xC3\xA9\t", "line 1: no replacement for '\xC3\xA9' (U+00E9)"},
      {"\xC3\xA9\tx\r\r\n", "line 1: the replacement of '\xC3\xA9' (U+00E9) holds a CR: write it as \xE2\x9F\xA6" "0D\xE2\x9F\xA7"},
      {"\xC3\xA9\tx\n\n\xC3\xA9\ty", "line 3: '\xC3\xA9' (U+00E9) is mapped already, on line 1"},
      {"\xC3\xA9\t\xE2\x9F\xA6" "F04\xE2\x9F\xA7", "line 1: the replacement of '\xC3\xA9' (U+00E9): "},
      {"\xC3\xA9\t\xC3\xA8", "line 1: the replacement of '\xC3\xA9' (U+00E9): U+00E8 has no code page 932 form"},
      {"\xE2\x9F\xA6\tx", "line 1: '\xE2\x9F\xA6' (U+27E6): the byte notation's brackets cannot be mapped"},
  };
  for (const auto& [table, error] : cases) {
    SCOPED_TRACE(table);
    const CharMapRead read = read_char_map(table);
    EXPECT_FALSE(read.ok);
    // A refused table yields no entries at all, even when lines before the bad one were good, as
    // with the repeated é.
    EXPECT_TRUE(read.map.entries.empty());
    // Just the start is compared, because for the odd-digit run F04 the expected text stops before
    // the detail.
    EXPECT_EQ(read.error.substr(0, std::string_view(error).size()), error);
  }
}

TEST(FitCharset, ListsWhatNeitherSourcesNorTheCodePageGive) {
  // é occurs once in each of the first two texts, so its count is 2. The E9 in brackets is a byte,
  // not é, and the lone C3 at the end is skipped.
  const std::vector<std::string> translations = {
      "caf\xC3\xA9 cr\xC3\xA8me",                              // é è
      "na\xC3\xAFve caf\xC3\xA9 \xE3\x81\x82\xE3\x80\x9C",   // ï é, あ and 〜 encode
      "\xE2\x9F\xA6" "E9\xE2\x9F\xA7\xC3",                     // notation and a malformed byte
  };
  // ï has no code page 932 form either, but it occurs in a source and so needs no map.
  const std::vector<std::string> sources = {"\xC3\xAF"};
  const std::vector<CharCount> needed = needed_characters(translations, sources);
  ASSERT_EQ(needed.size(), 2u);
  // The order is by character, not by count: è with 1 comes before é with 2.
  EXPECT_EQ(needed[0].character, U'\u00E8');
  EXPECT_EQ(needed[0].count, 1u);
  EXPECT_EQ(needed[1].character, U'\u00E9');
  EXPECT_EQ(needed[1].count, 2u);
}

TEST(FitCharset, RangesTakeValidCodesOnly) {
  // Both ends must be codes themselves: 7F and FD are no trail bytes and A0 is no lead byte.
  // Lower-case digits and a range of one code are accepted; a reversed range or anything after the
  // second code is not.
  const std::pair<const char*, bool> ranges[] = {
      {"F040-F9FC", true}, {"f040-f041", true}, {"8140-8140", true}, {"F07F-F080", false},
      {"F041-F040", false}, {"F040", false},    {"A040-A050", false}, {"F040-F9FCX", false},
      {"F040-F0FD", false}, {"", false},
  };
  for (const auto& [text, ok] : ranges) EXPECT_EQ(parse_code_range(text).has_value(), ok) << text;
  // A lead byte has 188 trail bytes, 40-7E and 80-FC, so 1880 is ten full lead bytes, as many as
  // F040-F9FC holds.
  EXPECT_EQ(code_count(CodeRange{}), 1880u);
  EXPECT_EQ(code_count(CodeRange{0xF07E, 0xF080}), 2u);
  EXPECT_EQ(code_count(CodeRange{0x9FFC, 0xE040}), 2u);  // lead bytes A0-DF hold no codes
}

TEST(FitCharset, AutoMapsInOrderAndRefusesAFullRange) {
  const std::vector<CharCount> needed = {{U'\u00E8', 1}, {U'\u00E9', 5}, {U'\u0153', 2}};
  // The range holds four codes, F07D, F07E, F080 and F081, for three characters. They are given
  // out in the order of the list, so é gets no preference for its count of 5.
  const AutoMap map = auto_char_map(needed, CodeRange{0xF07D, 0xF081});
  ASSERT_TRUE(map.ok) << map.error;
  const std::vector<std::pair<char32_t, std::string>> expected = {
      {U'\u00E8', "\xE2\x9F\xA6" "F07D\xE2\x9F\xA7"},
      {U'\u00E9', "\xE2\x9F\xA6" "F07E\xE2\x9F\xA7"},
      {U'\u0153', "\xE2\x9F\xA6" "F080\xE2\x9F\xA7"},  // F07F is no code
  };
  EXPECT_EQ(map.map.entries, expected);
  // The same input must give the same codes again, since text already encoded with one map depends
  // on them.
  EXPECT_EQ(auto_char_map(needed, CodeRange{0xF07D, 0xF081}).map.entries, expected);
  const CharMapRead read = read_char_map(char_map_table(map.map));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.map.entries, expected);

  // With too few codes the whole request is refused, and the message gives both numbers.
  const AutoMap full = auto_char_map(needed, CodeRange{0xF07E, 0xF080});
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.error, "3 characters need a code, F07E-F080 holds 2");
  const std::vector<CharCount> twice = {{U'\u00E9', 1}, {U'\u00E9', 1}};
  EXPECT_EQ(auto_char_map(twice).error, "'\xC3\xA9' (U+00E9) is given twice");
}

}  // namespace
}  // namespace strdump
