// Code-page decoding: code pages 932 and 936 into UTF-16.
//
// - DecodeCodePage: a table of cases, the known mappings that matter and the
//   invalid sequences under both code pages.
// - DecodeBestFitTables: checks every listed mapping and every one- and
//   two-byte input against what the vendor's best-fit tables list, as
//   tests/data/cp932.decodings.txt and cp936.decodings.txt hold it; those
//   files run everywhere.
// - DecodingsFile: parses ../shared/codepages/bestfit932.txt and
//   bestfit936.txt here, independently of tools/gen_code_page_tables.py, and
//   checks that the committed files are what it makes of them; skipped when
//   the directory is absent. STRDUMP_WRITE_DECODINGS=1 rewrites the files.
// - DecodeWholeDomain: invariants over all 65,536 two-byte inputs that need no
//   tables.

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/decode.h"

namespace strdump {
namespace {

using namespace std::literals;

constexpr char16_t fffd = u'\uFFFD';

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// "0041 FFFD": readable in failure messages, U+0000 included.
std::string units_hex(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", unsigned{unit});
    out += buf;
  }
  return out;
}

// "" when equal, else where the two first differ: for long texts.
std::string mismatch(std::u16string_view got, std::u16string_view want) {
  if (got == want) return "";
  std::size_t k = 0;
  while (k < got.size() && k < want.size() && got[k] == want[k]) ++k;
  return "unit " + std::to_string(k) + " differs: got [" + units_hex(got.substr(k, 4)) +
         "] want [" + units_hex(want.substr(k, 4)) + "]; sizes " + std::to_string(got.size()) +
         " and " + std::to_string(want.size());
}

// ---------------------------------------------------------------------------
// Table of cases

struct DecodeCase {
  const char* name;
  unsigned code_page;
  std::string_view bytes;
  std::u16string_view expected;
  bool ok;
};

const DecodeCase decode_cases[] = {
    // Mappings that callers rely on.
    {"sjis_hiragana_a", 932, "\x82\xA0", u"\u3042", true},
    {"sjis_ascii", 932, "Hello, World! {0123} @_|", u"Hello, World! {0123} @_|", true},
    {"sjis_trailing_zero_byte_kept", 932, "AB\0"sv, u"AB\0"sv, true},
    {"sjis_wave_dash", 932, "\x81\x60", u"\uFF5E", true},
    {"sjis_circled_digit_one", 932, "\x87\x40", u"\u2460", true},
    {"sjis_backslash_and_tilde_stay", 932, "\x5C\x7E", u"\\~", true},
    {"gbk_ascii_path", 936, "/tmp/data/strings.bin", u"/tmp/data/strings.bin", true},
    // Other listed mappings of each kind.
    {"sjis_halfwidth_katakana", 932, "\xB1", u"\uFF71", true},
    {"sjis_pair_with_ascii_trail", 932, "\x81\x40", u"\u3000", true},
    {"gbk_pair", 936, "\xB0\xA1", u"\u554A", true},
    {"gbk_pair_with_ascii_trail", 936, "\x81\x40", u"\u4E02", true},
    {"gbk_euro_single_byte", 936, "\x80", u"\u20AC", true},
    {"gbk_zero_bytes_kept", 936, "\0a\0"sv, u"\0a\0"sv, true},
    // A lead byte at the end of the span.
    {"sjis_lone_lead", 932, "\x82", u"\uFFFD", true},
    {"sjis_lead_at_end", 932, "A\x82", u"A\uFFFD", true},
    {"gbk_lone_lead", 936, "\xFE", u"\uFFFD", true},
    {"gbk_lead_at_end", 936, "A\x81", u"A\uFFFD", true},
    // Lead + unlisted ASCII byte: U+FFFD, then the byte on its own.
    {"sjis_lead_then_unlisted_letter", 932, "\x82" "A", u"\uFFFD" "A", true},
    {"sjis_lead_then_line_feed", 932, "\x82\n", u"\uFFFD\n", true},
    {"sjis_lead_then_zero", 932, "\x82\0"sv, u"\uFFFD\0"sv, true},
    {"sjis_lead_then_del", 932, "\x81\x7F", u"\uFFFD\x7F", true},
    {"gbk_lead_then_digit", 936, "\x81" "0", u"\uFFFD" "0", true},
    {"gbk_lead_then_line_feed", 936, "\x81\n", u"\uFFFD\n", true},
    {"gbk_lead_then_zero", 936, "\x81\0"sv, u"\uFFFD\0"sv, true},
    {"gbk_lead_then_del", 936, "\x81\x7F", u"\uFFFD\x7F", true},
    // Lead + unlisted byte >= 0x80: one U+FFFD for both.
    {"sjis_lead_then_unlisted_high", 932, "\x81\xFD", u"\uFFFD", true},
    {"sjis_lead_then_unlisted_high_then_ascii", 932, "\x81\xFD" "A", u"\uFFFD" "A", true},
    {"sjis_unlisted_trail_that_is_a_lead", 932, "\x85\x81\x82\xA0", u"\uFFFD\u3042", true},
    {"gbk_lead_then_unlisted_high", 936, "\x81\xFF", u"\uFFFD", true},
    {"gbk_lead_then_unlisted_high_then_ascii", 936, "\x81\xFF" "A", u"\uFFFD" "A", true},
    // Runs of eight and more ASCII bytes next to pairs and invalid sequences.
    {"sjis_long_ascii_run", 932, "ABCDEFGHIJKLMNOPQRSTU", u"ABCDEFGHIJKLMNOPQRSTU", true},
    {"sjis_zero_run", 932, "\0\0\0\0\0\0\0\0\0"sv, u"\0\0\0\0\0\0\0\0\0"sv, true},
    {"sjis_pair_after_eight_ascii", 932, "ABCDEFGH\x82\xA0", u"ABCDEFGH\u3042", true},
    {"sjis_pair_inside_ascii_run", 932, "ABCDEFG\x82\xA0" "HIJKLMNOPQ", u"ABCDEFG\u3042HIJKLMNOPQ",
     true},
    {"sjis_lead_at_end_after_eight_ascii", 932, "ABCDEFGH\x82", u"ABCDEFGH\uFFFD", true},
    {"sjis_invalid_lead_before_ascii_run", 932, "\x82" "ABCDEFGHI", u"\uFFFD" "ABCDEFGHI", true},
    {"gbk_pairs_around_ascii_run", 936, "\xB0\xA1" "ABCDEFGHIJ\xB0\xA1",
     u"\u554A" "ABCDEFGHIJ\u554A", true},
    // Failures: false and an empty `out`.
    {"sjis_no_bytes", 932, "", u"", false},
    {"gbk_no_bytes", 936, "", u"", false},
    {"unknown_code_page_1252", 1252, "ABC", u"", false},
    {"unknown_code_page_0", 0, "A", u"", false},
    {"unknown_code_page_65001", 65001, "A", u"", false},
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeCodePage : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCodePage, DecodesAsListed) {
  const DecodeCase& c = GetParam();
  // `out` is replaced, never appended to, whether it held more or less.
  for (const std::u16string_view stale : {u"stale text longer than any case here ....."sv, u"x"sv}) {
    WideText out(stale);
    EXPECT_EQ(decode_code_page(c.code_page, as_bytes(c.bytes), out), c.ok) << units_hex(stale);
    EXPECT_EQ(units_hex(out), units_hex(c.expected)) << "stale: " << units_hex(stale);
  }
}

TEST_P(DecodeCodePage, DecodeIntoStaysWithinOneUnitPerByte) {
  const DecodeCase& c = GetParam();
  const CodePageTable* table = find_code_page(c.code_page);
  if (table == nullptr || c.bytes.empty()) return;
  constexpr char16_t guard = u'\uBEEF';
  std::vector<char16_t> buffer(c.bytes.size() + 1, guard);
  const std::size_t n = decode_into(*table, as_bytes(c.bytes), buffer.data());
  EXPECT_EQ(units_hex({buffer.data(), n}), units_hex(c.expected));
  EXPECT_EQ(buffer.back(), guard);
}

std::string case_name(const ::testing::TestParamInfo<DecodeCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeCodePage, ::testing::ValuesIn(decode_cases), case_name);

TEST(DecodeCodePageLookup, KnowsExactly932And936) {
  EXPECT_NE(find_code_page(932), nullptr);
  EXPECT_NE(find_code_page(936), nullptr);
  EXPECT_NE(find_code_page(932), find_code_page(936));
  for (const unsigned cp : {0u, 437u, 949u, 950u, 1252u, 20932u, 54936u, 65001u}) {
    EXPECT_EQ(find_code_page(cp), nullptr) << cp;
  }
}

// ---------------------------------------------------------------------------
// The best-fit tables, parsed here on their own terms (FORMAT.txt)

constexpr std::int32_t unlisted = -1;

struct ListedTables {
  std::array<std::int32_t, 256> single;      // byte -> unit, or `unlisted`
  std::vector<std::int32_t> pair;            // lead * 256 + trail -> unit, or `unlisted`
  std::array<bool, 256> lead{};              // from DBCSRANGE
  std::size_t single_count = 0;
  std::size_t pair_count = 0;

