// strkit lint end to end: catalogues written as a translator leaves them,
// checked against their containers; the report's bytes, its formats and the
// exit statuses.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "strkit_support.h"
#include "test_support.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;

// Runs strkit lint on small containers and catalogues and compares what it prints and its exit
// status with what is expected. A test makes a Workdir, fills it through write_pair, and runs the
// command with that folder as its working directory, so file names in the report stay short and
// fixed. write_pair adds one untranslated entry to every pair, which the expected totals include.
// The folder takes its name from the running test and is deleted with the object, so a test should
// hold one Workdir at a time.
struct Workdir {
  fs::path path;
  Workdir() {
    // current_test_info is null outside a running test, so a Workdir can only be made inside one.
    // The test's name in the path keeps tests that run at the same time in separate processes
    // apart.
    path = fs::temp_directory_path() /
           ("strkit_lint_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left the folder behind, and its files would mix with this
    // test's.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  // Runs on an early return from a failed ASSERT or a skip as well, so the files are not there to
  // look at afterwards.
  ~Workdir() { fs::remove_all(path); }
};

// A container of one record per group (record k is strings[k]) and a PO
// catalogue for it, each entry's translation as given ("" untranslated).
struct Entry {
  // raw holds the bytes that go into the container. source and translation are UTF-8 and go
  // between the PO quotes as they stand, so the caller writes their escapes: a line feed is "\n"
  // in raw but "\\n" in the other two.
  std::string raw, source, translation;
  // The text of a PO flag line, such as "fuzzy"; when empty, no such line is written.
  std::string flags = {};
};

// An untranslated entry whose source has every ASCII letter, put last in a
// catalogue so that letters of a translation are not new to the run.
const Entry alphabet = {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", ""};

// Writes the container as name and its catalogue as name.po in the same folder. entries is taken
// by value because the alphabet entry is added to it, so four entries given make five records, and
// four of them translated come out as 80.0%.
void write_pair(const fs::path& dir, const std::string& name, std::vector<Entry> entries,
                const std::string& language = "fr") {
  entries.push_back(alphabet);
  build::Container c;
  // One group per entry, in order, which is what makes entry k the record that the key record:k
  // names.
  for (const Entry& e : entries) c.add_group({e.raw});
  write_file(dir / name, build::serialize(c));
  // The PO header, an entry with an empty msgid. Its Language line is where the translation's
  // language comes from when no --language is given.
  std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Language: " + language +
                   "\\n\"\n";
  for (std::size_t k = 0; k < entries.size(); ++k) {
    po += "\n";
    if (!entries[k].flags.empty()) po += "#, " + entries[k].flags + "\n";
    po += "msgctxt \"record:" + std::to_string(k) + "\"\nmsgid \"" + entries[k].source + "\"\nmsgstr \"" +
          entries[k].translation + "\"\n";
  }
  write_file(dir / (name + ".po"), po);
}

// Macros rather than constants so that they join neighbouring literals. The break between literals
// also ends the hex escape: in a single literal, \xA6 followed by 01 would be read as one longer
// number.
#define OPEN "\xE2\x9F\xA6"
#define CLOSE "\xE2\x9F\xA7"

// The three ways a translation breaks the engine's codes: a dropped code,
// an added one, a lost line feed; and a sound entry that keeps its code.
const std::vector<Entry> code_cases = {
    {"\x01Hello world", OPEN "01" CLOSE "Hello world", "Bonjour"},
    {"Hello world", "Hello world", OPEN "02" CLOSE "Bonjour"},
    {"Hello\nworld", "Hello\\nworld", "Salut monde"},
    {"Fine \x01 here", "Fine " OPEN "01" CLOSE " here", "Bien " OPEN "01" CLOSE " ici"},
};

// The whole report is compared, so the order of findings, their wording and the totals are all
// fixed here. The fourth entry moves its code along with the text and must bring no line. The lost
// line feed is a warning, so the totals show two errors and one warning.
TEST(StrkitLint, CodeCasesOneFindingEachAtTheirKey) {
  Workdir w;
  write_pair(w.path, "g.bin", code_cases);
  const RunResult r = strkit({"lint", "g.bin", "g.bin.po"}, w.path);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "g.bin.po:record:0: codes (error): the translation drops \"" OPEN "01" CLOSE
            "\": control codes and format directives must stay as in the source\n"
            "g.bin.po:record:1: codes (error): the translation adds \"" OPEN "02" CLOSE
            "\": control codes and format directives must stay as in the source\n"
            "g.bin.po:record:2: codes (warning): 0 line feeds, its source has 1\n"
            "g.bin.po: 4 translated, 0 fuzzy, 1 untranslated (80.0% translated)\n"
            "lint: 2 errors, 1 warning, 0 notes\n");
}

// Both translations measure 10 cells: ten ASCII letters of one cell, and five full-width letters
// of two. A limit of 9 is therefore passed by exactly one cell, and a limit of 10 is just met.
TEST(StrkitLint, ColumnsFlagTheLongLineAndPassAtTheLimit) {
  Workdir w;
  write_pair(w.path, "g.bin",
             {{"0123456789abcdefghij", "0123456789abcdefghij", "ABCDEFGHIJ"},
              {"0123456789klmnopqrst", "0123456789klmnopqrst", "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xEF\xBC\xA4\xEF\xBC\xA5"}});
  const RunResult nine = strkit({"lint", "--columns", "9", "g.bin", "g.bin.po"}, w.path);
  EXPECT_EQ(nine.status, 1) << nine.err;
  EXPECT_EQ(nine.out,
            "g.bin.po:record:0: cells (error): line 1: 10 cells, at most 9\n"
            "g.bin.po:record:1: cells (error): line 1: 10 cells, at most 9\n"
            "g.bin.po:record:1: characters (note): '\xEF\xBC\xA1' U+FF21, '\xEF\xBC\xA2' U+FF22, '\xEF\xBC\xA3' U+FF23, "
            "'\xEF\xBC\xA4' U+FF24, '\xEF\xBC\xA5' U+FF25 occur in no source text: the game's font may lack them\n"
            "g.bin.po: 2 translated, 0 fuzzy, 1 untranslated (66.7% translated)\n"
            "lint: 2 errors, 0 warnings, 1 note\n");  const RunResult ten = strkit({"lint", "--columns", "10", "g.bin", "g.bin.po"}, w.path);
  // The note about full-width letters has no part in the exit status: with no errors left it is 0.
  EXPECT_EQ(ten.status, 0) << ten.err;
  EXPECT_EQ(ten.out.find("cells"), std::string::npos) << ten.out;
  // Two lines where one is allowed.
  const RunResult lines = strkit({"lint", "--columns", "10:1", "g.bin", "g.bin.po"}, w.path);
  // Each translation is a single line of 10 cells, so it is within both the width and the line
  // count.
  EXPECT_EQ(lines.status, 0) << lines.out;
}

// The first translation needs 14 bytes where four two-byte kana left 8. The third is "Go " and one
// kana, 3 + 2 = 5 bytes, so it fits and is reported only for its characters and language. The
// fuzzy entry's "bad" brings no finding but is counted: 3 translated, 1 fuzzy and 2 untranslated
// with the alphabet entry make 6, of which 3 is 50.0%.
TEST(StrkitLint, FitCharactersLeftoversAndProgress) {
  Workdir w;
  // hajimeru (8 bytes), and entries untranslated, fuzzy and stale.
  write_pair(w.path, "g.bin",
             {{"\x82\xCD\x82\xB6\x82\xDF\x82\xE9", "\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x82\x8B", "Start the game"},
              {"abcdefgh", "abcdefgh", "caf\xC3\xA9"},
              {"hgfedcba", "hgfedcba", "Go \xE3\x81\xAF"},
              {"abcdefgh", "abcdefgh", ""},
              {"abcdefgh", "abcdefgh", "bad", "fuzzy"}});
  // Every ASCII letter but 'S' and 'm', which are the two the first translation is reported for.
  // The space is listed too, or it would be reported as well.
  write_file(w.path / "chars.txt", "abcdefgh Gotr\nijklnopqsuvwxyzABCDEFGHIJKLMNOPQRTUVWXYZ\n");
  const RunResult r = strkit({"lint", "--charset", "chars.txt", "g.bin", "g.bin.po"}, w.path);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "g.bin.po:record:0: fit (error): at 0x00000000: needs 14 bytes, has 8 (--grow would append it)\n"
            "g.bin.po:record:0: characters (error): not in the character list: 'S' U+0053 (column 1), 'm' U+006D "
            "(column 13)\n"
            "g.bin.po:record:1: fit (error): at 0x00000008: column 4: U+00E9 has no code page 932 form\n"
            "g.bin.po:record:1: characters (error): not in the character list: '\xC3\xA9' U+00E9 (column 4)\n"
            "g.bin.po:record:2: characters (error): not in the character list: '\xE3\x81\xAF' U+306F (column 4)\n"
            "g.bin.po:record:2: leftover (warning): kana or kanji in a translation into 'fr': '\xE3\x81\xAF' from "
            "column 4\n"
            "g.bin.po: 3 translated, 1 fuzzy, 2 untranslated (50.0% translated)\n"
            "lint: 5 errors, 1 warning, 0 notes\n");
  // --grow appends what does not fit; Japanese is no leftover in Japanese.
  const RunResult grown = strkit({"lint", "--grow", "--language", "ja", "g.bin", "g.bin.po"}, w.path);
  // Only these two findings must go. The run still has others, such as the character that code
  // page 932 lacks, so its status is not checked.
  EXPECT_EQ(grown.out.find("needs 14"), std::string::npos) << grown.out;
  EXPECT_EQ(grown.out.find("leftover"), std::string::npos) << grown.out;
}

TEST(StrkitLint, ConsistencyAcrossCataloguesNamesEveryKey) {
  Workdir w;
  // Records 0 and 2 share a source but not a translation; records 1 and 3 share a translation but
  // not a source. Each pair makes one finding, whose detail names both places.
  write_pair(w.path, "g.bin",
             {{"Yes?!", "Yes?!", "Oui"}, {"No...", "No...", "Non"}, {"Yes?!", "Yes?!", "Ouais"}, {"Nope.", "Nope.", "Non"}});
  const RunResult r = strkit({"lint", "--format", "jsonl", "g.bin", "g.bin.po"}, w.path);
  // Notes alone do not fail the run.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"type\":\"finding\",\"file\":\"g.bin.po\",\"key\":\"record:0\",\"class\":\"consistency\","
                       "\"severity\":\"note\",\"detail\":\"the source \\\"Yes?!\\\" is translated 2 ways: \\\"Oui\\\" at "
                       "g.bin.po:record:0; \\\"Ouais\\\" at g.bin.po:record:2\"}\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"detail\":\"the translation \\\"Non\\\" is given to 2 sources: \\\"No...\\\" at "
                       "g.bin.po:record:1; \\\"Nope.\\\" at g.bin.po:record:3\"}\n"),
            std::string::npos)
      << r.out;
  // The text searched for stops before the number of notes, which this test leaves open.
  EXPECT_NE(r.out.find("{\"type\":\"summary\",\"translated\":4,\"fuzzy\":0,\"untranslated\":1,\"errors\":0,"
                       "\"warnings\":0,\"notes\":"),
            std::string::npos)
      << r.out;
}

