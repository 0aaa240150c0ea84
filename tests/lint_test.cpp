// The lint over catalogues as values: each class found at its key, and
// nothing where the translation is sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container_builder.h"
#include "strdump/lint.h"
#include "strdump/text.h"

namespace strdump {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A container of one record per group, so that record k is strings[k].
Bytes container_of(const std::vector<std::string>& strings) {
  build::Container c;
  for (const std::string& s : strings) c.add_group({s});
  return build::serialize(c);
}

// The length is passed along with the pointer, so a zero byte inside `raw` would not end the text.
// Control bytes come out in the notation the catalogue sources use, such as 01 between the
// brackets U+27E6 and U+27E7.
std::string source_of(const std::string& raw) {
  return to_notation({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
}

// The full container bytes are kept beside the lint input, so that a test can cut shortened copies
// from them while the entries stay as they were.
struct Made {
  Bytes container;
  LintFile file;
};

// Entries for `strings`, translated by `translations` (the same count).
Made made(const std::vector<std::string>& strings, const std::vector<std::string>& translations,
          std::string language = "fr") {
  Made m;
  m.container = container_of(strings);
  m.file.file = "t.po";
  m.file.language = std::move(language);
  for (std::size_t k = 0; k < strings.size(); ++k) {
    // Key and record number both come from k, which holds because container_of puts string k in
    // record k. The loop runs over `strings`, so a shorter `translations` would be read past its
    // end.
    m.file.entries.push_back(LintEntry{"record:" + std::to_string(k), static_cast<std::uint32_t>(k),
                                       source_of(strings[k]), translations[k]});
  }
  m.file.container = m.container;
  return m;
}

// One line per finding, in the order given, so comparisons also pin the order. File and entry
// number are left out; tests that depend on those check them separately.
std::string summary_of(const std::vector<LintFinding>& findings) {
  std::string out;
  for (const LintFinding& f : findings) {
    out += f.key + " " + std::string(lint_class_name(f.kind)) + " " + std::string(lint_severity_name(f.severity)) +
           ": " + f.detail + "\n";
  }
  return out;
}

TEST(Lint, CodesDroppedAddedAndLineFeedsEachOnceAtTheirKey) {
  // The fourth pair keeps its 01 code and gives no finding. The bracket literals are split before
  // their digits because a \x escape takes every hex digit that follows: "\xA6" "02" in one piece
  // would be a single, too large escape.
  Made m = made({"\x01Hello world", "Hello world", "Hello\nworld", "Fine \x01 here"},
                {"Bonjour", "\xE2\x9F\xA6" "02\xE2\x9F\xA7" "Bonjour", "Salut monde", "Bien \xE2\x9F\xA6" "01\xE2\x9F\xA7"});
  const LintFileReport r = lint_file(m.file, LintOptions{});
  EXPECT_EQ(summary_of(r.findings),
            "record:0 codes error: the translation drops \"\xE2\x9F\xA6" "01\xE2\x9F\xA7\": control codes and format "
            "directives must stay as in the source\n"
            "record:1 codes error: the translation adds \"\xE2\x9F\xA6" "02\xE2\x9F\xA7\": control codes and format "
            "directives must stay as in the source\n"
            "record:2 codes warning: 0 line feeds, its source has 1\n");
}

TEST(Lint, PrintfDirectivesCountOnlyInCFormat) {
  // Both translations lose %d in the same way, so the c_format flag alone decides which of them is
  // reported.
  Made m = made({"%d points", "%d points"}, {"points", "points"});
  m.file.entries[0].c_format = true;
  m.file.entries[1].c_format = false;
  const LintFileReport r = lint_file(m.file, LintOptions{});
  ASSERT_EQ(r.findings.size(), 1u) << summary_of(r.findings);
  EXPECT_EQ(r.findings[0].key, "record:0");
  EXPECT_NE(r.findings[0].detail.find("drops \"%d\""), std::string::npos);
}

TEST(Lint, FitIsApplysRuleForEveryEntry) {
  // hajimeru: 8 bytes. A longer text, one that does not encode, a stale
  // source, an unknown record, and one that fits.
  // The stale one's codes are not judged against bytes it was not made from.
  Made m = made({"\x82\xCD\x82\xB6\x82\xDF\x82\xE9", "abcdefgh", "\x01xyz", "Start!"},
                {"Continue the game", "caf\xC3\xA9", "new", "Go"});
  m.file.entries[2].source = "old text";
  // The container holds records 0 to 3, so number 9 names none of them. The next entry has no
  // number at all and a key that is not of the record form, which gives a different message.
  m.file.entries.push_back(LintEntry{"record:9", 9u, "ghost", "boo"});
  m.file.entries.push_back(LintEntry{"title", std::nullopt, "x", "y"});
  const LintFileReport r = lint_file(m.file, LintOptions{});
  // "Continue the game" takes 17 bytes where the record has 8. Record 1 starts at offset 8, right
  // after those bytes, and its é is the fourth character, hence column 4. "Go" fits in the 6 bytes
  // of "Start!" and is not listed.
  EXPECT_EQ(summary_of(r.findings),
            "record:0 fit error: at 0x00000000: needs 17 bytes, has 8 (--grow would append it)\n"
            "record:1 fit error: at 0x00000008: column 4: U+00E9 has no code page 932 form\n"
            "record:2 fit error: the source text is no longer the container's; run strkit update first\n"
            "record:9 fit error: no such listed record in the container; run strkit update first\n"
            "title fit error: 'title' is not a record key\n");
  // With grow set, a text longer than its record is no longer a finding. Just that message is
  // checked here, not the rest of the list.
  LintOptions grow;
  grow.grow = true;
  const LintFileReport g = lint_file(m.file, grow);
  EXPECT_EQ(summary_of(g.findings).find("needs 17"), std::string::npos) << summary_of(g.findings);
}

TEST(Lint, CellsAndLinesByTheLimit) {
  // Sources of 20 bytes leave room for each translation, so no fit errors mix in. The second
  // translation is five full-width letters at two cells each, which makes 10 cells, the same as
  // the ten ASCII letters of the first.
  Made m = made({"0123456789abcdefghij", "0123456789abcdefghij", "0123456789abcdefghij"},
                {"ABCDEFGHIJ", "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xEF\xBC\xA4\xEF\xBC\xA5", "a\nb\nc"});
  LintOptions options;
  options.columns = 9;
  options.column_lines = 2;
  EXPECT_EQ(summary_of(lint_file(m.file, options).findings),
            "record:0 cells error: line 1: 10 cells, at most 9\n"
            "record:1 cells error: line 1: 10 cells, at most 9\n"
            "record:2 codes warning: 2 line feeds, its source has 0\n"
            "record:2 cells error: 3 lines, at most 2\n");
  // Limits are inclusive: 10 cells pass at 10, and 3 lines pass at 3. The line feed warning stays,
  // since it compares with the source and not with the limits.
  options.columns = 10;
  options.column_lines = 3;
  EXPECT_EQ(summary_of(lint_file(m.file, options).findings), "record:2 codes warning: 2 line feeds, its source has 0\n");
}

TEST(Lint, WidthByTheAdvanceGiven) {
  Made m = made({"0123456789", "0123456789"}, {"iiii", "WWWW"});
  LintOptions options;
  // "iiii" measures 4 * 3 = 12 and stays under 20; "WWWW" measures 4 * 10 = 40 and does not.
  options.advance = [](char32_t c) { return c == U'W' ? 10.0 : 3.0; };
  options.width = 20;
  EXPECT_EQ(summary_of(lint_file(m.file, options).findings), "record:1 width error: line 1: 40.0 px, at most 20.0\n");
}

TEST(Lint, CharactersOutsideTheListAreErrorsAndNewOnesNotes) {
  Made m = made({"abc", "abd", "abe"}, {"abZ", "Zq", "ab"});
  LintOptions list;
  list.charset = [](char32_t c) { return c == U'a' || c == U'b'; };
  // With a list, the check belongs to lint_file and repeats per entry: Z is reported in both
  // entries that use it.
  EXPECT_EQ(summary_of(lint_file(m.file, list).findings),
            "record:0 characters error: not in the character list: 'Z' U+005A (column 3)\n"
            "record:1 characters error: not in the character list: 'Z' U+005A (column 1), 'q' U+0071 (column 2)\n");
  // With a list given, the run adds no notes about new characters, and these entries hold no
  // inconsistency either, so nothing is left to report.
  EXPECT_TRUE(lint_run(std::span<const LintFile>(&m.file, 1), list).empty());
  // Without a list: each character no source has, once, where it first appears.
  const std::vector<LintFinding> run = lint_run(std::span<const LintFile>(&m.file, 1), LintOptions{});
  EXPECT_EQ(summary_of(run),
            "record:0 characters note: 'Z' U+005A (2 entries) occurs in no source text: the game's font may lack it\n"
            "record:1 characters note: 'q' U+0071 occurs in no source text: the game's font may lack it\n");
}

TEST(Lint, ConsistencyAcrossFilesNamesEveryKey) {
  Made a = made({"Yes", "No", "Maybe"}, {"Oui", "Non", "Non"});
  // The empty translation of "No" does not count as a second way, so "No" gets no finding of its
  // own beside "Non".
  Made b = made({"Yes", "No"}, {"Ouais", ""});
  b.file.file = "u.po";
  Made c = made({"Yes"}, {"Oui"});
  c.file.file = "v.po";
  const std::vector<LintFile> files = {a.file, b.file, c.file};
  std::vector<LintFinding> consistency;
  // Filtered by class because the run also notes new characters here, such as the O of "Oui",
  // which no source contains.
  for (const LintFinding& f : lint_run(files, LintOptions{})) {
    if (f.kind == LintClass::consistency) consistency.push_back(f);
  }
  // Each way with every place that gives it, the ways in the order they first appear.
  EXPECT_EQ(summary_of(consistency),
            "record:0 consistency note: the source \"Yes\" is translated 2 ways: \"Oui\" at t.po:record:0, "
            "v.po:record:0; \"Ouais\" at u.po:record:0\n"
            "record:1 consistency note: the translation \"Non\" is given to 2 sources: \"No\" at t.po:record:1; "
            "\"Maybe\" at t.po:record:2\n");
  // Each at the entry where its group first appears, counted from 1.
  ASSERT_EQ(consistency.size(), 2u);
  // summary_of leaves out file and entry, so they are checked here: record:0 is entry 1 and
  // record:1 is entry 2.
  EXPECT_EQ(consistency[0].file, "t.po");
  EXPECT_EQ(consistency[0].entry, 1u);
  EXPECT_EQ(consistency[1].entry, 2u);
}

// Cut by hashes, the run's checks find what lint_run finds, each finding
// in exactly one shard, however many shards.
TEST(Lint, RunPartsInShardsMakeUpTheRun) {
  std::vector<std::string> sources, first, second;
  for (int k = 0; k < 40; ++k) {
    sources.push_back("Line " + std::to_string(k));
    first.push_back("Ligne " + std::to_string(k % 7));  // translations shared by several sources
    // `first.back()` is the value pushed just above for the same k, so the order of the two lines
    // matters. Source 3 gets "Ligne 3" and "Autre 3", source 4 gets "Ligne 4" twice; the 14
    // multiples of 3 below 40 are translated two ways.
    second.push_back(k % 3 == 0 ? "Autre " + std::to_string(k) : first.back());  // sources translated two ways
  }
  Made a = made(sources, first);
  Made b = made(sources, second);
  b.file.file = "u.po";
  const std::vector<LintFile> files = {a.file, b.file};
  // One digest per file, in the same order as `files`.
  const std::vector<LintDigest> digests = {lint_digest(a.file), lint_digest(b.file)};
  const std::vector<LintFinding> whole = lint_run(files, digests, LintOptions{});
  // Both files use the keys record:0 to record:39, so the file name is needed to tell their
  // findings apart.
  const auto line = [](const LintFinding& f) { return f.file + ":" + summary_of({f}); };
  std::vector<std::string> expected;
  for (const LintFinding& f : whole) expected.push_back(line(f));
  // Guards against an empty comparison: were nothing found, the shard results would match
  // trivially.
  ASSERT_GT(expected.size(), 10u);
  std::sort(expected.begin(), expected.end());
  for (const std::size_t shards : {1u, 2u, 3u, 16u}) {
    std::vector<std::string> got;
    for (const LintRunPart part :
         {LintRunPart::characters, LintRunPart::source_consistency, LintRunPart::translation_consistency}) {
      for (std::size_t shard = 0; shard < shards; ++shard) {
        for (const LintFinding& f : lint_run_part(part, files, digests, LintOptions{}, shard, shards)) {
          got.push_back(line(f));
        }
      }
    }
    // Shards deliver findings in another order than the whole run, so both lists are sorted.
    // Duplicates are kept, so a finding reported by two shards makes the lists differ.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << shards << " shards";
  }
}

TEST(Lint, LeftoverKanaOrKanjiByLanguage) {
  for (const auto& [language, found] : std::vector<std::pair<std::string, bool>>{
           {"fr", true}, {"pt_BR", true}, {"ja", false}, {"zh_TW", false}, {"", false}}) {
    // The source is 16 bytes and the translation needs 10 (six ASCII, two kana of two bytes), so
    // no fit error appears. "Start " fills columns 1 to 6, which puts the first kana at column 7.
    Made m = made({"\x82\xCD\x82\xB6\x82\xDF\x82\xE9\x82\xCD\x82\xB6\x82\xDF\x82\xE9"},
                  {"Start \xE3\x81\xAF\xE3\x81\x98"}, language);
    const LintFileReport r = lint_file(m.file, LintOptions{});
    EXPECT_EQ(summary_of(r.findings),
              found ? "record:0 leftover warning: kana or kanji in a translation into '" + language +
                          "': '\xE3\x81\xAF\xE3\x81\x98' from column 7\n"
                    : "")
        << language;
  }
}

TEST(Lint, ProgressAndADamagedContainer) {
  Made m = made({"one", "two", "three"}, {"un", "", "trois"});
  // A fuzzy entry is counted as fuzzy and not as translated, though it has a text: one entry falls
  // under each of the three counts.
  m.file.entries[2].fuzzy = true;
  LintFileReport r = lint_file(m.file, LintOptions{});
  EXPECT_EQ(r.progress.translated, 1u);
  EXPECT_EQ(r.progress.fuzzy, 1u);
  EXPECT_EQ(r.progress.untranslated, 1u);
  EXPECT_TRUE(r.findings.empty()) << summary_of(r.findings);
  // Cut in its record table: what can be read is still checked.
  for (const std::size_t keep : {std::size_t{0}, std::size_t{10}, std::size_t{40}, m.container.size() - 2}) {
    // The cuts range from an empty container to one that lacks just its last two bytes.
    const Bytes cut(m.container.begin(), m.container.begin() + static_cast<std::ptrdiff_t>(keep));
    m.file.container = cut;
    r = lint_file(m.file, LintOptions{});
    EXPECT_TRUE(r.container_damaged) << keep;
    // Must stop the test when it fails, since the lines below index the first finding.
    ASSERT_FALSE(r.findings.empty()) << keep;
    // Damage concerns the whole file, so its finding comes first, with an empty key and entry 0;
    // real entries count from 1.
    EXPECT_EQ(r.findings[0].key, "");
    EXPECT_EQ(r.findings[0].entry, 0u);
    EXPECT_NE(r.findings[0].detail.find("the container is damaged"), std::string::npos) << r.findings[0].detail;
  }
}

}  // namespace
}  // namespace strdump