  ListedTables() : pair(0x10000, unlisted) { single.fill(unlisted); }
};

std::optional<std::uint32_t> parse_number(std::string_view field, int base) {
  if (base == 16) {
    if (field.size() < 3 || field[0] != '0' || (field[1] != 'x' && field[1] != 'X')) return {};
    field.remove_prefix(2);
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, base);
  if (ec != std::errc{} || end != field.data() + field.size()) return {};
  return value;
}

// Fills `t` from the text of bestfit<code_page>.txt. Returns "" or what is wrong.
// Lines end at '\n' only: the comments hold raw code-page bytes, some of which
// (0x85, 0x1C to 0x1E, ...) are line breaks to a Unicode-aware splitter. Fields
// are separated by spaces and tabs; the '\r' of CR LF counts as a separator too.
// Record counts are checked, not trusted: a record may not overflow its table,
// and every table must hold exactly the records it announces.
std::string parse_best_fit(std::string_view text, unsigned code_page, ListedTables& t) {
  enum class Section { none, mb, dbcs, wc };
  Section section = Section::none;
  bool seen_codepage = false, seen_mb = false, seen_dbcs = false, seen_end = false;
  std::uint32_t mb_expected = 0, mb_seen = 0;
  std::uint32_t ranges_expected = 0, ranges_seen = 0;
  std::uint32_t range_last = 0, next_lead = 0;  // next_lead > range_last: range used up
  bool range_open = false;
  std::uint32_t current_lead = 0, table_left = 0;

  // Called before each tag: the section it ends must be complete.
  auto close_section = [&](std::string_view tag) -> std::string {
    if (section == Section::mb && mb_seen != mb_expected) {
      return "MBTABLE announces " + std::to_string(mb_expected) + " records, holds " +
             std::to_string(mb_seen);
    }
    if (section == Section::dbcs && tag != "DBCSTABLE") {
      if (table_left != 0) return "a DBCSTABLE ends early";
      if (ranges_seen != ranges_expected || (range_open && next_lead <= range_last)) {
        return "the lead byte ranges are not all covered by DBCSTABLEs";
      }
    }
    return "";
  };

  std::size_t line_number = 0;
  std::size_t pos = 0;
  while (pos < text.size() && !seen_end) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line_number;
    const std::string where = "line " + std::to_string(line_number) + ": ";

    line = line.substr(0, line.find(';'));
    std::vector<std::string_view> f;
    for (std::size_t k = 0; k < line.size();) {
      const std::size_t start = line.find_first_not_of(" \t\r", k);
      if (start == std::string_view::npos) break;
      std::size_t end = line.find_first_of(" \t\r", start);
      if (end == std::string_view::npos) end = line.size();
      f.push_back(line.substr(start, end - start));
      k = end;
    }
    if (f.empty()) continue;

    if (!f[0].starts_with("0x")) {  // a tag
      if (std::string e = close_section(f[0]); !e.empty()) return where + e;
      // The tag's first field, a decimal number.
      const bool has_arg = f.size() >= 2 && parse_number(f[1], 10).has_value();
      const std::uint32_t arg = has_arg ? parse_number(f[1], 10).value_or(0) : 0;
      if (f[0] == "CODEPAGE") {
        if (!has_arg || arg != code_page) return where + "CODEPAGE is not " + std::to_string(code_page);
        seen_codepage = true;
      } else if (f[0] == "CPINFO") {
        if (!has_arg || arg != 2) return where + "not a double-byte code page";
      } else if (f[0] == "MBTABLE") {
        if (!has_arg || seen_mb) return where + "bad or repeated MBTABLE";
        section = Section::mb;
        seen_mb = true;
        mb_expected = arg;
      } else if (f[0] == "DBCSRANGE") {
        if (!has_arg || arg == 0 || seen_dbcs) return where + "bad or repeated DBCSRANGE";
        section = Section::dbcs;
        seen_dbcs = true;
        ranges_expected = arg;
      } else if (f[0] == "DBCSTABLE") {
        if (section != Section::dbcs || !has_arg) return where + "DBCSTABLE outside DBCSRANGE";
        if (table_left != 0) return where + "the previous DBCSTABLE ends early";
        if (!range_open || next_lead > range_last) return where + "DBCSTABLE beyond its range";
        current_lead = next_lead++;
        table_left = arg;
      } else if (f[0] == "WCTABLE") {
        section = Section::wc;
      } else if (f[0] == "ENDCODEPAGE") {
        seen_end = true;
      } else {
        return where + "unknown tag " + std::string(f[0]);
      }
      continue;
    }

    // A record: two hexadecimal fields.
    if (section == Section::wc) continue;
    const std::optional<std::uint32_t> a = parse_number(f[0], 16);
    const std::optional<std::uint32_t> b = f.size() == 2 ? parse_number(f[1], 16) : std::nullopt;
    if (!a || !b) return where + "not a record of two hexadecimal fields";
    switch (section) {
      case Section::mb:
        if (*a > 0xFF || *b > 0xFFFF) return where + "single-byte record out of range";
        if (t.single[*a] != unlisted) return where + "byte listed twice";
        if (mb_seen == mb_expected) return where + "more records than MBTABLE announces";
        t.single[*a] = static_cast<std::int32_t>(*b);
        ++mb_seen;
        ++t.single_count;
        break;
      case Section::dbcs:
        if (table_left > 0) {  // a lead/trail record of the current DBCSTABLE
          if (*a > 0xFF || *b > 0xFFFF) return where + "double-byte record out of range";
          std::int32_t& slot = t.pair[current_lead * 256 + *a];
          if (slot != unlisted) return where + "pair listed twice";
          slot = static_cast<std::int32_t>(*b);
          --table_left;
          ++t.pair_count;
        } else {  // a lead byte range record
          if (ranges_seen == ranges_expected) return where + "more ranges than DBCSRANGE announces";
          if (range_open && next_lead <= range_last) return where + "range before its DBCSTABLEs";
          if (*a > *b || *b > 0xFF || *a < 0x80) return where + "bad lead byte range";
          for (std::uint32_t l = *a; l <= *b; ++l) t.lead[l] = true;
          range_open = true;
          next_lead = *a;
          range_last = *b;
          ++ranges_seen;
        }
        break;
      default:
        return where + "record outside any table";
    }
  }
  if (std::string e = close_section("ENDCODEPAGE"); !e.empty()) return "at the end: " + e;
  if (!seen_codepage || !seen_mb || !seen_dbcs || !seen_end) {
    return "CODEPAGE, MBTABLE, DBCSRANGE or ENDCODEPAGE missing";
  }
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (t.lead[byte] && t.single[byte] != unlisted) {
      return "lead byte " + std::to_string(byte) + " also listed as a single byte";
    }
  }
  return "";
}

