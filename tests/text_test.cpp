// Code page 932 text for translators' tools (strdump/text.h).
//
// - EncodeTable: every WCTABLE entry of the vendor's bestfit932.txt, as
//   tests/data/cp932.encodings.txt holds it, both ways, and every other
//   UTF-16 unit refused. EncodingsFile checks that file against
//   ../shared/codepages/bestfit932.txt, parsed here on its own terms, where
//   that is at hand.
// - EncodeCp932: the seven characters typed elsewhere, refusals and their
//   columns, malformed UTF-8.
// - Notation: the text of table cases, the round trip over every one- and
//   two-byte input, random strings of every byte class, the sample, the fuzz
//   corpus and generated containers; the errors of the way back.
// - Scan: findings of small inputs.

#include "strdump/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container_builder.h"
#include "strdump/strdump.h"
#include "text/code_page_tables.h"
#include "text/decode.h"
#include "text/notation_text.h"

namespace strdump {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;

// The span borrows the characters of s, so the string behind it must outlive every use of the
// result.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Encodes by hand, so that expected texts do not depend on the code under test. U+3042 takes the
// three-byte branch: E0 | 3 gives E3, then 80 | 01 gives 81 and 80 | 02 gives 82. Surrogates and
// values above U+10FFFF are not rejected, so callers must not pass them where valid UTF-8 is
// needed.
std::string utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    const auto put = [&](unsigned v) { out += static_cast<char>(v); };
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | c >> 6), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | c >> 12), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | c >> 18), put(0x80 | (c >> 12 & 0x3F)), put(0x80 | (c >> 6 & 0x3F)),
          put(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// "82 A0": readable in failure messages.
std::string hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    char buf[4];
    // The cast through uint8_t stops a negative char from being sign-extended to FFFFFF82. Four
    // bytes of buffer hold the separating space, two digits and the terminator.
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", unsigned{static_cast<std::uint8_t>(c)});
    out += buf;
  }
  return out;
}

// A code up to 0xFF is one byte and a larger one is two, lead byte first: 0xB1 gives B1, 0x82A0
// gives 82 A0.
std::string code_bytes(unsigned code) {
  std::string out;
  if (code > 0xFF) out += static_cast<char>(code >> 8);
  out += static_cast<char>(code & 0xFF);
  return out;
}

// The round trip that exported text depends on: "" when it holds.
std::string round_trip_fault(std::string_view raw) {
  // Goes from bytes to notation and back. A refusal and a silent change of bytes are reported
  // differently, both with the input in hex, so a failing random string can be rebuilt from the
  // message.
  const std::string text = to_notation(as_bytes(raw));
  const Encoded back = from_notation(text);
  if (!back.ok) return "[" + hex(raw) + "] -> refused at " + std::to_string(back.column) + ": " + back.reason;
  if (back.bytes != raw) return "[" + hex(raw) + "] -> [" + hex(back.bytes) + "] via " + text;
  return "";
}

// ---------------------------------------------------------------------------
// The encoder against the Windows table

using Encodings = std::map<unsigned, unsigned>;  // WCTABLE: unit -> code

// WCTABLE of bestfit932.txt. The file's comments are code page 932 bytes, so
// lines are split on LF only and the comment is cut at ';'.
std::optional<Encodings> read_wctable(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Encodings table;
  std::string line;
  // Negative until the WCTABLE header is met, then the number of entries still to read.
  long left = -1;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find(';'));
    std::istringstream fields(line);
    std::string a, b;
    if (!(fields >> a)) continue;
    // Lines of the tables that come before WCTABLE are passed over here; the header's second field
    // gives the entry count.
    if (left < 0) {
      if (a == "WCTABLE" && fields >> b) left = std::stol(b);
      continue;
    }
    // All announced entries are in, so the first non-blank line after them ends the reading and
    // later tables are not mistaken for entries.
    if (left == 0) break;
    if (!(fields >> b)) return std::nullopt;
    table[static_cast<unsigned>(std::stoul(a, nullptr, 16))] = static_cast<unsigned>(std::stoul(b, nullptr, 16));
    --left;
  }
  // Catches both a file that ends before the announced count is reached and one without a WCTABLE
  // header, where left is still -1.
  if (left != 0) return std::nullopt;
  return table;
}

// The encodings file, committed so that the table is checked in every clone:
// WCTABLE as read above, "UNIT:CODE" in four hex digits each, 12 a line.
const fs::path encodings_path = fs::path(STRDUMP_SOURCE_DIR) / "tests/data/cp932.encodings.txt";

// The map iterates in ascending order of unit, so equal tables give equal text and the committed
// file can be compared byte for byte.
std::string write_encodings(const Encodings& table) {
  std::string out =
      "# Code page 932's Unicode-to-bytes table as the vendor's best-fit table lists it, written by\n"
      "# tests/text_test.cpp (STRDUMP_WRITE_ENCODINGS=1 strdump_tests --gtest_filter='EncodingsFile.*').\n";
  std::size_t k = 0;
  for (const auto& [unit, code] : table) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", unit, code);
    out += buf;
    // A line ends after every twelfth entry and after the last one. With 25 entries the breaks
    // follow entries 12, 24 and 25, so no line ends in a space.
    out += ++k % 12 == 0 || k == table.size() ? "\n" : " ";
  }
  return out;
}

