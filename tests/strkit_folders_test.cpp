// strkit over whole games: apply, diff and update given folders, and the
// pairing of each container with its catalogue that they stand on.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "pairing.h"
#include "strkit_support.h"
#include "test_support.h"
#include "translations.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// portable_path writes names with '/' on every system; from_portable takes names with either slash
// and refuses those that could lead out of the folder they are joined to.
TEST(StrkitPairing, PortablePathsUseSlashesAndReadEither) {
  EXPECT_EQ(strkit::portable_path(fs::path("wj") / "lin" / "battle.bin"), "wj/lin/battle.bin");
  EXPECT_EQ(strkit::portable_path(fs::path("a.bin")), "a.bin");
  struct Case {
    std::string_view text;
    std::optional<std::string> parts;
  };
  // "./" and doubled slashes drop out. Refused are the empty name, one starting with either slash,
  // one whose ".." climbs above its start, and one with a drive letter.
  for (const Case& c : std::vector<Case>{{"wj/lin/battle.bin", "wj/lin/battle.bin"},
                                         {"wj\\lin\\battle.bin", "wj/lin/battle.bin"},
                                         {"wj/lin\\battle.bin", "wj/lin/battle.bin"},
                                         {"./a//b.bin", "a/b.bin"},
                                         {"", std::nullopt},
                                         {"/etc/passwd", std::nullopt},
                                         {"\\x.bin", std::nullopt},
                                         {"a/../../x.bin", std::nullopt},
                                         {"c:x.bin", std::nullopt}}) {
    const auto path = strkit::from_portable(c.text);
    // The path goes back through portable_path, so the expected text is the same on every system.
    // A refused name is compared as nullopt.
    EXPECT_EQ(path ? std::optional(strkit::portable_path(*path)) : std::nullopt, c.parts) << c.text;
  }
}

// A catalogue belongs to a container when its path below the folder is the container's with a
// catalogue extension added. Missing, doubled and left-over catalogues are each set up once.
TEST(StrkitPairing, EachContainerWithTheCatalogueThatExportNamesForIt) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = build::serialize([] {
    build::Container c;
    c.add_group({"AB"sv});
    return c;
  }());
  fs::create_directories(dir / "game" / "wj" / "lin");
  fs::create_directories(dir / "cat" / "wj" / "lin");
  // All four hold the same bytes, so nothing but their names can tell them apart.
  for (const char* name : {"a.bin", "b.bin", "c.bin", "wj/lin/battle.bin"}) write_file(dir / "game" / name, bytes);
  write_file(dir / "cat" / "a.bin.po", "");
  write_file(dir / "cat" / "c.bin.po", "");
  // The upper-case extension must count as a catalogue too, or c.bin would have one catalogue and
  // no rivals.
  write_file(dir / "cat" / "c.bin.CSV", "");  // two for one container
  write_file(dir / "cat" / "wj" / "lin" / "battle.bin.jsonl", "");
  write_file(dir / "cat" / "gone.bin.po", "");  // its container is not there
  write_file(dir / "cat" / "notes.txt", "");    // no catalogue
  const strkit::Pairing p = strkit::pair_catalogues(dir / "game", dir / "cat");
  ASSERT_TRUE(p.error.empty()) << p.error;
  std::vector<std::string> got;
  for (const strkit::Paired& f : p.files) {
    // Each pair becomes "name catalogue rivals", with "-" where no catalogue was settled on.
    got.push_back(f.name + " " + (f.catalogue.empty() ? "-" : strkit::portable_path(f.catalogue.lexically_relative(dir.path()))) +
                  " " + std::to_string(f.rivals.size()));
  }
  // With two candidates neither is chosen: c.bin has no catalogue and lists both as rivals, while
  // b.bin has none of either.
  EXPECT_EQ(got, (std::vector<std::string>{"a.bin cat/a.bin.po 0", "b.bin - 0", "c.bin - 2",
                                           "wj/lin/battle.bin cat/wj/lin/battle.bin.jsonl 0"}));
  // The lone catalogue is listed by the container name it stands for, without ".po". notes.txt
  // appears nowhere.
  EXPECT_EQ(p.lone_names, std::vector<std::string>{"gone.bin"});
}


// Each string gets a group of its own and is numbered in the order given, so the second one is
// record:1 in the catalogues and reports.
std::vector<std::uint8_t> container_of(const std::vector<std::string_view>& strings) {
  build::Container c;
  for (const std::string_view s : strings) c.add_group({s});
  return build::serialize(c);
}