const std::filesystem::path codepages_dir = STRDUMP_CODEPAGES_DIR;
const std::filesystem::path data_dir = std::filesystem::path(STRDUMP_SOURCE_DIR) / "tests/data";

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path decodings_path(unsigned code_page) {
  return data_dir / ("cp" + std::to_string(code_page) + ".decodings.txt");
}

// The decodings file: every listed decoding of one code page in lines of
// four-digit units, "----" where nothing is listed.
//   lead  B B ...          the lead bytes
//   single  U U ... (256)  byte 00 to FF alone
//   pair LL TT U U ...     lead LL with trail TT, TT + 1, ...; none after the last
std::string write_decodings(const ListedTables& t, unsigned code_page) {
  std::string out = "# Code page " + std::to_string(code_page) +
                    " as the vendor's best-fit table lists it, written by tests/decode_test.cpp\n"
                    "# (STRDUMP_WRITE_DECODINGS=1 strdump_tests --gtest_filter='DecodingsFile.*').\n"
                    "codepage " + std::to_string(code_page) + "\n";
  const auto hex = [](unsigned value, int digits) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return std::string(buf);
  };
  const auto unit = [&](std::int32_t u) { return u == unlisted ? std::string("----") : hex(static_cast<unsigned>(u), 4); };
  out += "lead";
  for (unsigned b = 0; b < 256; ++b) {
    if (t.lead[b]) out += " " + hex(b, 2);
  }
  out += "\nsingle";
  for (unsigned b = 0; b < 256; ++b) out += " " + unit(t.single[b]);
  out += "\n";
  for (unsigned lead = 0; lead < 256; ++lead) {
    unsigned first = 256, last = 0;
    for (unsigned trail = 0; trail < 256; ++trail) {
      if (t.pair[lead * 256 + trail] == unlisted) continue;
      first = std::min(first, trail);
      last = trail;
    }
    if (first == 256) continue;
    out += "pair " + hex(lead, 2) + " " + hex(first, 2);
    for (unsigned trail = first; trail <= last; ++trail) out += " " + unit(t.pair[lead * 256 + trail]);
    out += "\n";
  }
  return out;
}

