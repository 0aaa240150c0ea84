// strkit apply's fitting (--wrap, --font, --fullwidth, --map) and strkit
// charset, end to end on the sample: the bytes written, and the refusals.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting.h"
#include "font_builder.h"
#include "strdump/fit.h"
#include "strkit_support.h"
#include "test_support.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;

// A scratch folder for one test, holding the sample as s.bin. The tests run strkit with this
// folder as its working directory, so the bare file names in their arguments and in the expected
// messages resolve here. Everything in it goes with the object.
struct Workdir {
  fs::path path;
  Workdir() {
    // The test's name in the path keeps tests that run under the same seed out of each other's
    // folders.
    path = fs::temp_directory_path() / ("strkit_fit_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before its destructor leaves its folder behind, and copy_file below fails
    // when its target already exists.
    fs::remove_all(path);
    fs::create_directories(path);
    fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", path / "s.bin");
  }
  ~Workdir() { fs::remove_all(path); }
};

// A PO file for the sample: record:1 (16 bytes at 0x01, "こんにちは、世界")
// and record:3 (8 bytes at 0x19, "はじめる") translated so.
std::string po(const std::string& record1, const std::string& record3) {
  // The two translations are pasted between the quotes as they stand, so they must need no PO
  // escaping. An empty one leaves its record untranslated, and apply then keeps that record's
  // bytes.
  return "msgctxt \"record:1\"\nmsgid \"\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81\xE4\xB8\x96"
         "\xE7\x95\x8C\"\nmsgstr \"" + record1 + "\"\n\n"
         "msgctxt \"record:3\"\nmsgid \"\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x82\x8B\"\nmsgstr \"" + record3 + "\"\n";
}

// Where the sample holds record:1's and record:3's bytes.
std::size_t record_at(const fs::path& dir, int record) {
  // The offset is looked up in the untouched s.bin, so it holds for an output only where the
  // record was written in place. Any number but 1 means record:3. On a miss the test is marked
  // failed and npos returned, as ASSERT cannot be used in a function that returns a value.
  const std::string original = read_file(dir / "s.bin");
  const std::size_t at = original.find(record == 1 ? "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45"
                                                   : "\x82\xCD\x82\xB6\x82\xDF\x82\xE9");
  EXPECT_NE(at, std::string::npos);
  return at;
}

// UTF-16LE by putting a zero byte after each character, which is right for ASCII alone: "A"
// becomes 41 00.
std::string utf16(std::string_view utf8_ascii) {
  std::string out;
  for (const char c : utf8_ascii) out += c, out += '\0';
  return out;
}

// The cells of each line of `text`.
std::vector<std::size_t> line_widths(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t begin = 0;;) {
    // min turns find's npos into the end of the text, so the last line needs no case of its own.
    // "The quick\nbrown fox" gives two lines of nine characters; an empty text, or the part after
    // a closing line feed, counts as one empty line.
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    out.push_back(line_cells(text.substr(begin, end - begin)));
    if (end == text.size()) return out;
    begin = end + 1;
  }
}