TEST(StrkitLint, ExitStatuses) {
  Workdir w;
  // Loses its line feed and nothing else: "Salut monde" is 11 bytes, as long as its source, so no
  // fit error joins the warning.
  write_pair(w.path, "g.bin", {{"Hello\nworld", "Hello\\nworld", "Salut monde"}});
  write_pair(w.path, "ok.bin", {{"Hello", "Hello", "Salut"}});
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // 0 means that nothing failed the run, 1 that findings did, and 2 that the command could not do
  // its work: a bad option value, options that do not go together, or a file that is missing.
  for (const Case& c : std::vector<Case>{
           {{"lint", "ok.bin", "ok.bin.po"}, 0},
           {{"lint", "g.bin", "g.bin.po"}, 0},                // a warning alone
           {{"lint", "--strict", "g.bin", "g.bin.po"}, 1},    // a warning under --strict
           {{"lint", "--columns", "0", "g.bin", "g.bin.po"}, 2},
           {{"lint", "--columns", "4:x", "g.bin", "g.bin.po"}, 2},
           {{"lint", "--width", "40", "g.bin", "g.bin.po"}, 2},  // no font to measure with
           {{"lint", "--size", "24", "g.bin", "g.bin.po"}, 2},   // a size of no font
           {{"lint", "g.bin"}, 2},
           {{"lint", "g.bin", "missing.po"}, 2},
           {{"lint", "missing.bin", "g.bin.po"}, 2},
           {{"lint", "--format", "xml", "g.bin", "g.bin.po"}, 2},
       }) {
    const RunResult r = strkit(c.args, w.path);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args.back() << "\n" << r.out << r.err;
  }
}