// Fills `t` from a decodings file. Returns "" or what is wrong.
std::string parse_decodings(std::string_view text, unsigned code_page, ListedTables& t) {
  bool seen_codepage = false, seen_lead = false, seen_single = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string_view> f;
    for (std::size_t k = 0; k < line.size();) {
      const std::size_t end = std::min(line.find(' ', k), line.size());
      f.push_back(line.substr(k, end - k));
      k = end + 1;
    }
    // Bare hexadecimal digits, `digits` of them.
    const auto hex = [](std::string_view field, std::size_t digits) -> std::optional<std::uint32_t> {
      std::uint32_t value = 0;
      const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, 16);
      if (field.size() != digits || ec != std::errc{} || end != field.data() + field.size()) return {};
      return value;
    };
    const auto byte = [&](std::string_view field) { return hex(field, 2); };
    // A unit, `unlisted`, or nullopt when the field is neither.
    const auto unit = [&](std::string_view field) -> std::optional<std::int32_t> {
      if (field == "----") return unlisted;
      const auto u = hex(field, 4);
      if (!u) return std::nullopt;
      return static_cast<std::int32_t>(*u);
    };
    const std::string where = "line \"" + std::string(line.substr(0, 20)) + "\": ";
    if (f[0] == "codepage") {
      if (f.size() != 2 || parse_number(f[1], 10) != code_page) return where + "not code page " + std::to_string(code_page);
      seen_codepage = true;
    } else if (f[0] == "lead") {
      for (std::size_t k = 1; k < f.size(); ++k) {
        const auto b = byte(f[k]);
        if (!b) return where + "not a byte";
        t.lead[*b] = true;
      }
      seen_lead = true;
    } else if (f[0] == "single") {
      if (f.size() != 257) return where + "not 256 units";
      for (unsigned b = 0; b < 256; ++b) {
        const auto u = unit(f[b + 1]);
        if (!u) return where + "not a unit";
        t.single[b] = *u;
        if (*u != unlisted) ++t.single_count;
      }
      seen_single = true;
    } else if (f[0] == "pair") {
      const auto lead = f.size() >= 4 ? byte(f[1]) : std::nullopt;
      const auto first = f.size() >= 4 ? byte(f[2]) : std::nullopt;
      if (!lead || !first || *first + (f.size() - 3) > 256) return where + "bad pair line";
      for (std::size_t k = 3; k < f.size(); ++k) {
        const auto u = unit(f[k]);
        if (!u) return where + "not a unit";
        std::int32_t& slot = t.pair[*lead * 256 + *first + (k - 3)];
        if (slot != unlisted) return where + "pair listed twice";
        slot = *u;
        if (*u != unlisted) ++t.pair_count;
      }
    } else {
      return where + "unknown line";
    }
  }
  if (!seen_codepage || !seen_lead || !seen_single) return "codepage, lead or single missing";
  return "";
}