// All files under `dir`, relative with '/', sorted.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  // A folder that was never made counts as empty, where the iterator would throw.
  if (!fs::exists(dir)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) out.push_back(entry.path().lexically_relative(dir).generic_string());
  }
  // The iterator's order is unspecified, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Replaces the first occurrence only. When `from` is missing the test is marked failed and the
// text comes back unchanged, since replacing at npos would throw.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The catalogue at `path` with `source` translated as a translator would
// in its format (ASCII texts only: no quoting needed).
void translate(const fs::path& path, std::string_view source, std::string_view translation) {
  std::string text = read_file(path);
  const std::string ext = path.extension().string();
  const std::string s(source), t(translation);
  if (ext == ".po") {
    // msgid and the empty msgstr are matched together, so an entry that is already translated is
    // not found and the test fails.
    text = replace_once(text, "msgid \"" + s + "\"\nmsgstr \"\"", "msgid \"" + s + "\"\nmsgstr \"" + t + "\"");
  } else if (ext == ".jsonl") {
    const std::size_t line = text.find("\"text\":\"" + s + "\"");
    ASSERT_NE(line, std::string::npos) << s;
    // The search starts at the source text, so it finds that entry's own translation field. 17 is
    // the length of "translation":"" with its closing brace.
    const std::size_t end = text.find("\"translation\":\"\"}", line);
    text.replace(end, 17, "\"translation\":\"" + t + "\"}");
  } else {
    const std::size_t cell = text.find("," + s + ",");
    ASSERT_NE(cell, std::string::npos) << s;
    // The translation is the row's last cell and still empty, so the text goes in just before the
    // row's CR LF.
    text.insert(text.find("\r\n", cell), t);
  }
  write_file(path, text);
}

// game/a.bin, game/sub/deeper/b.bin and game/c.bin, and export's
// catalogues for them in cat/, c.bin's taken away.
void game_with_catalogues(const fs::path& d, const std::string& format = "po") {
  fs::create_directories(d / "game" / "sub" / "deeper");
  write_file(d / "game" / "a.bin", container_of({"Hello"sv, "Quit"sv}));
  write_file(d / "game" / "sub" / "deeper" / "b.bin", container_of({"Start the game"sv, "Options"sv}));
  write_file(d / "game" / "c.bin", container_of({"Credits"sv}));
  // export names each catalogue after its container's path, for example cat/sub/deeper/b.bin.po,
  // and apply later finds it by that name.
  const RunResult r = strkit({"export", "--format", format, "game", "-o", "cat"}, d);
  ASSERT_EQ(r.status, 0) << r.err;
  fs::remove(d / "cat" / ("c.bin." + format));
}

// The last line of `text`, without its line feed.
std::string last_line(std::string text) {
  // Only one line feed is taken off, so a text ending in an empty line gives an empty string.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t lf = text.rfind('\n');
  return lf == std::string::npos ? text : text.substr(lf + 1);
}