TEST(StrkitLint, ADamagedContainerOrCatalogueIsReported) {
  Workdir w;
  write_pair(w.path, "g.bin", {{"Hello", "Hello", "Salut"}, {"World", "World", "Monde"}});
  std::string bytes = read_file(w.path / "g.bin");
  // Three bytes off the end damage the container while its catalogue stays whole.
  write_file(w.path / "cut.bin", bytes.substr(0, bytes.size() - 3));
  const RunResult cut = strkit({"lint", "cut.bin", "g.bin.po"}, w.path);
  // Damage to the container is a finding in the report, so the status is 1; a catalogue that
  // cannot be parsed, further down, gives 2.
  EXPECT_EQ(cut.status, 1) << cut.err;
  // Looks in the first line alone and wants the match at position 0, so the damage has to be
  // reported before anything else.
  EXPECT_EQ(cut.out.substr(0, cut.out.find('\n') + 1).find("g.bin.po: fit (error): the container is damaged: "), 0u)
      << cut.out;
  // record:2 is the alphabet entry that write_pair put last, the record that the cut reaches.
  EXPECT_NE(cut.out.find("g.bin.po:record:2: fit (error): no such listed record in the container"), std::string::npos)
      << cut.out;
  // The msgid has no closing quote.
  write_file(w.path / "bad.po", "msgctxt \"record:0\"\nmsgid \"Hello\nmsgstr \"\"\n");
  const RunResult bad = strkit({"lint", "g.bin", "bad.po"}, w.path);
  EXPECT_EQ(bad.status, 2);
  // rfind from position 0 can only match at the start, so this checks how the message begins. The
  // line number itself is left open.
  EXPECT_EQ(bad.err.rfind("strkit: bad.po: line ", 0), 0u) << bad.err;
  // The totals are printed even though the only catalogue could not be read.
  EXPECT_NE(bad.out.find("lint: 0 errors"), std::string::npos) << bad.out;
  // Ends after the colon, where a value has to follow.
  write_file(w.path / "bad.jsonl", "{\"record\": 0, \"text\": \"Hello\", \"translation\": \n");
  EXPECT_EQ(strkit({"lint", "g.bin", "bad.jsonl"}, w.path).status, 2);
}