std::string code_page_name(const ::testing::TestParamInfo<unsigned>& param) {
  return "cp" + std::to_string(param.param);
}

// The committed decodings files are what the independent parser makes of the
// vendor's tables, where those are at hand.
TEST(DecodingsFile, IsWhatTheBestFitTablesList) {
  if (!std::filesystem::is_directory(codepages_dir)) {
    GTEST_SKIP() << codepages_dir << " is absent: the decodings files are not checked against the best-fit tables";
  }
  const char* write = std::getenv("STRDUMP_WRITE_DECODINGS");
  for (const unsigned cp : {932u, 936u}) {
    const std::filesystem::path path = codepages_dir / ("bestfit" + std::to_string(cp) + ".txt");
    const std::string text = read_whole(path);
    ASSERT_FALSE(text.empty()) << "cannot read " << path;
    ListedTables listed;
    ASSERT_EQ(parse_best_fit(text, cp, listed), "") << path;
    const std::string made = write_decodings(listed, cp);
    if (write != nullptr && std::string_view(write) == "1") {
      std::ofstream(decodings_path(cp), std::ios::binary) << made;
    }
    EXPECT_TRUE(read_whole(decodings_path(cp)) == made)
        << decodings_path(cp) << " is stale: STRDUMP_WRITE_DECODINGS=1 rewrites it";

    // The file's own parser gives back what was written.
    ListedTables reread;
    ASSERT_EQ(parse_decodings(made, cp, reread), "");
    EXPECT_TRUE(reread.single == listed.single && reread.pair == listed.pair && reread.lead == listed.lead) << cp;
  }
}