// The inverse of write_encodings. Blank lines and lines starting with # are skipped, and a text
// with no entries gives an empty table, not a failure, so callers that need entries must check the
// size.
std::optional<Encodings> parse_encodings(const std::string& text) {
  std::istringstream in(text);
  std::string line, field;
  Encodings table;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    while (fields >> field) {
      // A field such as 3042:82A0 is nine characters with the colon at index 4, which is what the
      // two substr calls below rely on.
      if (field.size() != 9 || field[4] != ':') return std::nullopt;
      table[static_cast<unsigned>(std::stoul(field.substr(0, 4), nullptr, 16))] =
          static_cast<unsigned>(std::stoul(field.substr(5), nullptr, 16));
    }
  }
  return table;
}

// A file that cannot be opened reads as an empty string, so the callers' comparisons and size
// checks are what reveal it.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The committed file is what the parser above makes of the vendor's table,
// where that is at hand.
TEST(EncodingsFile, IsWhatTheBestFitTableLists) {
  const fs::path path = fs::path(STRDUMP_CODEPAGES_DIR) / "bestfit932.txt";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is absent: the encodings file is not checked against it";
  const std::optional<Encodings> table = read_wctable(path);
  ASSERT_TRUE(table.has_value()) << "cannot parse the WCTABLE of " << path;
  const std::string made = write_encodings(*table);
  const char* write = std::getenv("STRDUMP_WRITE_ENCODINGS");
  // The temporary stream is closed at the end of this statement, so the read below already sees
  // the rewritten file. Only the value 1 turns the rewriting on.
  if (write != nullptr && std::string_view(write) == "1") std::ofstream(encodings_path, std::ios::binary) << made;
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole tables.
  EXPECT_TRUE(read_whole(encodings_path) == made)
      << encodings_path << " is stale: STRDUMP_WRITE_ENCODINGS=1 rewrites it";
  // Shows that parse_encodings loses nothing that write_encodings puts in, since EncodeTable
  // relies on the parser alone.
  EXPECT_EQ(parse_encodings(made), table);
}

// Typed elsewhere -> the code Windows gives its own character.
struct OtherSystemsCase {
  char32_t typed;
  unsigned code;
};
// These units are not what the decoder gives for their codes: 0x8160 decodes to U+FF5E, yet U+301C
// must encode to it as well. They therefore encode but do not come back as themselves, and
// EncodeTable treats them apart.
constexpr OtherSystemsCase other_systems[] = {
    {U'\u301C', 0x8160}, {U'\u2016', 0x8161}, {U'\u2212', 0x817C}, {U'\u00A2', 0x8191},
    {U'\u00A3', 0x8192}, {U'\u00AC', 0x81CA}, {U'\u2014', 0x815C},
};

bool typed_elsewhere(unsigned unit) {
  for (const OtherSystemsCase& c : other_systems) {
    if (c.typed == unit) return true;
  }
  return false;
}

TEST(EncodeTable, EveryWindowsEntryBothWaysAndNothingElse) {
  const std::optional<Encodings> table = parse_encodings(read_whole(encodings_path));
  ASSERT_TRUE(table.has_value()) << "cannot parse " << encodings_path;
  // A missing or empty encodings file parses to an empty table, which would let the loop below
  // pass without checking a thing.
  ASSERT_GT(table->size(), 9000u);

  std::size_t strict = 0, best_fit = 0;
  for (const auto& [unit, code] : *table) {
    const std::string bytes = code_bytes(code);
    const std::string text = utf8(std::u32string(1, static_cast<char32_t>(unit)));
    WideText decoded;
    decode_code_page(932, as_bytes(bytes), decoded);
    const Encoded got = encode_cp932(text);
    // The decoder sorts the entries. If the code decodes back to the same unit, the entry is
    // strict and must encode to just those bytes. If it decodes to something else, as an entry
    // pairing U+00E9 with 0x65 would give the letter e, it is a best fit and must be refused,
    // unless it is one of the characters typed elsewhere.
    if (decoded == std::u16string(1, static_cast<char16_t>(unit))) {
      ++strict;
      EXPECT_TRUE(got.ok && got.bytes == bytes)
          << std::hex << "U+" << unit << ": [" << hex(got.bytes) << "] " << got.reason;
    } else if (!typed_elsewhere(unit)) {
      ++best_fit;
      EXPECT_FALSE(got.ok) << std::hex << "U+" << unit << " is best fit only, yet encodes";
      // The text is a single character, so a refusal can only be at column 1.
      EXPECT_EQ(got.column, 1u);
      EXPECT_EQ(got.refused, unit);
    }
  }
  // Lower bounds on both classes, so that a decoder fault that moved the entries from one class to
  // the other could not go unnoticed.
  EXPECT_GT(strict, 9000u);
  EXPECT_GT(best_fit, 50u);

  // A unit that the table does not list has no form either.
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
    // Listed units were checked above, and the typed-elsewhere ones encode whether or not the
    // table lists them.
    if (table->count(unit) != 0 || typed_elsewhere(unit)) continue;
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // not characters: malformed in UTF-8
    const Encoded got = encode_cp932(utf8(std::u32string(1, static_cast<char32_t>(unit))));
    EXPECT_FALSE(got.ok) << std::hex << "U+" << unit << " is not listed, yet encodes";
  }
}