TEST(StrkitFolders, ApplyMakesAWholeTranslatedGameOrAPatch) {
  TempDir dir;
  game_with_catalogues(dir.path());
  // The catalogue names its container with '/' between folders on every system.
  EXPECT_NE(read_file(dir / "cat/sub/deeper/b.bin.po").find("\"Project-Id-Version: sub/deeper/b.bin\\n\""),
            std::string::npos);
  translate(dir / "cat/sub/deeper/b.bin.po", "Options", "Setup");
  const RunResult whole = strkit({"apply", "game", "cat", "-o", "out"}, dir.path());
  EXPECT_EQ(whole.status, 0) << whole.err;
  // Containers are reported in path order. a.bin has a catalogue, but nothing in it is translated,
  // so no record changes. Options, 7 bytes, becomes Setup, 5 bytes, at 0x0E = 14, right after the
  // 14 bytes of "Start the game".
  EXPECT_EQ(whole.out,
            "a.bin: 0 records changed (0 in place, 0 moved)\n"
            "c.bin: no catalogue; copied unchanged\n"
            "sub/deeper/b.bin: record:1: 7 -> 5 bytes, in place at 0x0000000E\n"
            "sub/deeper/b.bin: 1 record changed (1 in place, 0 moved)\n");
  // c.bin counts twice, among the unchanged and as the one without a catalogue; a.bin is the other
  // unchanged one.
  EXPECT_EQ(whole.err, "3 containers: 1 changed, 2 unchanged, 0 refused; 1 without a catalogue\n");
  EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"a.bin", "c.bin", "sub/deeper/b.bin"}));
  EXPECT_EQ(read_file(dir / "out/a.bin"), read_file(dir / "game/a.bin"));
  EXPECT_EQ(read_file(dir / "out/c.bin"), read_file(dir / "game/c.bin"));
  // The folder's container is what the single-file form makes of it.
  const RunResult one = strkit({"apply", "game/sub/deeper/b.bin", "cat/sub/deeper/b.bin.po", "-o", "one.bin"}, dir.path());
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(read_file(dir / "out/sub/deeper/b.bin"), read_file(dir / "one.bin"));
  // Without this check the equality above would also hold if both forms had merely copied the
  // container.
  EXPECT_NE(read_file(dir / "one.bin"), read_file(dir / "game/sub/deeper/b.bin"));

  // --changed-only leaves out a.bin, whose catalogue changes nothing, as well as c.bin, which has
  // none. The one container that remains must match the single-file result with -j 2 as well.
  const RunResult patch = strkit({"apply", "game", "cat", "-o", "patch", "--changed-only", "-j", "2"}, dir.path());
  EXPECT_EQ(patch.status, 0) << patch.err;
  EXPECT_EQ(tree(dir / "patch"), std::vector<std::string>{"sub/deeper/b.bin"});
  EXPECT_EQ(read_file(dir / "patch/sub/deeper/b.bin"), read_file(dir / "one.bin"));
  EXPECT_NE(patch.out.find("c.bin: no catalogue; not written\n"), std::string::npos) << patch.out;

  const RunResult dry = strkit({"apply", "game", "cat", "-o", "dry", "--dry-run"}, dir.path());
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_FALSE(fs::exists(dir / "dry"));
  // The dry run reports the same record lines as the real one, but marks each container's line and
  // does not even create the output folder.
  EXPECT_EQ(dry.out,
            "a.bin: 0 records changed (0 in place, 0 moved); dry run, nothing written\n"
            "c.bin: no catalogue; would be copied unchanged\n"
            "sub/deeper/b.bin: record:1: 7 -> 5 bytes, in place at 0x0000000E\n"
            "sub/deeper/b.bin: 1 record changed (1 in place, 0 moved); dry run, nothing written\n");
  EXPECT_EQ(dry.err, "3 containers: 1 changed, 2 unchanged, 0 refused; 1 without a catalogue; dry run, nothing written\n");
}

TEST(StrkitFolders, ARefusedContainerIsNotWrittenAndTheOthersAre) {
  TempDir dir;
  game_with_catalogues(dir.path(), "jsonl");
  // The new text has 22 bytes where Quit had 4.
  translate(dir / "cat/a.bin.jsonl", "Quit", "Leave the game at once");  // no room, no --grow
  translate(dir / "cat/sub/deeper/b.bin.jsonl", "Options", "Setup");
  const RunResult r = strkit({"apply", "game", "cat", "-o", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The refused a.bin is missing altogether; it is not copied unchanged, as the container without
  // a catalogue is.
  EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"c.bin", "sub/deeper/b.bin"}));
  EXPECT_EQ(r.out,
            "c.bin: no catalogue; copied unchanged\n"
            "sub/deeper/b.bin: record:1: 7 -> 5 bytes, in place at 0x0000000E\n"
            "sub/deeper/b.bin: 1 record changed (1 in place, 0 moved)\n");
  EXPECT_NE(r.err.find("a.bin: not written: 1 refusal\n"), std::string::npos) << r.err;
  // The refusals are printed before the summary, so only the last line is compared in full.
  EXPECT_EQ(last_line(r.err), "3 containers: 1 changed, 1 unchanged, 1 refused; 1 without a catalogue");

  // A catalogue whose container is not there: said, and the run fails.
  write_file(dir / "cat/gone.bin.jsonl", read_file(dir / "cat/sub/deeper/b.bin.jsonl"));
  // "Bye" fits in Quit's 4 bytes, so the lone catalogue is all that is left to make the run fail.
  write_file(dir / "cat/a.bin.jsonl",  // a translation that fits
             replace_once(read_file(dir / "cat/a.bin.jsonl"), "Leave the game at once", "Bye"));
  const RunResult lone = strkit({"apply", "game", "cat", "-o", "out2"}, dir.path());
  EXPECT_EQ(lone.status, 1);
  EXPECT_NE(lone.err.find("gone.bin.jsonl: no container "), std::string::npos) << lone.err;
  // a.bin and sub/deeper/b.bin are the two changed. The lone catalogue is counted apart from the
  // three containers, and all three are still written.
  EXPECT_EQ(last_line(lone.err),
            "3 containers: 2 changed, 1 unchanged, 0 refused; 1 without a catalogue; 1 catalogue without a container");
  EXPECT_EQ(tree(dir / "out2").size(), 3u);

  // Never into the game itself, nor below it.
  for (const char* out : {"game", "game/sub", "game/../game/new"}) {
    // Each of these folders exists or would be made inside the game, the last reached by way of
    // "..". The status is 1 for a refusal, not 2 for a usage error.
    const RunResult inside = strkit({"apply", "game", "cat", "-o", out}, dir.path());
    EXPECT_EQ(inside.status, 1) << out;
    EXPECT_NE(inside.err.find("choose an -o folder outside it"), std::string::npos) << inside.err;
  }
  EXPECT_FALSE(fs::exists(dir / "game/new"));
  // Still the three containers it began with, so none of the refused runs left a file in the game.
  EXPECT_EQ(tree(dir / "game").size(), 3u);
  // A folder with a file is a usage error.
  EXPECT_EQ(strkit({"apply", "game", "cat/a.bin.jsonl", "-o", "x"}, dir.path()).status, 2);
}