class DecodeBestFitTables : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    const unsigned cp = GetParam();
    const std::string text = read_whole(decodings_path(cp));
    ASSERT_FALSE(text.empty()) << "cannot read " << decodings_path(cp);
    ASSERT_EQ(parse_decodings(text, cp, listed), "") << decodings_path(cp);

    // The parse itself: the tables' lead byte ranges, and tables of
    // plausible size (so a parser that reads too little cannot pass).
    for (unsigned byte = 0; byte < 256; ++byte) {
      const bool is_lead = cp == 932 ? (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)
                                     : byte >= 0x81 && byte <= 0xFE;
      ASSERT_EQ(listed.lead[byte], is_lead) << "byte " << byte;
    }
    ASSERT_EQ(listed.single_count, cp == 932 ? 196u : 130u);
    ASSERT_GT(listed.pair_count, cp == 932 ? 7000u : 20000u);

    table = find_code_page(cp);
    ASSERT_NE(table, nullptr);
  }

  // What a byte standing alone decodes to: itself if listed, else U+FFFD.
  char16_t alone(unsigned byte) const {
    if (listed.lead[byte] || listed.single[byte] == unlisted) return fffd;
    return static_cast<char16_t>(listed.single[byte]);
  }

  std::u16string decode(std::string_view bytes) const {
    WideText out;
    EXPECT_TRUE(decode_code_page(GetParam(), as_bytes(bytes), out)) << units_hex(out);
    return out;
  }

  ListedTables listed;
  const CodePageTable* table = nullptr;
};

TEST_P(DecodeBestFitTables, EveryListedMappingDecodesAsListed) {
  std::size_t singles = 0, pairs = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (listed.single[byte] == unlisted) continue;
    const char bytes[] = {static_cast<char>(byte)};
    const std::u16string expected(1, static_cast<char16_t>(listed.single[byte]));
    ASSERT_EQ(units_hex(decode({bytes, 1})), units_hex(expected)) << "byte " << byte;
    ++singles;
  }
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned trail = 0; trail < 256; ++trail) {
      const std::int32_t unit = listed.pair[lead * 256 + trail];
      if (unit == unlisted) continue;
      const char bytes[] = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string expected(1, static_cast<char16_t>(unit));
      ASSERT_EQ(units_hex(decode({bytes, 2})), units_hex(expected))
          << "lead " << lead << " trail " << trail;
      ++pairs;
    }
  }
  EXPECT_EQ(singles, listed.single_count);
  EXPECT_EQ(pairs, listed.pair_count);
}