// Compares with the code written in other_systems, since the table test leaves these characters
// out of both its classes.
TEST(EncodeCp932, CharactersTypedElsewhereTakeTheWindowsCodes) {
  for (const OtherSystemsCase& c : other_systems) {
    const Encoded got = encode_cp932(utf8(std::u32string(1, c.typed)));
    EXPECT_TRUE(got.ok) << got.reason;
    EXPECT_EQ(hex(got.bytes), hex(code_bytes(c.code))) << std::hex << "U+" << unsigned{c.typed};
  }
}

// The column decides which fields count: with 0 the text must encode to bytes, otherwise column,
// refused and reason describe the refusal.
struct EncodeCase {
  const char* name;
  std::string text;
  std::string bytes;     // when accepted
  std::size_t column;    // 0: accepted
  char32_t refused;
  std::string_view reason;
};

// Columns count code points from 1, not bytes: twenty ASCII characters and U+3042 put the refused
// U+00E9 at column 22, although it starts at byte 24. Malformed input is reported once, as U+FFFD,
// at the column where the bad sequence starts. Strings with a NUL inside need the s suffix, or
// they would end there, and a literal is split before a letter such as A that would otherwise be
// read as part of the hex escape.
const EncodeCase encode_cases[] = {
    {"empty", "", "", 0, 0, ""},
    {"ascii_as_itself", "Hello, \\~ {0}\t\n", "Hello, \\~ {0}\t\n", 0, 0, ""},
    {"nul_and_controls", "a\0\r\x7F"s, "a\0\r\x7F"s, 0, 0, ""},
    {"hiragana", utf8(U"\u3053\u3093\u306B\u3061\u306F"), "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", 0,
     0, ""},
    {"halfwidth_katakana_and_yen", utf8(U"\uFF71\uFFE5"), "\xB1\x81\x8F", 0, 0, ""},
    {"roman_numeral_takes_the_nec_code", utf8(U"\u2160"), "\x87\x54", 0, 0, ""},
    {"small_roman_numeral_takes_the_ibm_code", utf8(U"\u2170"), "\xFA\x40", 0, 0, ""},
    {"user_defined_area", utf8(U"\uE000\uE757"), "\xF0\x40\xF9\xFC", 0, 0, ""},
    {"mixed_past_the_ascii_fast_path", "abcdefghijklmnop" + utf8(U"\u3042") + "qrstuvwxyz",
     "abcdefghijklmnop\x82\xA0qrstuvwxyz", 0, 0, ""},
    // Refused: the first character without a form, counted in code points.
    {"e_acute_in_column_2", utf8(U"a\u00E9b\u00E9"), "", 2, U'\u00E9', "U+00E9 has no code page 932 form"},
    {"refused_after_an_accepted_character", utf8(U"\u221E\u00C5"), "", 2, U'\u00C5',
     "U+00C5 has no code page 932 form"},
    {"column_after_long_ascii_run", "0123456789abcdefghij" + utf8(U"\u3042\u00E9"), "", 22, U'\u00E9',
     "U+00E9 has no code page 932 form"},
    {"beyond_the_bmp", utf8(U"\u3042\U0001F600"), "", 2, U'\U0001F600',
     "U+1F600 has no code page 932 form"},
    {"notation_bracket_has_no_form", utf8(U"\u27E6"), "", 1, U'\u27E6', "U+27E6 has no code page 932 form"},
    // Malformed UTF-8.
    {"stray_continuation", "ab\x80", "", 3, U'\uFFFD', "malformed UTF-8"},
    {"cut_sequence", "a\xE3\x81", "", 2, U'\uFFFD', "malformed UTF-8"},
    {"missing_continuation", "\xE3\x81" "A", "", 1, U'\uFFFD', "malformed UTF-8"},
    {"overlong_nul", "\xC0\x80", "", 1, U'\uFFFD', "malformed UTF-8"},
    {"overlong_three_bytes", "\xE0\x80\xAF", "", 1, U'\uFFFD', "malformed UTF-8"},
    {"surrogate", "x\xED\xA0\x80", "", 2, U'\uFFFD', "malformed UTF-8"},
    {"above_10ffff", "\xF4\x90\x80\x80", "", 1, U'\uFFFD', "malformed UTF-8"},
    {"byte_ff", "\xFF", "", 1, U'\uFFFD', "malformed UTF-8"},
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failing
// parameter would be dumped as raw bytes of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncodeCp932 : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeCp932, EncodesOrRefusesWithThePosition) {
  const EncodeCase& c = GetParam();
  const Encoded got = encode_cp932(c.text);
  EXPECT_EQ(got.ok, c.column == 0) << got.reason;
  if (c.column == 0) {
    EXPECT_EQ(hex(got.bytes), hex(c.bytes));
  } else {
    EXPECT_EQ(got.column, c.column);
    EXPECT_EQ(unsigned{got.refused}, unsigned{c.refused});
    EXPECT_EQ(got.reason, c.reason);
    // A refusal must not leave the part encoded so far: in the case of U+221E followed by U+00C5
    // the first character has a form, yet bytes has to be empty.
    EXPECT_EQ(got.bytes, "");
  }
}