TEST(StrkitLint, JUnitReportIsWellFormed) {
  Workdir w;
  write_pair(w.path, "g.bin", code_cases);
  // Text that XML must escape or cannot carry: markup, a control code.
  write_pair(w.path, "x.bin", {{"<a & \"b\">", "<a & \\\"b\\\">", "<b & 'c'>"}, {"tab", "tab", "\\001tab"}});
  // Two catalogues against one container; the second was written for x.bin.
  const RunResult r = strkit({"lint", "--format", "junit", "g.bin", "g.bin.po", "x.bin.po"}, w.path);
  // x.bin.po belongs to another container: its sources are not this one's.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("x.bin.po:record:0: fit (error): the source text is no longer the container's"), std::string::npos)
      << r.out;
  const RunResult g = strkit({"lint", "--format", "junit", "g.bin", "g.bin.po"}, w.path);
  EXPECT_EQ(g.status, 1) << g.err;
  // Each entry is a test, the untranslated alphabet too, which makes 5. The 2 failures are the two
  // errors; the lost line feed is only a warning and is not counted as one.
  EXPECT_EQ(g.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"strkit lint\" tests=\"5\" "
                        "failures=\"2\">\n",
                        0),
            0u)
      << g.out;
  // The markup and the control code, this time against their own container, so that they reach the
  // report that xmllint reads below.
  const RunResult x = strkit({"lint", "--format", "junit", "x.bin", "x.bin.po"}, w.path);
  write_file(w.path / "g.xml", g.out);
  write_file(w.path / "x.xml", x.out);
  // The shell returns a nonzero status when it cannot find the program. Only the parsing below is
  // skipped; the checks above have already been made.
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
  for (const char* file : {"g.xml", "x.xml"}) {
    // The path is given in full because xmllint runs in the test program's own directory, not in
    // the Workdir.
    const std::string command = "xmllint --noout " + (w.path / file).string();
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(w.path / file);
  }
}