// Containers are matched by their path below each folder. One is the same in both versions, one
// edited, one only in v1 and one only in v2.
TEST(StrkitFolders, DiffReportsEachFileAndTheFilesAddedAndRemoved) {
  TempDir dir;
  fs::create_directories(dir / "v1" / "sub");
  fs::create_directories(dir / "v2" / "sub");
  for (const char* v : {"v1", "v2"}) write_file(dir / v / "a.bin", container_of({"Hello"sv}));
  write_file(dir / "v1" / "sub" / "b.bin", container_of({"Start"sv, "Quit"sv}));
  write_file(dir / "v2" / "sub" / "b.bin", container_of({"Begin"sv, "Quit"sv}));
  write_file(dir / "v1" / "gone.bin", container_of({"Old"sv}));
  write_file(dir / "v2" / "new.bin", container_of({"New"sv}));
  const RunResult text = strkit({"diff", "v1", "v2"}, dir.path());
  // As with the usual diff, status 1 means that differences were found and 0 that there were none;
  // it does not mark a failure.
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(text.out,
            "gone.bin: file removed\n"
            "new.bin: file added\n"
            "sub/b.bin: edited record:0 at 0x00000000: \"Start\" -> \"Begin\"\n");
  // The total is the union of both folders: a.bin, gone.bin, new.bin and sub/b.bin. a.bin is
  // counted here but gets no line in the report.
  EXPECT_EQ(text.err, "4 containers: 1 changed, 1 unchanged, 1 added, 1 removed\n");
  const RunResult jsonl = strkit({"diff", "v1", "v2", "--format", "jsonl"}, dir.path());
  EXPECT_EQ(jsonl.status, 1);
  // An added or removed file is one object without record fields; its strings are not listed one
  // by one.
  EXPECT_EQ(jsonl.out,
            "{\"file\":\"gone.bin\",\"change\":\"file removed\"}\n"
            "{\"file\":\"new.bin\",\"change\":\"file added\"}\n"
            "{\"file\":\"sub/b.bin\",\"change\":\"edited\",\"old_record\":0,\"old_offset\":0,\"old_text\":\"Start\","
            "\"new_record\":0,\"new_offset\":0,\"new_text\":\"Begin\"}\n");
  const RunResult same = strkit({"diff", "v1", "v1"}, dir.path());
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err, "3 containers: 0 changed, 3 unchanged, 0 added, 0 removed\n");
  EXPECT_EQ(strkit({"diff", "v1", "v2/a.bin"}, dir.path()).status, 2);
}