// Every one- and two-byte input, listed or not, decodes as the tables and
// the replacement rules say: unlisted pairs, lone lead bytes and bytes after them included.
TEST_P(DecodeBestFitTables, EveryShortInputFollowsTheTablesAndReplacementRules) {
  for (unsigned b0 = 0; b0 < 256; ++b0) {
    const char one[] = {static_cast<char>(b0)};
    ASSERT_EQ(units_hex(decode({one, 1})), units_hex(std::u16string(1, alone(b0)))) << b0;
    for (unsigned b1 = 0; b1 < 256; ++b1) {
      std::u16string expected;
      if (!listed.lead[b0]) {
        expected = {alone(b0), alone(b1)};  // a lead b1 is a lead at the end: U+FFFD
      } else if (const std::int32_t unit = listed.pair[b0 * 256 + b1]; unit != unlisted) {
        expected = {static_cast<char16_t>(unit)};
      } else if (b1 < 0x80) {
        expected = {fffd, alone(b1)};
      } else {
        expected = {fffd};
      }
      const char two[] = {static_cast<char>(b0), static_cast<char>(b1)};
      ASSERT_EQ(units_hex(decode({two, 2})), units_hex(expected)) << b0 << " " << b1;
    }
  }
}

// The listed pairs among runs of ASCII bytes of every length from 0 to 9, so
// that decode_into meets each lead byte at every place of its eight-byte
// ASCII path.
TEST_P(DecodeBestFitTables, ListedPairsDecodeAmongAsciiRuns) {
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (!listed.lead[lead]) continue;
    std::string bytes = "0123456789";
    std::u16string expected = u"0123456789";
    std::size_t run = 0;
    for (unsigned trail = 0; trail < 256; ++trail) {
      if (const std::int32_t unit = listed.pair[lead * 256 + trail]; unit != unlisted) {
        bytes += {static_cast<char>(lead), static_cast<char>(trail)};
        expected += static_cast<char16_t>(unit);
        run = (run + 1) % 10;
        bytes.append(run, 'a');
        expected.append(run, u'a');
      }
    }
    ASSERT_EQ(mismatch(decode(bytes), expected), "") << "lead " << lead;
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, DecodeBestFitTables, ::testing::Values(932u, 936u),
code_page_name);

// ---------------------------------------------------------------------------
// Invariants over the whole two-byte domain; they need no tables

class DecodeWholeDomain : public ::testing::TestWithParam<unsigned> {};

TEST_P(DecodeWholeDomain, TwoBytesGiveOneOrTwoUnitsAndKeepAsciiAfterALead) {
  const unsigned cp = GetParam();
  for (unsigned b0 = 0; b0 < 256; ++b0) {
    for (unsigned b1 = 0; b1 < 256; ++b1) {
      const char two[] = {static_cast<char>(b0), static_cast<char>(b1)};
      WideText out;
      ASSERT_TRUE(decode_code_page(cp, as_bytes({two, 2}), out)) << b0 << " " << b1;
      ASSERT_TRUE(out.size() == 1 || out.size() == 2) << b0 << " " << b1 << ": " << units_hex(out);
      if (b1 < 0x80) {
        // An ASCII second byte is either half of a real pair or decoded itself.
        if (out.size() == 1) {
          ASSERT_NE(out[0], fffd) << b0 << " " << b1 << " swallowed the ASCII byte";
        } else {
          ASSERT_EQ(out[1], char16_t(b1)) << b0 << " " << b1;
        }
      }
    }
  }
}

TEST_P(DecodeWholeDomain, AsciiDecodesToItselfAloneAndInRuns) {
  const unsigned cp = GetParam();
  std::string all;
  std::u16string expected;
  for (unsigned b = 0; b < 0x80; ++b) {
    const char one[] = {static_cast<char>(b)};
    WideText out;
    ASSERT_TRUE(decode_code_page(cp, as_bytes({one, 1}), out));
    ASSERT_EQ(units_hex(out), units_hex(std::u16string(1, char16_t(b))));
    all += static_cast<char>(b);
    expected += char16_t(b);
  }
  WideText out;
  ASSERT_TRUE(decode_code_page(cp, as_bytes(all), out));
  EXPECT_EQ(units_hex(out), units_hex(expected));
}

INSTANTIATE_TEST_SUITE_P(CodePages, DecodeWholeDomain, ::testing::Values(932u, 936u),
code_page_name);

}  // namespace
}  // namespace strdump