// Folders: each container with the catalogue export gives it, below the
// same place in the catalogues' folder.
TEST(StrkitLintFolders, ContainersAndCataloguesPairedByPlace) {
  Workdir w;
  fs::create_directories(w.path / "game" / "sub");
  fs::create_directories(w.path / "tr" / "sub");
  write_pair(w.path / "game", "a.bin", {{"Hello", "Hello", "Salut"}});
  write_pair(w.path / "game" / "sub", "b.bin", {{"\x01Hi there", OPEN "01" CLOSE "Hi there", "Salut"}});
  write_pair(w.path / "game", "c.bin", {{"Hello", "Hello", ""}});
  // write_pair puts a catalogue beside its container, so the catalogues are moved to the same
  // relative place under tr.
  fs::rename(w.path / "game" / "a.bin.po", w.path / "tr" / "a.bin.po");
  fs::rename(w.path / "game" / "sub" / "b.bin.po", w.path / "tr" / "sub" / "b.bin.po");
  // Leaves one container without a catalogue; the next line adds a catalogue without a container.
  fs::remove(w.path / "game" / "c.bin.po");
  write_file(w.path / "tr" / "gone.bin.po", "");
  const RunResult r = strkit({"lint", "game", "tr"}, w.path);
  EXPECT_EQ(r.status, 1) << r.err;
  // Built through fs::path so that the separators are the platform's, as in the report.
  const std::string b = (fs::path("tr") / "sub" / "b.bin.po").string();
  EXPECT_NE(r.out.find(b + ":record:0: codes (error): the translation drops"), std::string::npos) << r.out;
  // Two pairs were checked, each with one translated entry and the alphabet entry: 2 of 4. The
  // container without a catalogue adds nothing to the totals.
  EXPECT_NE(r.out.find("total: 2 translated, 0 fuzzy, 2 untranslated (50.0% translated)\n"), std::string::npos)
      << r.out;
  // Files without a partner are named on the error stream, apart from the report.
  EXPECT_NE(r.err.find("c.bin: no translation file for it\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("gone.bin.po: no container for it\n"), std::string::npos) << r.err;
}

// A font's advances: in a proportional face 'i' is narrower than 'W'; in a
// fixed-pitch one they measure the same.
TEST(StrkitLintFont, WidthsByTheFont) {
  const fs::path fonts = "/usr/share/fonts/opentype/ipafont-gothic";
  if (!fs::exists(fonts / "ipagp.ttf") || !fs::exists(fonts / "ipag.ttf")) GTEST_SKIP() << "no IPA Gothic fonts";
  Workdir w;
  write_pair(w.path, "g.bin", {{"0123456789", "0123456789", "iiii"}, {"0123456789", "0123456789", "WWWW"}});
  // At 24 px, four 'i' of the proportional face take well under 40 px, four 'W' more.
  const RunResult p = strkit({"lint", "--font", (fonts / "ipagp.ttf").string(), "--size", "24", "--width", "40",
                              "g.bin", "g.bin.po"},
                             w.path);
  EXPECT_EQ(p.status, 1) << p.err;
  // "iiii" must bring no width finding, so the status of 1 is owed to "WWWW".
  EXPECT_EQ(p.out.find("record:0: width"), std::string::npos) << p.out;
  // The text stops before the measured width, which depends on the font's own advance for 'W'.
  EXPECT_NE(p.out.find("g.bin.po:record:1: width (error): line 1: "), std::string::npos) << p.out;
  // The fixed-pitch face: both 48 px (half an em each), both over 40.
  const RunResult f = strkit({"lint", "--font", (fonts / "ipag.ttf").string(), "--size", "24", "--width", "40",
                              "g.bin", "g.bin.po"},
                             w.path);
  EXPECT_NE(f.out.find("g.bin.po:record:0: width (error): line 1: 48.0 px, at most 40.0\n"), std::string::npos)
      << f.out;
  EXPECT_NE(f.out.find("g.bin.po:record:1: width (error): line 1: 48.0 px, at most 40.0\n"), std::string::npos)
      << f.out;
}

}  // namespace
}  // namespace strdump::testing