TEST(StrkitFit, WrapPutsLineFeedsWhereSpacesWere) {
  Workdir w;
  write_file(w.path / "t.po", po("The quick brown fox", ""));
  // The translation has 19 bytes and the record 16, so it can be written only with --grow.
  const RunResult r = strkit({"apply", "s.bin", "t.po", "-o", "o.bin", "--grow", "--wrap", "10"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // The line feeds are the wrap's own: no warning of them.
  EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
  const std::string result = read_file(w.path / "o.bin");
  const std::string original = read_file(w.path / "s.bin");
  // Grown: the string is appended, with its NUL.
  const std::string written = result.substr(original.size());
  for (const std::size_t cells : line_widths(written.substr(0, written.find('\0')))) EXPECT_LE(cells, 10u);
  // The explicit length of 20 keeps the closing NUL in the expected string: 19 bytes of text,
  // unchanged in number because the line feed replaces a space, and the NUL.
  ASSERT_EQ(written, std::string("The quick\nbrown fox\0", 20));
  // strdump lists the text with its line feed (as CR LF, as the listing writes one).
  const RunResult dump = run_tool({"o.bin"}, {.cwd = w.path});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The listing is UTF-16, hence the conversion. Its length column says 19, so the line feed
  // counts as the one byte it is in the file and not as the CR LF shown.
  EXPECT_NE(read_file(w.path / "o.bin.txt").find(utf16(",  19, The quick\r\nbrown fox\r\n")), std::string::npos);
}

TEST(StrkitFit, FullwidthAndMapWriteDoubleByteCodes) {
  Workdir w;
  write_file(w.path / "a.po", po("", "A"));
  RunResult r = strkit({"apply", "s.bin", "a.po", "-o", "o.bin", "--fullwidth"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // Full-width A is 82 60 in code page 932. The other six of the record's eight bytes must be NUL,
  // so nothing of the Japanese text is left behind. Without the length 8 the expected string would
  // end at its first NUL.
  EXPECT_EQ(read_file(w.path / "o.bin").substr(record_at(w.path, 3), 8), std::string("\x82\x60\0\0\0\0\0\0", 8));

  write_file(w.path / "cafe.po", po("", "caf\xC3\xA9"));
  // A map line is the character, a tab and the code in ⟦ ⟧. The literal is split before F040
  // because a hex escape swallows every hex digit that follows it.
  write_file(w.path / "map.txt", "\xC3\xA9\t\xE2\x9F\xA6" "F040\xE2\x9F\xA7\n");
  r = strkit({"apply", "s.bin", "cafe.po", "-o", "o.bin", "--map", "map.txt"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the mapped character takes two bytes: 3 for "caf", 2 for F0 40 and 3 of NUL fill make the
  // record's 8.
  EXPECT_EQ(read_file(w.path / "o.bin").substr(record_at(w.path, 3), 8), std::string("\x63\x61\x66\xF0\x40\0\0\0", 8));
  // Without the map, é is refused as ever.
  fs::remove(w.path / "o.bin");
  // o.bin was removed just above, so its absence afterwards is this run's doing.
  r = strkit({"apply", "s.bin", "cafe.po", "-o", "o.bin"}, w.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("U+00E9 has no code page 932 form"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(w.path / "o.bin"));

  // A translation equal to its source is the game's own text: not wrapped.
  write_file(w.path / "same.po", po("\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81"
                                    "\xE4\xB8\x96\xE7\x95\x8C", ""));
  // The source is eight double-width characters with no space, 16 cells against a limit of 4, so
  // any attempt to wrap it would show in the status or the bytes.
  r = strkit({"apply", "s.bin", "same.po", "-o", "o.bin", "--wrap", "4"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(w.path / "o.bin"), read_file(w.path / "s.bin"));

  // All three: full width first, the wrap measures the mapped é as its
  // code's two cells, the map last. "ｃａｆé　ｏｋ" is 8 + 1 + 4 cells.
  write_file(w.path / "both.po", po("caf\xC3\xA9 ok", ""));
  r = strkit({"apply", "s.bin", "both.po", "-o", "o.bin", "--fullwidth", "--map", "map.txt", "--wrap", "8"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // The first line is four characters of two cells, exactly the limit of 8. The full-width space
  // gives way to a one-byte line feed, so the text takes 8 + 1 + 4 = 13 bytes and three NULs fill
  // the 16.
  EXPECT_EQ(read_file(w.path / "o.bin").substr(record_at(w.path, 1), 16),
            std::string("\x82\x83\x82\x81\x82\x86\xF0\x40\n\x82\x8F\x82\x8B\0\0\0", 16));
}

// A tiny font: every letter of the fox and the space 500 units of 1000
// (10 pixels at 20), 'W' 1500 and the missing glyph 1000.
TEST(StrkitFit, FontWrapsByAdvances) {
  Workdir w;
  strdump::build::Font spec;
  // Indexed by glyph: 0 is the missing glyph, 1 is shared by the space and the letters listed
  // below, 2 is the W.
  spec.advances = {1000, 500, 1500};
  for (const char c : std::string(" Tabcefhiknoqrsuwx")) spec.map.emplace_back(static_cast<char32_t>(c), 1);
  spec.map.emplace_back(U'W', 2);
  // The W was added last but sorts before the lower-case letters, and a font's character map lists
  // its characters in ascending order.
  std::sort(spec.map.begin(), spec.map.end());
  write_file(w.path / "tiny.ttf", strdump::build::font_bytes(spec));
  write_file(w.path / "t.po", po("The quick brown fox", ""));
  struct Case {
    std::string width;
    std::string written;  // or the refusal
  };
  // The limit is inclusive: "The quick" is 9 x 10 = 90 pixels and fits 90. At 89 neither it nor
  // "brown fox" fits, so each word gets a line, one more than 89:3 allows. At 49 "quick" alone, 50
  // pixels, is too wide.
  const Case cases[] = {
      {"95", "The quick\nbrown fox"},  // nine characters, 90 pixels
      {"90:2", "The quick\nbrown fox"},
      {"89", "The\nquick\nbrown\nfox"},
      {"89:3", "strkit: t.po: record:1: wrapping at 89 pixels: 4 lines, at most 3\n"},
      {"49", "strkit: t.po: record:1: wrapping at 49 pixels: 'quick' is longer than a line\n"},
  };
  const std::size_t appended = read_file(w.path / "s.bin").size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // Each case starts without an output, or the check that a refusal writes nothing would find
    // the file of the case before.
    fs::remove(w.path / "o.bin");
    const RunResult r = strkit(
        {"apply", "s.bin", "t.po", "-o", "o.bin", "--grow", "--font", "tiny.ttf", "--size", "20", "--width", c.width},
        w.path);
    // rfind from position 0 is a starts-with test; the prefix tells a refusal from a text to be
    // written.
    if (c.written.rfind("strkit: ", 0) == 0) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.written + "strkit: o.bin: not written: 1 refusal\n");
      EXPECT_FALSE(fs::exists(w.path / "o.bin"));
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      // A char is appended here, since the string literal "\0" would add nothing.
      EXPECT_EQ(read_file(w.path / "o.bin").substr(appended), c.written + '\0');
    }
  }
  // A file that is no font is named with the reader's reason.
  write_file(w.path / "not.ttf", "not a font");
  const RunResult r = strkit(
      {"apply", "s.bin", "t.po", "-o", "o.bin", "--font", "not.ttf", "--size", "20", "--width", "90"}, w.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("strkit: not.ttf: ", 0), 0u) << r.err;
}

TEST(StrkitFit, RefusalsNameTheRecordAndWriteNothing) {
  Workdir w;
  write_file(w.path / "lines.po", po("The quick brown fox", ""));
  write_file(w.path / "word.po", po("Constantinople", "ok"));
  write_file(w.path / "bad.map", "\xC3\xA9\t\xE2\x9F\xA6" "F040\xE2\x9F\xA7\n\xC3\xA9\t\xE2\x9F\xA6" "F041\xE2\x9F\xA7\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // In the second case record:3's "ok" is a good translation, yet record:1's refusal keeps the
  // whole file from being written. In the third the map itself is at fault, so the message names
  // its line and no record.
  const Case cases[] = {
      {{"apply", "s.bin", "lines.po", "-o", "o.bin", "--grow", "--wrap", "10:1"},
       "strkit: lines.po: record:1: wrapping at 10 cells: 2 lines, at most 1\n"
       "strkit: o.bin: not written: 1 refusal\n"},
      {{"apply", "s.bin", "word.po", "-o", "o.bin", "--grow", "--wrap", "10"},
       "strkit: word.po: record:1: wrapping at 10 cells: 'Constantinople' is longer than a line\n"
       "strkit: o.bin: not written: 1 refusal\n"},
      {{"apply", "s.bin", "word.po", "-o", "o.bin", "--map", "bad.map"},
       "strkit: bad.map: line 2: '\xC3\xA9' (U+00E9) is mapped already, on line 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const RunResult r = strkit(c.args, w.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(w.path / "o.bin"));
  }
}

TEST(StrkitFit, OptionsThatDoNotGoTogetherAreUsageErrors) {
  Workdir w;
  write_file(w.path / "t.po", po("x", ""));
  // These are a zero, unfinished or negative limit, a zero line count, --width without --font,
  // --font with --wrap, and --font lacking --size, --width or a positive size. f.ttf is never
  // created, so status 2 has to come from the options.
  const std::vector<std::vector<std::string>> cases = {
      {"--wrap", "0"},         {"--wrap", "10:"},          {"--wrap", "-3"},
      {"--wrap", "10:0"},      {"--width", "200"},         {"--font", "f.ttf", "--wrap", "10"},
      {"--font", "f.ttf", "--width", "200"},              {"--font", "f.ttf", "--size", "16"},
      {"--font", "f.ttf", "--size", "-1", "--width", "9"},
  };
  for (const std::vector<std::string>& extra : cases) {
    std::vector<std::string> args = {"apply", "s.bin", "t.po", "-o", "o.bin"};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(extra[0] + " " + extra[1]);
    const RunResult r = strkit(args, w.path);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("strkit: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(w.path / "o.bin"));
  }
}

TEST(StrkitFit, CharsetListsAndMapsWhatCodePage932Lacks) {
  Workdir w;
  write_file(w.path / "t.po", po("na\xC3\xAFve caf\xC3\xA9", "caf\xC3\xA9"));
  RunResult r = strkit({"charset", "t.po"}, w.path);
  EXPECT_EQ(r.status, 1) << r.err;
  // Uses are added up over the records: é occurs in both, ï in one, which makes 2 characters and 3
  // uses.
  EXPECT_EQ(r.out, "U+00E9\t\xC3\xA9\t2\nU+00EF\t\xC3\xAF\t1\nneeded: 2 characters, 3 uses\n");

  r = strkit({"charset", "t.po", "--map-auto", "-o", "a.map"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("wrote a.map: 2 codes of F040-F9FC\n"), std::string::npos) << r.out;
  r = strkit({"charset", "t.po", "--map-auto", "F040-F9FC", "-o", "b.map"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string map = read_file(w.path / "a.map");
  EXPECT_EQ(read_file(w.path / "b.map"), map);
  // Codes are handed out upwards from the start of the range, F040 to é and F041 to ï.
  EXPECT_NE(map.find("\n\xC3\xA9\t\xE2\x9F\xA6" "F040\xE2\x9F\xA7\n\xC3\xAF\t\xE2\x9F\xA6" "F041\xE2\x9F\xA7\n"),
            std::string::npos) << map;
  // A folder of catalogues counts as its files do, found below it in path order.
  fs::create_directories(w.path / "po" / "sub");
  write_file(w.path / "po" / "sub" / "t.po", read_file(w.path / "t.po"));
  // The ë in a file that is no catalogue must not be counted, so the totals below stay at 2 and 3.
  write_file(w.path / "po" / "notes.txt", "caf\xC3\xAB");
  r = strkit({"charset", "po"}, w.path);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "U+00E9\t\xC3\xA9\t2\nU+00EF\t\xC3\xAF\t1\nneeded: 2 characters, 3 uses\n");
  r = strkit({"charset", "po", "--map-auto", "-o", "d.map"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(w.path / "d.map"), map);

  // The map is one that apply reads.
  r = strkit({"apply", "s.bin", "t.po", "-o", "o.bin", "--grow", "--map", "a.map"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(w.path / "o.bin").substr(record_at(w.path, 3), 8), std::string("caf\xF0\x40\0\0\0", 8));

  // A range of one code for two characters.
  r = strkit({"charset", "t.po", "--map-auto", "F040-F040", "-o", "c.map"}, w.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "strkit: c.map: not written: 2 characters need a code, F040-F040 holds 1\n");
  EXPECT_FALSE(fs::exists(w.path / "c.map"));
  // 7F is no valid second byte in code page 932, so this range is a usage error, unlike the range
  // above, which is well formed but too small.
  r = strkit({"charset", "t.po", "--map-auto", "F07F-F080", "-o", "c.map"}, w.path);
  EXPECT_EQ(r.status, 2);
  r = strkit({"charset", "t.po", "-o", "c.map"}, w.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fs::exists(w.path / "c.map"));
}

TEST(StrkitLimit, ParsesCountsAndLines) {
  // A line count of 0 in the result means that none was given, which is why "10:0" has to be
  // refused. The largest value is 1000000. The last text does not fit 64 bits and must be refused,
  // not wrapped round.
  const std::pair<const char*, std::optional<std::pair<std::size_t, std::size_t>>> cases[] = {
      {"10", std::pair<std::size_t, std::size_t>{10, 0}},
      {"10:3", std::pair<std::size_t, std::size_t>{10, 3}},
      {"1000000:1", std::pair<std::size_t, std::size_t>{1000000, 1}},
      {"1000001", std::nullopt}, {"0", std::nullopt},   {"10:0", std::nullopt}, {"10:", std::nullopt},
      {":3", std::nullopt},      {"", std::nullopt},    {"+5", std::nullopt},   {" 5", std::nullopt},
      {"5:3:1", std::nullopt},   {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<strkit::Limit> limit = strkit::parse_limit(text);
    // A mismatch has to end the test here, as the lines below read through both optionals.
    ASSERT_EQ(limit.has_value(), expected.has_value()) << text;
    if (limit) {
      EXPECT_EQ(limit->value, expected->first) << text;
      EXPECT_EQ(limit->lines, expected->second) << text;
    }
  }
}

}  // namespace
}  // namespace strdump::testing