// The name becomes part of the test's name, so it must be unique within the array and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EncodeCp932, ::testing::ValuesIn(encode_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// The byte notation

struct NotationCase {
  const char* name;
  std::string raw;
  // The expected notation in code points: text as itself, other bytes as upper-case hex between
  // U+27E6 and U+27E7.
  std::u32string text;
};

// A character is shown as itself only if it encodes back to the same bytes. 87 90 decodes to
// U+2252, whose code is 81 E0, so it has to appear as 8790 in brackets, while 87 40 is the sole
// form of U+2460 and stays text. Neighbouring bytes share one pair of brackets even when they come
// from different characters, as the run from NUL to ESC shows.
const NotationCase notation_cases[] = {
    {"hiragana_stays", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", U"\u3053\u3093\u306B\u3061\u306F"},
    {"nul_then_text", "AB\0CD"s, U"AB\u27E600\u27E7CD"},
    {"tab_and_line_feed_stay", "a\tb\nc", U"a\tb\nc"},
    {"cr_del_and_c1", "a\r\nb\x7F\x80", U"a\u27E60D\u27E7\nb\u27E67F80\u27E7"},
    {"second_form_of_small_roman_one", "\xEE\xEF", U"\u27E6EEEF\u27E7"},
    {"ibm_form_of_small_roman_one", "\xFA\x40", U"\u2170"},
    {"nec_row_13_duplicate", "\x87\x90", U"\u27E68790\u27E7"},
    {"nec_row_13_own", "\x87\x40", U"\u2460"},
    {"lead_then_ascii_is_two_characters", "\x82" "A", U"\u27E682\u27E7A"},
    {"lead_then_unlisted_high_byte", "\x85\x81\x82\xA0", U"\u27E68581\u27E7\u3042"},
    {"lead_at_end", "A\x82", U"A\u27E682\u27E7"},
    {"runs_merge", "\x00\x01\xEE\xEF\x1B"s, U"\u27E60001EEEF1B\u27E7"},
    {"halfwidth_katakana_and_user_defined_bytes", "\xB1\xA0\xFD\xF0\x40", U"\uFF71\uF8F0\uF8F1\uE000"},
    {"controls_inside_long_ascii", "abcdefgh\x01ijklmnopqrs\x7Ftuvwxyz!", U"abcdefgh\u27E601\u27E7ijklmnopqrs\u27E67F\u27E7tuvwxyz!"},
    {"empty", "", U""},
};

void PrintTo(const NotationCase& c, std::ostream* os) { *os << c.name; }

class Notation : public ::testing::TestWithParam<NotationCase> {};

TEST_P(Notation, ShowsTextAsItselfAndTheRestAsBytesAndComesBack) {
  const NotationCase& c = GetParam();
  EXPECT_EQ(to_notation(as_bytes(c.raw)), utf8(c.text));
  EXPECT_EQ(round_trip_fault(c.raw), "");
  // append_notation must add to what the string already holds, not replace it.
  std::string appended = "kept";
  append_notation(as_bytes(c.raw), appended);
  EXPECT_EQ(appended, "kept" + utf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(Cases, Notation, ::testing::ValuesIn(notation_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(NotationAll, EveryOneAndTwoByteInputComesBackAndEveryCharacterIsShownIfItCanBe) {
  for (unsigned b = 0; b < 256; ++b) {
    // Covers lead bytes with nothing after them, as well as each single-byte character.
    const std::string raw(1, static_cast<char>(b));
    ASSERT_EQ(round_trip_fault(raw), "");
  }
  std::size_t shown = 0;
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    // Runs through all 65536 pairs, including those that are really two single-byte characters, so
    // the round trip is tested for them too.
    const std::string raw = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    ASSERT_EQ(round_trip_fault(raw), "");
    // A pair that decodes to one character is that character exactly when
    // the character encodes back to the pair and is no control.
    WideText decoded;
    decode_code_page(932, as_bytes(raw), decoded);
    // Two separate characters, or a pair that has no character, have no single form to compare
    // with; for them the round trip above is the whole check.
    if (decoded.size() != 1 || decoded[0] == u'\uFFFD') continue;
    const char32_t unit = decoded[0];
    // Decoded text never holds a bracket, so the notation needs no escape.
    ASSERT_TRUE(unit != notation_open && unit != notation_close) << hex(raw);
    const std::string text = utf8(std::u32string(1, unit));
    const Encoded back = encode_cp932(text);
    const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
    const bool itself = back.ok && back.bytes == raw && !control;
    // hex gives 87 90 with a space at index 2; erasing it leaves the 8790 that stands between the
    // brackets.
    EXPECT_EQ(to_notation(as_bytes(raw)), itself ? text : utf8(U"\u27E6") + hex(raw).erase(2, 1) + utf8(U"\u27E7"))
        << hex(raw);
    shown += itself;
  }
  // Guards against the loop passing because hardly any pair decoded to a single character.
  EXPECT_GT(shown, 7000u);
}

// Pieces of every byte class, put together at random.
std::string random_string(std::mt19937& rng) {
  // Pieces may join across their borders: a lone 82 followed by the piece A0 becomes the pair 82
  // A0. The last two entries are the UTF-8 bytes of the brackets, which as raw input are code page
  // 932 data and must not be taken for notation.
  static const std::vector<std::string> pieces = {
      "A", "z", "\\", "~", " ", "\t", "\n", "\r", "\0"s, "\x01", "\x1F", "\x7F", "\x80",
      "\xA0", "\xFD", "\xFE", "\xFF", "\xB1", "\xDF",                    // single bytes
      "\x82\xA0", "\x88\x9F", "\x95\x5C", "\x83\x5C", "\x81\x40",         // pairs
      "\x87\x40", "\x87\x90", "\xFA\x40", "\xFA\x4A", "\xFA\x54",         // extensions
      "\xED\x40", "\xEE\xEF", "\xEE\xF9", "\xF0\x40", "\xF9\xFC",         // two forms, user area
      "\x85\x40", "\x85\x81", "\x81\xFD", "\x81\x7F", "\x82", "\xFC",   // undefined, invalid, leads
      "\xE2\x9F\xA6", "\xE2\x9F\xA7",                                     // the brackets' UTF-8
  };
  std::string s;
  // From 0 to 23 pieces, so the result can be empty; callers that need content must handle that.
  const std::size_t count = rng() % 24;
  for (std::size_t k = 0; k < count; ++k) s += pieces[rng() % pieces.size()];
  return s;
}

TEST(NotationAll, RandomStringsOfEveryByteClassComeBack) {
  // The fixed seed gives the same strings on each run, so a failure can be repeated. Changing the
  // list of pieces changes them all.
  std::mt19937 rng(932);
  for (int k = 0; k < 20000; ++k) {
    const std::string raw = random_string(rng);
    ASSERT_EQ(round_trip_fault(raw), "");
  }
}

// The notation character by character: the decoder's boundaries from its
// tables, and a character shown as itself exactly when it is no control and
// strictly encodes back to its bytes.
std::string plain_notation(std::string_view raw) {
  std::string out;
  // True while an opening bracket is waiting for its closing one. It lets consecutive byte
  // characters share a single pair of brackets.
  bool in_run = false;
  for (std::size_t i = 0; i < raw.size();) {
    const auto b = static_cast<std::uint8_t>(raw[i]);
    // Zero for a byte that stands alone; otherwise the row of the byte's pairs in cp932_units. Row
    // 0 holds the single-byte units, which is why the byte itself serves as the index below.
    const unsigned row = cp932_rows[b];
    std::size_t size = 1;
    char16_t unit = cp932_units[b];
    if (row != 0) {
      // A lead byte has no unit of its own. If it is the last byte, unit stays 0 and size 1, so it
      // is shown as a byte.
      unit = 0;
      if (i + 1 < raw.size()) {
        const auto trail = static_cast<std::uint8_t>(raw[i + 1]);
        unit = cp932_units[row << 8 | trail];
        // A pair without a character still takes both bytes if the trail is 0x80 or above, but
        // gives back an ASCII trail: 85 81 is one step of two bytes, while 82 41 is a step for 82
        // alone and then the letter A.
        if (unit != 0 || trail >= 0x80) size = 2;
      }
    }
    const std::string bytes(raw.substr(i, size));
    const std::string text = utf8(std::u32string(1, unit));
    // Tab and line feed are kept as text; NUL, the other controls, DEL and the C1 range go into
    // brackets.
    const bool control = unit < 0x20 ? unit != u'\t' && unit != u'\n' : unit >= 0x7F && unit <= 0x9F;
    const Encoded back = encode_cp932(text);
    // The comparison with bytes turns away second forms: 87 90 gives U+2252, which encodes to 81
    // E0, so the two bytes are written instead.
    if (unit != 0 && unit != u'\uFFFD' && !control && back.ok && back.bytes == bytes) {
      if (in_run) out += utf8(U"\u27E7");
      in_run = false;
      out += text;
    } else {
      if (!in_run) out += utf8(U"\u27E6");
      in_run = true;
      for (const char c : hex(bytes)) {
        if (c != ' ') out += c;
      }
    }
    i += size;
  }
  // A string that ends in bytes leaves a run open, and without this its last bracket would be
  // missing.
  if (in_run) out += utf8(U"\u27E7");
  return out;
}

TEST(NotationAll, BlocksGiveWhatCharacterByCharacterGives) {
  // Long strings, so that characters of every class straddle the 64-byte
  // blocks; read alone and followed by bytes that may be read, not used.
  std::mt19937 rng(64);
  for (int k = 0; k < 5000; ++k) {
    std::string raw;
    // Every fourth string is made of eight random parts, long enough to cross several blocks; the
    // others stay short.
    const int pieces = k % 4 == 0 ? 8 : 1;
    for (int p = 0; p < pieces; ++p) raw += random_string(rng);
    // A prefix of 0 to 69 letters moves the rest across the block boundary, so a pair can begin in
    // one block and end in the next.
    if (k % 2 == 0) raw.insert(0, rng() % 70, 'a');
    const std::string expected = plain_notation(raw);
    ASSERT_EQ(to_notation(as_bytes(raw)), expected) << hex(raw);
    // 0x82 is a lead byte and also a valid trail byte, so using one byte too many shows: a raw
    // string ending in a lone 82 must give 82 in brackets, not the character of 82 82.
    std::string followed = raw + std::string(100, '\x82');
    // notation_room is asked for the size of raw, not of followed, so this also exercises its
    // bound for the output.
    std::string out(notation_room(raw.size()), '\0');
    // The span covers only raw, while the second argument marks the end of the memory that may be
    // read. The returned pointer is the end of the text written, and what lies after it in out is
    // left out of the comparison.
    char* const end = put_notation(as_bytes(std::string_view(followed).substr(0, raw.size())),
                                   reinterpret_cast<const std::uint8_t*>(followed.data() + followed.size()), out.data());
    ASSERT_EQ(std::string_view(out.data(), static_cast<std::size_t>(end - out.data())), expected) << hex(raw);
  }
}

// A missing file gives an empty vector, so the caller has to make sure that something was read.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "" when every record of the container comes back; also counts them.
std::string container_fault(std::span<const std::uint8_t> container, std::size_t& records) {
  for (const Record& r : read_container(container).records) {
    // Counted before the check and never reset, so one counter can run over many containers and
    // includes the record that fails.
    ++records;
    const std::string fault = round_trip_fault(r.raw);
    if (!fault.empty()) return "record " + std::to_string(r.record) + ": " + fault;
  }
  return "";
}

TEST(NotationAll, EveryRecordOfTheSampleTheCorpusAndGeneratedContainersComesBack) {
  const fs::path source(STRDUMP_SOURCE_DIR);
  std::size_t records = 0;
  EXPECT_EQ(container_fault(file_bytes(source / "examples/sample.bin"), records), "");
  // A sample that yields no records would otherwise pass, since container_fault finds no fault in
  // an empty list.
  EXPECT_GT(records, 0u);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(source / "fuzz/corpus/listing")) {
    EXPECT_EQ(container_fault(file_bytes(entry.path()), records), "") << entry.path();
    ++files;
  }
  EXPECT_GT(files, 0u);

  std::mt19937 rng(936);
  for (int k = 0; k < 50; ++k) {
    std::vector<std::string> strings;
    for (int s = 0; s < 40; ++s) {
      std::string text = random_string(rng);
      // Random strings may be empty, and these are replaced so that each group has a string with
      // content.
      if (text.empty()) text = "x";
      strings.push_back(text);
    }
    // The walk lists the first record of each group: one string a group.
    build::Container c;
    for (const std::string& text : strings) c.add_group({std::string_view(text)});
    const std::vector<std::uint8_t> bytes = build::serialize(c);
    const std::size_t before = records;
    EXPECT_EQ(container_fault(bytes, records), "") << "container " << k;
    // Strings whose third byte is NUL are left out by the walk.
    EXPECT_GE(records - before, strings.size() * 3 / 4);
  }
}

struct FromNotationCase {
  const char* name;
  std::u32string text;
  std::string bytes;   // when accepted
  std::size_t column;  // 0: accepted
  char32_t refused;
  std::string_view reason;
};

// The reported position depends on the fault. An unterminated, odd or empty notation is reported
// at its opening bracket, since the whole of it is wrong: column 3 for two letters and an open
// bracket. A bad digit is reported where it stands, so G after a bracket and one digit is column
// 3, and a second opening bracket counts as a bad digit.
const FromNotationCase from_notation_cases[] = {
    {"bytes_between_text", U"a\u27E600FF\u27E7b", "a\0\xFF" "b"s, 0, 0, ""},
    {"lower_case_digits", U"\u27E6eeef\u27E7", "\xEE\xEF", 0, 0, ""},
    {"typed_elsewhere_character", U"\u301C\u27E600\u27E7", "\x81\x60\0"s, 0, 0, ""},
    {"unterminated", U"ab\u27E64", "", 3, U'\u27E6', "unterminated byte notation"},
    {"odd_digit_count", U"\u3042\u27E6414\u27E7", "", 2, U'\u27E6', "odd number of hex digits in byte notation"},
    {"empty", U"\u27E6\u27E7", "", 1, U'\u27E6', "empty byte notation"},
    {"not_hex", U"\u27E64G\u27E7", "", 3, U'G', "U+0047 is not a hex digit in byte notation"},
    {"space_inside", U"\u27E641 42\u27E7", "", 4, U' ', "U+0020 is not a hex digit in byte notation"},
    {"nested_open", U"\u27E641\u27E642\u27E7\u27E7", "", 4, U'\u27E6',
     "U+27E6 is not a hex digit in byte notation"},
    {"lone_close", U"x\u27E7", "", 2, U'\u27E7', "U+27E7 closes no byte notation"},
    {"close_after_a_whole_notation", U"\u27E641\u27E7\u27E7", "", 5, U'\u27E7', "U+27E7 closes no byte notation"},
    {"no_form_before", U"\u00E9\u27E641\u27E7", "", 1, U'\u00E9', "U+00E9 has no code page 932 form"},
    {"no_form_after", U"\u27E641\u27E7\u00E9", "", 5, U'\u00E9', "U+00E9 has no code page 932 form"},
};

void PrintTo(const FromNotationCase& c, std::ostream* os) { *os << c.name; }

class FromNotation : public ::testing::TestWithParam<FromNotationCase> {};

// Parsing starts from UTF-8 text, as from a translator's file, and the columns are again code
// points, with each bracket counting as one.
TEST_P(FromNotation, ReadsBytesOrRefusesWithThePosition) {
  const FromNotationCase& c = GetParam();
  const Encoded got = from_notation(utf8(c.text));
  EXPECT_EQ(got.ok, c.column == 0) << got.reason;
  if (c.column == 0) {
    EXPECT_EQ(hex(got.bytes), hex(c.bytes));
  } else {
    EXPECT_EQ(got.column, c.column);
    EXPECT_EQ(unsigned{got.refused}, unsigned{c.refused});
    EXPECT_EQ(got.reason, c.reason);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FromNotation, ::testing::ValuesIn(from_notation_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FromNotationMalformed, MalformedUtf8InsideAndOutsideTheBrackets) {
  // In the first text the bracket, 4 and 1 take columns 1 to 3, so the byte FF is at 4, though it
  // is the sixth byte. In the second, C0 80 is refused at column 2, where the overlong sequence
  // starts. The first pair names its type, which the braces of the second then take.
  for (const auto& [text, column] : {std::pair{"\xE2\x9F\xA6" "41\xFF"s, 4u}, {"a\xC0\x80"s, 2u}}) {
    const Encoded got = from_notation(text);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.column, column) << hex(text);
    EXPECT_EQ(unsigned{got.refused}, 0xFFFDu);
    EXPECT_EQ(got.reason, "malformed UTF-8");
  }
}

// ---------------------------------------------------------------------------
// The scan

using K = FindingKind;

struct ScanCase {
  const char* name;
  std::string raw;
  // Each finding is a kind, a byte offset in raw and a size in bytes, in the order the scan must
  // report them.
  std::vector<Finding> findings;
};

// Sizes follow the character boundaries of plain_notation: an unassigned 85 81 spans two bytes,
// while 82 41 gives a finding of one byte because the A is a character by itself. One character
// can have several findings, as FA 4A does, and their order is fixed. NULs give one finding, at
// the first of them, and only when something other than NUL follows.
const ScanCase scan_cases[] = {
    {"plain_text", "ab\x82\xA0\x88\x9F", {}},
    {"empty", "", {}},
    {"lead_at_end", "A\x82", {{K::invalid_sequence, 1, 1}}},
    {"lead_then_line_feed", "\x82\n", {{K::invalid_sequence, 0, 1}}},
    {"lead_then_byte_past_the_trail_range", "\x81\xFD", {{K::invalid_sequence, 0, 2}}},
    {"lead_then_del", "\x81\x7F", {{K::invalid_sequence, 0, 1}}},
    {"unassigned_pair_high_trail", "\x85\x81", {{K::undefined_code, 0, 2}}},
    {"unassigned_pair_ascii_trail", "\x82\x41", {{K::undefined_code, 0, 1}}},
    {"replacement_of_an_empty_row", "\x85\x40\xEB\x40", {{K::undefined_code, 0, 2}, {K::undefined_code, 2, 2}}},
    {"middle_dot_at_its_own_code", "\x81\x45", {}},
    {"user_defined_pair", "\xF0\x40", {{K::private_use, 0, 2}}},
    {"user_defined_single_byte", "x\xA0", {{K::private_use, 1, 1}}},
    {"nec_selected_ibm_copy", "\xEE\xEF", {{K::two_byte_forms, 0, 2}, {K::ibm_extension, 0, 2}}},
    {"ibm_extension", "\xFA\x40", {{K::ibm_extension, 0, 2}}},
    {"ibm_duplicate_of_nec", "\xFA\x4A", {{K::two_byte_forms, 0, 2}, {K::ibm_extension, 0, 2}}},
    {"ibm_not_sign", "\xFA\x54", {{K::two_byte_forms, 0, 2}, {K::ibm_extension, 0, 2}}},
    {"nec_extension", "\x87\x54", {{K::nec_extension, 0, 2}}},
    {"nec_duplicate_of_jis", "\x87\x90", {{K::two_byte_forms, 0, 2}, {K::nec_extension, 0, 2}}},
    {"jis_not_sign_has_one_form", "\x81\xCA", {}},
    {"halfwidth_katakana", "\xB1\xDF", {{K::halfwidth_katakana, 0, 1}, {K::halfwidth_katakana, 1, 1}}},
    {"backslash_trail", "\x95\x5C\x83\x5C\\", {{K::backslash_trail_byte, 0, 2}, {K::backslash_trail_byte, 2, 2}}},
    {"text_after_nul", "AB\0CD\0E"s, {{K::text_after_nul, 2, 1}}},
    {"pair_after_nuls", "\0\0\x82\xA0"s, {{K::text_after_nul, 0, 1}}},
    {"trailing_nuls_only", "AB\0\0"s, {}},
    {"byte_order", "\xB1\0\x87\x90"s,
     {{K::halfwidth_katakana, 0, 1}, {K::text_after_nul, 1, 1}, {K::two_byte_forms, 2, 2},
      {K::nec_extension, 2, 2}}},
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// Turns a list into text such as name@0+2 for each finding, so a failure shows kinds, offsets and
// sizes side by side and a wrong order counts as a difference.
std::string describe(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out += std::string(finding_name(f.kind)) + "@" + std::to_string(f.position) + "+" +
           std::to_string(f.size) + " ";
  }
  return out;
}

class Scan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scan, FindsEachClassWhereItIs) {
  const ScanCase& c = GetParam();
  std::vector<Finding> got = {{K::private_use, 99, 9}};  // appended to, never cleared
  scan_cp932(as_bytes(c.raw), got);
  // The same first entry is expected back, which proves that the scan left the caller's earlier
  // findings in place.
  std::vector<Finding> want = {{K::private_use, 99, 9}};
  want.insert(want.end(), c.findings.begin(), c.findings.end());
  EXPECT_EQ(describe(got), describe(want));
}

INSTANTIATE_TEST_SUITE_P(Cases, Scan, ::testing::ValuesIn(scan_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HexOffset, EightUpperCaseDigitsAfter0x) {
  // Covers zero, a value that needs padding, mixed letters and digits, and the largest 32-bit
  // offset, which must not come out negative or longer.
  for (const auto& [offset, text] : {std::pair<std::uint32_t, const char*>{0, "0x00000000"},
                                     {0x2B, "0x0000002B"},
                                     {0xA1B2C3D4, "0xA1B2C3D4"},
                                     {0xFFFFFFFF, "0xFFFFFFFF"}}) {
    EXPECT_EQ(hex_offset(offset), text);
  }
}

TEST(ScanKinds, LossyKindsAndDistinctNames) {
  // Whether a kind is lossy follows from the notation, not from how rare the character is:
  // private_use has a form that comes back, while two_byte_forms means that the bytes would be
  // replaced by the other form. A new kind must be added here to be covered.
  const std::map<FindingKind, bool> lossy = {
      {K::invalid_sequence, true},      {K::undefined_code, true},      {K::private_use, false},
      {K::two_byte_forms, true},        {K::nec_extension, false},      {K::ibm_extension, false},
      {K::halfwidth_katakana, false},   {K::backslash_trail_byte, false}, {K::text_after_nul, true},
  };
  std::map<std::string_view, int> names;
  for (const auto& [kind, want] : lossy) {
    EXPECT_EQ(is_lossy(kind), want) << finding_name(kind);
    EXPECT_FALSE(finding_name(kind).empty());
    ++names[finding_name(kind)];
  }
  // Names are the keys of the map, so two kinds sharing one would make it smaller than the list of
  // kinds.
  EXPECT_EQ(names.size(), lossy.size());
}

// Every byte a lossy finding names is in the notation, and a string without
// lossy findings other than the NUL's has no notation but for controls.
TEST(ScanKinds, LossyFindingsAreWhatTheNotationShowsAsBytes) {
  std::mt19937 rng(1252);
  for (int k = 0; k < 5000; ++k) {
    const std::string raw = random_string(rng);
    std::vector<Finding> findings;
    scan_cp932(as_bytes(raw), findings);
    bool lossy_bytes = false;
    // text_after_nul is left out because the NUL it names is a control, which the flag below
    // accounts for.
    for (const Finding& f : findings) lossy_bytes |= is_lossy(f.kind) && f.kind != K::text_after_nul;
    bool controls = false;
    for (const char ch : raw) {
      const auto b = static_cast<std::uint8_t>(ch);
      // Looks at single bytes without regard to pairs, so an 80 that is really a trail byte sets
      // the flag too. That only takes the string out of the comparison; it cannot make it fail.
      controls |= (b < 0x20 && b != '\t' && b != '\n') || b == 0x7F || b == 0x80;
    }
    // Searches for the UTF-8 of U+27E6. Decoded text does not contain that character, so finding
    // it means that some bytes are shown in hex.
    const bool notation = to_notation(as_bytes(raw)).find("\xE2\x9F\xA6") != std::string::npos;
    if (!controls) {
      // Holds in both directions: a lossy finding without brackets and brackets without a lossy
      // finding both fail. With controls present, the brackets could be theirs and would prove
      // nothing.
      EXPECT_EQ(notation, lossy_bytes) << hex(raw);
    }
  }
}

}  // namespace
}  // namespace strdump