// A game's catalogues in each format, filled in, carried to the game's next
// version: the translations, fuzzy state (and PO's comments) survive, and
// the new catalogues apply.
TEST(StrkitFolders, UpdateCarriesEveryFormatInItsOwnFormat) {
  // This variable is the common way to fix the time a tool writes into its output. Catalogues from
  // separate runs are compared byte for byte below, and a clock time in them could differ.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  for (const std::string format : {"po", "jsonl", "csv"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    fs::create_directories(dir / "v1" / "sub");
    write_file(dir / "v1" / "a.bin", container_of({"Hello"sv, "Quit"sv}));
    write_file(dir / "v1" / "sub" / "b.bin", container_of({"Start the game now"sv, "Options"sv, "Farewell"sv}));
    ASSERT_EQ(strkit({"export", "--format", format, "v1", "-o", "cat1"}, dir.path()).status, 0);
    const std::string ext = "." + format;
    translate(dir / "cat1" / ("a.bin" + ext), "Hello", "Salut");
    translate(dir / "cat1" / ("sub/b.bin" + ext), "Start the game now", "Jouer maintenant");
    translate(dir / "cat1" / ("sub/b.bin" + ext), "Options", "Config");
    translate(dir / "cat1" / ("sub/b.bin" + ext), "Farewell", "Adieu");
    if (format == "po") {
      // A translator's comment is put in front of record:0's reference, to be looked for after the
      // update. Only PO gets one.
      write_file(dir / "cat1/a.bin.po",
                 replace_once(read_file(dir / "cat1/a.bin.po"), "#: record:0\n", "# the first words\n#: record:0\n"));
    }
    // v2: a text edited (a fuzzy match), one gone (obsolete), a new container.
    fs::create_directories(dir / "v2" / "sub");
    fs::copy_file(dir / "v1" / "a.bin", dir / "v2" / "a.bin");
    // Of v1's three strings the first has its last word changed, the second is the same and the
    // third, "Farewell", is gone.
    write_file(dir / "v2" / "sub" / "b.bin", container_of({"Start the game later"sv, "Options"sv}));
    write_file(dir / "v2" / "new.bin", container_of({"Credits"sv}));
    const RunResult r = strkit({"update", "cat1", "v2", "-o", "cat2"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // In a.bin Hello is kept and Quit was never translated. In sub/b.bin Options is kept, the
    // edited first text is fuzzy and Farewell is obsolete. new.bin has no old catalogue to draw
    // on.
    EXPECT_EQ(r.out,
              "a.bin: 1 translation kept, 0 fuzzy, 1 untranslated, 0 obsolete\n"
              "new.bin: no old catalogue: 0 translations kept, 0 fuzzy, 1 untranslated, 0 obsolete\n"
              "sub/b.bin: 1 translation kept, 1 fuzzy, 0 untranslated, 1 obsolete\n");
    EXPECT_EQ(r.err, "3 containers: 2 updated, 1 new, 0 refused\n");
    EXPECT_EQ(tree(dir / "cat2"), (std::vector<std::string>{"a.bin" + ext, "new.bin" + ext, "sub/b.bin" + ext}));
    // Reads a catalogue back with strkit's own reader and turns each entry into one line of key,
    // source, translation and state, so that one expectation serves all three formats.
    const auto entries = [&](const fs::path& path) {
      const strkit::TranslationFile file =
          strkit::read_translations(read_file(path), *strkit::format_of(path.filename().string()));
      EXPECT_EQ(file.error, "");
      std::vector<std::string> seen;
      for (const strkit::TranslationEntry& e : file.entries) {
        seen.push_back(e.key + " " + e.source + "=" + e.translation + (e.fuzzy ? " fuzzy" : "") +
                       (e.previous ? " was " + *e.previous : "") + (e.obsolete ? " obsolete" : ""));
      }
      return seen;
    };
    // The fuzzy entry keeps the old translation together with the source it was made for. Farewell
    // keeps its old key record:2, although v2's container has only the records 0 and 1.
    EXPECT_EQ(entries(dir / "cat2" / ("sub/b.bin" + ext)),
              (std::vector<std::string>{"record:0 Start the game later=Jouer maintenant fuzzy was Start the game now",
                                        "record:1 Options=Config", "record:2 Farewell=Adieu obsolete"}));
    EXPECT_EQ(entries(dir / "cat2" / ("a.bin" + ext)), (std::vector<std::string>{"record:0 Hello=Salut", "record:1 Quit="}));
    if (format == "po") {
      EXPECT_NE(read_file(dir / "cat2/a.bin.po").find("# the first words\n"), std::string::npos);
    }
    // What update wrote is carried again unchanged, and applies.
    const RunResult again = strkit({"update", "cat2", "v2", "-o", "cat3"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    // The game has not changed between the two updates, so fuzzy marks, previous sources and
    // obsolete entries must all survive a second pass to the byte.
    for (const std::string& name : tree(dir / "cat2")) {
      EXPECT_EQ(read_file(dir / "cat3" / name), read_file(dir / "cat2" / name)) << name;
    }
    const RunResult applied = strkit({"apply", "v2", "cat2", "-o", "v2fr"}, dir.path());
    EXPECT_EQ(applied.status, 0) << applied.err;
    // Only Options is written, as Config, 6 bytes in the place of 7. The fuzzy entry is left out
    // and counted, and the run still succeeds.
    EXPECT_NE(applied.out.find("sub/b.bin: 1 record changed (1 in place, 0 moved), 1 fuzzy entry skipped\n"),
              std::string::npos)
        << applied.out;
    // The old catalogues are never the new ones' folder.
    EXPECT_EQ(strkit({"update", "cat1", "v2", "-o", "cat1"}, dir.path()).status, 1);
  }
  // Tests that run later in the same process must not inherit the fixed time.
  unsetenv("SOURCE_DATE_EPOCH");
}

}  // namespace
}  // namespace strdump::testing
