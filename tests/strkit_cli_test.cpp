// strkit end to end: the built command on real files, its output, messages
// and exit statuses; and the parts of it that are plain functions.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check.h"
#include "list.h"
#include "container_builder.h"
#include "files.h"
#include "strdump/export.h"
#include "strdump/strdump.h"
#include "strkit_support.h"
#include "test_support.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

#define SKIP_UNLESS_POSIX_STRKIT() \
  if (strkit_is_overridden()) GTEST_SKIP() << "relies on the POSIX build of strkit"

std::vector<std::uint8_t> container_of(const std::vector<std::string_view>& strings) {
  build::Container c;
  for (const std::string_view s : strings) c.add_group({s});
  return build::serialize(c);
}

// "AB" at 0 and "xyz" at 2.
std::vector<std::uint8_t> two_lines() { return container_of({"AB"sv, "xyz"sv}); }

std::size_t lines_in(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// All files under `dir`, relative, sorted.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) out.push_back(entry.path().lexically_relative(dir).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Strkit, DumpWritesWhatStrdumpWrites) {
  SKIP_UNLESS_POSIX_STRKIT();
  TempDir a, b;
  std::vector<fs::path> inputs{fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin"};
  for (const auto& entry : fs::directory_iterator(fs::path(STRDUMP_SOURCE_DIR) / "fuzz/corpus/listing")) {
    inputs.push_back(entry.path());
  }
  for (const fs::path& input : inputs) {
    fs::copy_file(input, a / input.filename().string());
    fs::copy_file(input, b / input.filename().string());
  }
  // strkit in one run over the folder, on two threads.
  const RunResult kit = strkit({"dump", "-j", "2", "."}, b.path());
  EXPECT_EQ(kit.status, 1);  // the corpus holds damaged containers
  std::size_t damaged = 0;
  for (const fs::path& input : inputs) {
    const std::string name = input.filename().string();
    const RunResult dump = run_tool({name}, {.cwd = a.path()});
    EXPECT_EQ(read_file(b / (name + ".txt")), read_file(a / (name + ".txt"))) << name;
    // The same reason, in strkit's own form.
    if (dump.status != 0) {
      ++damaged;
      const std::string reason = dump.err.substr(dump.err.find(": ", 9));
      EXPECT_NE(kit.err.find("strkit: ./" + name + reason), std::string::npos) << name << "\n" << kit.err;
    }
  }
  EXPECT_GT(damaged, 0u);
  EXPECT_NE(kit.err.find(std::to_string(inputs.size()) + " containers: " + std::to_string(inputs.size() - damaged) +
                         " listed, " + std::to_string(damaged) + " damaged, 0 unreadable\n"),
            std::string::npos)
      << kit.err;
}

// A UTF-16LE listing as strkit list gives it: UTF-8, each CR LF as LF.
std::string listing_as_utf8(const std::string& listing) {
  std::u16string units;
  for (std::size_t i = 2; i + 1 < listing.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<std::uint8_t>(listing[i]) |
                                   static_cast<std::uint8_t>(listing[i + 1]) << 8);
    if (units.size() >= 2 && units.ends_with(u"\r\n")) units.erase(units.size() - 2, 1);
  }
  return to_utf8(units);
}

TEST(Strkit, ListIsTheListingInUtf8) {
  // The sample and the fuzz corpus: damaged tables, negative and huge
  // lengths, line feeds, CR, invalid bytes, texts cut at the file's end.
  TempDir dir;
  std::vector<std::string> names{"sample.bin"};
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / "sample.bin");
  for (const auto& entry : fs::directory_iterator(fs::path(STRDUMP_SOURCE_DIR) / "fuzz/corpus/listing")) {
    names.push_back(entry.path().filename().string());
    fs::copy_file(entry.path(), dir / names.back());
  }
  for (const std::string& name : names) {
    run_tool({name}, {.cwd = dir.path()});
    const RunResult list = strkit({"list", "-o", "list.txt", name}, dir.path());
    EXPECT_EQ(read_file(dir / "list.txt"), listing_as_utf8(read_file(dir / (name + ".txt")))) << name;
  }
}

TEST(Strkit, APathInPlaceOfASubcommandIsDumped) {
  TempDir dir;
  write_file(dir / "a.bin", two_lines());
  const RunResult r = strkit({"a.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "a.bin.txt"), listing_bytes(u"0x00000000,   2, AB\r\n0x00000002,   3, xyz\r\n"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.bin", "a.bin.txt"}));
}

TEST(Strkit, UsageErrorsSayOneThingAndTheHelp) {
  TempDir dir;
  write_file(dir / "a.bin", two_lines());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"list"}, {"export", "a.bin"}, {"list", "--format", "xml", "a.bin"}, {"check", "--bogus", "a.bin"},
           {"--bogus"}, {"list", "-j", "many", "a.bin"}}) {
    const RunResult r = strkit(args, dir.path());
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(lines_in(r.err), 2u) << shown << r.err;
    EXPECT_EQ(r.err.rfind("strkit: ", 0), 0u) << shown << r.err;
    EXPECT_NE(r.err.find("\nRun 'strkit --help'"), std::string::npos) << shown << r.err;
  }
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"a.bin"});
}

TEST(Strkit, HelpAndVersion) {
  TempDir dir;
  const RunResult help = strkit({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"dump", "list", "export", "check"}) EXPECT_NE(help.out.find(word), std::string::npos) << word;
  const RunResult export_help = strkit({"export", "--help"}, dir.path());
  EXPECT_EQ(export_help.status, 0);
  EXPECT_NE(export_help.out.find("--format"), std::string::npos);
  EXPECT_NE(export_help.out.find("--language"), std::string::npos);
  const RunResult version = strkit({"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("strkit ", 0), 0u);
}

TEST(Strkit, ListPrintsUtf8LinesAndNamesFilesWhenThereAreSeveral) {
  TempDir dir;
  write_file(dir / "a.bin", two_lines());
  // A line feed and a fake listing line after it; then "nihongo" in code page 932.
  write_file(dir / "b.bin", container_of({"one\n0x00000000,   2, AB"sv, "\x93\xFA\x96\x7B\x8C\xEA"sv}));
  const RunResult one = strkit({"list", "a.bin"}, dir.path());
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, "0x00000000,   2, AB\n0x00000002,   3, xyz\n");
  EXPECT_EQ(one.err, "");
  const RunResult two = strkit({"list", "a.bin", "b.bin"}, dir.path());
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.out,
            "a.bin:0x00000000,   2, AB\na.bin:0x00000002,   3, xyz\n"
            "b.bin:0x00000000,  23, one\nb.bin:0x00000000,   2, AB\n"
            "b.bin:0x00000017,   6, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n");
  EXPECT_EQ(two.err, "2 containers: 2 listed, 0 damaged, 0 unreadable\n");
}

TEST(Strkit, ListGivesOneRecordPerEntryInJsonLinesAndCsv) {
  TempDir dir;
  write_file(dir / "b.bin", container_of({"one\n0x00000000,   2, AB"sv, "x,y"sv}));
  const RunResult jsonl = strkit({"list", "--format", "jsonl", "b.bin", "b.bin"}, dir.path());
  EXPECT_EQ(jsonl.status, 0);
  EXPECT_EQ(lines_in(jsonl.out), 4u) << jsonl.out;
  const RunResult csv = strkit({"list", "--format", "csv", "b.bin"}, dir.path());
  EXPECT_EQ(csv.out,
            "file,group,record,offset,length,text,raw,translation,shared_with\r\n"
            "b.bin,0,0,0,23,\"one\n0x00000000,   2, AB\",6F6E650A307830303030303030302C202020322C204142,,\r\n"
            "b.bin,1,1,23,3,\"x,y\",782C79,,\r\n");
}

TEST(Strkit, ListCreatesNothingAndWorksInAReadOnlyFolder) {
  TempDir dir;
  fs::create_directory(dir / "ro");
  write_file(dir / "ro" / "a.bin", two_lines());
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const RunResult r = strkit({"list", "ro/a.bin"}, dir.path());
  fs::permissions(dir / "ro", fs::perms::owner_all);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0x00000000,   2, AB\n0x00000002,   3, xyz\n");
  // As root the mode stops nothing: that nothing was created shows it.
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"ro/a.bin"});
}

TEST(Strkit, ListToAFileIsWholeAndNeverTheInput) {
  TempDir dir;
  write_file(dir / "a.bin", two_lines());
  const RunResult to_file = strkit({"list", "a.bin", "-o", "out.txt"}, dir.path());
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_file(dir / "out.txt"), "0x00000000,   2, AB\n0x00000002,   3, xyz\n");
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.bin", "out.txt"}));
  SKIP_UNLESS_POSIX_STRKIT();
  fs::create_symlink("a.bin", dir / "link.txt");
  const RunResult onto_input = strkit({"list", "a.bin", "-o", "link.txt"}, dir.path());
  EXPECT_EQ(onto_input.status, 1);
  EXPECT_EQ(onto_input.err, "strkit: link.txt: refusing to write over the input itself\n");
  const std::vector<std::uint8_t> expected = two_lines();
  EXPECT_EQ(read_file(dir / "a.bin"), std::string(expected.begin(), expected.end()));
}

TEST(Strkit, DumpNeverWritesOverItsInput) {
  SKIP_UNLESS_POSIX_STRKIT();
  TempDir dir;
  write_file(dir / "a.bin", two_lines());
  fs::create_symlink("a.bin", dir / "a.bin.txt");
  const RunResult r = strkit({"dump", "a.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "strkit: a.bin.txt: refusing to write over the input itself\n");
  const std::vector<std::uint8_t> expected = two_lines();
  EXPECT_EQ(read_file(dir / "a.bin"), std::string(expected.begin(), expected.end()));
  EXPECT_TRUE(fs::is_symlink(dir / "a.bin.txt"));
}

// An output made anew, made over an older one, or kept from taking a
// folder's place: whole each time, with no other file left beside it.
TEST(Strkit, OutputsReplaceOldOnesWholeAndLeaveNothingElse) {
  TempDir dir;
  write_file(dir / "a.bin", two_lines());
  ASSERT_EQ(strkit({"dump", "a.bin"}, dir.path()).status, 0);
  ASSERT_EQ(strkit({"export", "--format", "jsonl", "a.bin", "-o", "out"}, dir.path()).status, 0);
  const std::string listing = read_file(dir / "a.bin.txt");
  const std::string exported = read_file(dir / "out/a.bin.jsonl");
  // Older outputs, longer than the new ones: nothing of them may remain.
  write_file(dir / "a.bin.txt", std::string(4 * listing.size(), 'x'));
  write_file(dir / "out/a.bin.jsonl", std::string(4 * exported.size(), 'x'));
  EXPECT_EQ(strkit({"dump", "a.bin"}, dir.path()).status, 0);
  EXPECT_EQ(strkit({"export", "--force", "--format", "jsonl", "a.bin", "-o", "out"}, dir.path()).status, 0);
  EXPECT_EQ(read_file(dir / "a.bin.txt"), listing);
  EXPECT_EQ(read_file(dir / "out/a.bin.jsonl"), exported);
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.bin", "a.bin.txt", "out"}));
  EXPECT_EQ(files_in(dir / "out"), (std::vector<std::string>{"a.bin.jsonl"}));
  // A folder where the output would go is left as it is.
  write_file(dir / "b.bin", two_lines());
  fs::create_directory(dir / "b.bin.txt");
  const RunResult onto_folder = strkit({"dump", "b.bin"}, dir.path());
  EXPECT_EQ(onto_folder.status, 1);
  EXPECT_EQ(onto_folder.err.rfind("strkit: b.bin.txt: cannot ", 0), 0u) << onto_folder.err;
  EXPECT_TRUE(fs::is_empty(dir / "b.bin.txt"));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.bin", "a.bin.txt", "b.bin", "b.bin.txt", "out"}));
}

TEST(Strkit, UnreadableFilesAreReportedAndTheOthersDone) {
  TempDir dir;
  write_file(dir / "a.bin", two_lines());
  write_file(dir / "c.bin", two_lines());
  const RunResult r = strkit({"dump", "a.bin", "missing.bin", "c.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "strkit: missing.bin: cannot open: No such file or directory\n"
            "3 containers: 2 listed, 0 damaged, 1 unreadable\n");
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.bin", "a.bin.txt", "c.bin", "c.bin.txt"}));
}

TEST(Strkit, OutputOrderIsFixedWhateverTheThreads) {
  TempDir dir;
  std::vector<std::string> expected_order;
  for (int k = 0; k < 24; ++k) {
    const std::string folder = k % 3 == 0 ? "z" : (k % 3 == 1 ? "a/deep" : "m");
    fs::create_directories(dir / "data" / folder);
    const std::string name = "f" + std::to_string(100 + k) + ".bin";
    // Larger files early, so that later ones finish first on other threads.
    std::string text(static_cast<std::size_t>(2000 * (24 - k)), 'x');
    write_file(dir / "data" / folder / name, container_of({text, "end"sv}));
    write_file(dir / "data" / folder / (name + ".other"), two_lines());
    expected_order.push_back("data/" + folder + "/" + name);
  }
  std::sort(expected_order.begin(), expected_order.end());
  const RunResult one = strkit({"list", "--name", "*.bin", "-j", "1", "data"}, dir.path());
  const RunResult four = strkit({"list", "--name", "*.bin", "-j", "4", "data"}, dir.path());
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(four.out, one.out);
  std::vector<std::string> order;
  for (std::size_t at = 0; at < one.out.size(); at = one.out.find('\n', at) + 1) {
    std::string path = one.out.substr(at, one.out.find(':', at) - at);
    std::replace(path.begin(), path.end(), '\\', '/');  // as Windows names what it finds
    if (order.empty() || order.back() != path) order.push_back(path);
  }
  EXPECT_EQ(order, expected_order);
}

TEST(Strkit, ExportNamesEachFileAfterItsContainer) {
  TempDir dir;
  fs::create_directories(dir / "data" / "en");
  fs::create_directories(dir / "data" / "ja");
  write_file(dir / "data" / "en" / "msg.bin", two_lines());
  write_file(dir / "data" / "ja" / "msg.bin", two_lines());
  write_file(dir / "top.bin", two_lines());
  for (const char* format : {"po", "pot", "jsonl", "csv"}) {
    const std::string out = std::string("out_") + format;
    const RunResult r = strkit({"export", "--format", format, "data", "top.bin", "-o", out}, dir.path());
    EXPECT_EQ(r.status, 0) << format << r.err;
    const std::string ext = std::string(".") + format;
    EXPECT_EQ(tree(dir / out), (std::vector<std::string>{"en/msg.bin" + ext, "ja/msg.bin" + ext, "top.bin" + ext}))
        << format;
  }
  // Same names from two arguments: refused before anything is written.
  const RunResult clash = strkit({"export", "data/en/msg.bin", "data/ja/msg.bin", "-o", "clash"}, dir.path());
  EXPECT_EQ(clash.status, 2);
  EXPECT_NE(clash.err.find("would both be exported to"), std::string::npos) << clash.err;
  EXPECT_FALSE(fs::exists(dir / "clash"));
}

// Every file under `dir` with its bytes.
std::vector<std::pair<std::string, std::string>> contents(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : tree(dir)) out.emplace_back(name, read_file(dir / name));
  return out;
}

// A folder with two containers and one named as a listing, with nothing it
// would be the listing of.
void game_folder(const fs::path& d) {
  fs::create_directories(d / "sub");
  write_file(d / "a.bin", two_lines());
  write_file(d / "sub" / "b.bin", container_of({"hello"sv}));
  write_file(d / "x.txt", container_of({"not a listing"sv}));
}

// What a run writes is never a container of the next: each subcommand run
// again on the same folder says, writes and returns what it did the first
// time.
TEST(Strkit, AFolderSearchedTwiceGivesTheSameRun) {
  TempDir dir;
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const std::vector<std::vector<std::string>> runs = {
      {"dump", "d"},
      {"list", "d"},
      {"list", "--format", "csv", "d", "-o", "d/all.csv"},
      {"check", "d"},
      {"export", "--force", "d", "-o", "d"},  // beside the containers
      {"export", "--force", "--format", "pot", "-o", ".", "."},
      {"export", "--force", "--format", "jsonl", "d", "-o", "d/tr"},
      {"export", "--force", "--format", "csv", "d", "-o", "d/sub/tr"},
  };
  for (const std::vector<std::string>& args : runs) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    SCOPED_TRACE(line);
    fs::remove_all(dir / "d");
    game_folder(dir / "d");
    const fs::path cwd = args.back() == "." ? dir / "d" : dir.path();
    const RunResult first = strkit(args, cwd);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("3 containers: 3 "), std::string::npos) << first.err;
    const auto written = contents(dir / "d");
    const RunResult second = strkit(args, cwd);
    EXPECT_EQ(second.status, first.status);
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, first.err);
    EXPECT_EQ(contents(dir / "d"), written);
  }
  // Nor does one subcommand take another's files: after all of them, the
  // folder lists as it did when new.
  fs::remove_all(dir / "d");
  game_folder(dir / "d");
  const RunResult fresh = strkit({"list", "d"}, dir.path());
  for (const std::vector<std::string>& args : runs) {
    if (args.back() != "." && args.back() != "d/all.csv") strkit(args, dir.path());
  }
  const RunResult after = strkit({"list", "d"}, dir.path());
  EXPECT_EQ(after.out, fresh.out);
  EXPECT_EQ(after.err, fresh.err);
  unsetenv("SOURCE_DATE_EPOCH");
}

// An existing translation file may hold a translator's work: export writes
// nothing at all while one is in the way, unless --force; an output that is
// one of the run's inputs, by its name or through a link, is never written.
TEST(Strkit, ExportReplacesNoFileUnlessForcedAndNeverAnInput) {
  TempDir dir;
  write_file(dir / "a.bin", two_lines());
  write_file(dir / "b.bin", container_of({"other"sv}));
  fs::create_directory(dir / "po");
  write_file(dir / "po" / "a.bin.po", "translated work");
  const RunResult kept = strkit({"export", "a.bin", "b.bin", "-o", "po"}, dir.path());
  EXPECT_EQ(kept.status, 1);
  std::string err = kept.err;
  std::replace(err.begin(), err.end(), '\\', '/');
  EXPECT_EQ(err,
            "strkit: po/a.bin.po: exists; not replaced\n"
            "strkit: export: nothing written: 1 file exists (--force replaces it; 'strkit update' brings a translated "
            "catalogue to a new version of its container)\n");
  EXPECT_EQ(tree(dir / "po"), std::vector<std::string>{"a.bin.po"});
  EXPECT_EQ(read_file(dir / "po" / "a.bin.po"), "translated work");
  const RunResult forced = strkit({"export", "--force", "a.bin", "b.bin", "-o", "po"}, dir.path());
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(tree(dir / "po"), (std::vector<std::string>{"a.bin.po", "b.bin.po"}));
  EXPECT_NE(read_file(dir / "po" / "a.bin.po").find("msgid \"AB\""), std::string::npos);

  // An input among the outputs: refused with --force too, nothing written.
  write_file(dir / "a.bin.po", "translated work");
  const RunResult onto_input = strkit({"export", "--force", "-o", ".", "a.bin.po", "a.bin", "b.bin"}, dir.path());
  EXPECT_EQ(onto_input.status, 1);
  err = onto_input.err;
  std::replace(err.begin(), err.end(), '\\', '/');
  EXPECT_EQ(err,
            "strkit: ./a.bin.po: it is the input a.bin.po; never written over\n"
            "strkit: export: nothing written: 1 output is an input of the run; choose another -o folder\n");
  EXPECT_EQ(read_file(dir / "a.bin.po"), "translated work");
  EXPECT_FALSE(fs::exists(dir / "b.bin.po"));
  EXPECT_FALSE(fs::exists(dir / "a.bin.po.po"));
  SKIP_UNLESS_POSIX_STRKIT();
  for (const bool symbolic : {true, false}) {
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    if (symbolic) fs::create_symlink("../a.bin", dir / "out" / "a.bin.po");
    else fs::create_hard_link(dir / "a.bin", dir / "out" / "a.bin.po");
    const RunResult linked = strkit({"export", "--force", "a.bin", "-o", "out"}, dir.path());
    EXPECT_EQ(linked.status, 1) << symbolic;
    EXPECT_NE(linked.err.find("strkit: out/a.bin.po: it is the input a.bin; never written over\n"), std::string::npos)
        << linked.err;
    const std::vector<std::uint8_t> expected = two_lines();
    EXPECT_EQ(read_file(dir / "a.bin"), std::string(expected.begin(), expected.end()));
  }
}

TEST(StrkitParts, AFolderSearchLeavesOutWhatStrkitWrote) {
  TempDir dir;
  const fs::path d = dir / "d";
  for (const char* name : {"a.bin", "a.bin.txt", "a.bin.txt.txt", "a.bin.po", "a.bin.csv", "x.txt", "y.po", "z",
                           "sub/b.bin", "sub/b.bin.jsonl", "tr/a.bin.pot", "tr/sub/b.bin.po", "tr/c.bin.po",
                           "tr/b.bin.po", "sub/a.bin.txt", "out/a.bin", "list.csv"}) {
    fs::create_directories((d / name).parent_path());
    write_file(d / name, "");
  }
  std::vector<std::string> found;
  for (const strkit::Input& input : strkit::collect_inputs({d}, "", {d / "out", d / "list.csv", dir / "elsewhere"})) {
    found.push_back(input.within.generic_string());
  }
  // Kept: a name that is a listing's or a catalogue's with no container
  // found for it (x.txt, y.po, tr/c.bin.po, tr/b.bin.po: b.bin lies in
  // sub/), and a listing only beside its container (sub/a.bin.txt).
  EXPECT_EQ(found, (std::vector<std::string>{"a.bin", "sub/a.bin.txt", "sub/b.bin", "tr/b.bin.po", "tr/c.bin.po",
                                             "x.txt", "y.po", "z"}));
  // A given file is taken whatever its name; the run's output folder is
  // left out only inside the folder searched, not when it is that folder.
  EXPECT_EQ(strkit::collect_inputs({d / "a.bin.txt"}, "", {}).size(), 1u);
  EXPECT_EQ(strkit::collect_inputs({d / "sub"}, "", {d / "sub"}).size(), 2u);
}

// An export folder that cannot be made: each file meant for it says why,
// and the files of other folders are still exported.
TEST(Strkit, AnExportFolderThatCannotBeMadeIsReportedWithItsReason) {
  TempDir dir;
  fs::create_directories(dir / "data" / "en");
  write_file(dir / "data" / "en" / "a.bin", two_lines());
  write_file(dir / "data" / "en" / "b.bin", two_lines());
  write_file(dir / "data" / "top.bin", two_lines());
  fs::create_directories(dir / "fine");
  write_file(dir / "fine" / "en", "");  // a file where the folder en/ would go
  const RunResult blocked = strkit({"export", "data", "-o", "fine"}, dir.path());
  EXPECT_EQ(blocked.status, 1);
  std::string err = blocked.err;
  std::replace(err.begin(), err.end(), '\\', '/');  // as Windows names the files
  // The system's own words on Windows; these on Linux.
  const std::string reason = strkit_is_overridden() ? "" : std::make_error_code(std::errc::not_a_directory).message();
  for (const char* file : {"a.bin.po", "b.bin.po"}) {
    EXPECT_NE(err.find("strkit: fine/en/" + std::string(file) + ": cannot create its folder: " + reason), std::string::npos)
        << err;
  }
  EXPECT_NE(err.find("3 containers: 1 exported, 0 damaged, 0 unreadable, 2 not written\n"), std::string::npos) << err;
  EXPECT_EQ(tree(dir / "fine"), (std::vector<std::string>{"en", "top.bin.po"}));
}

TEST(Strkit, OutputsOfManyBlocksAreWholeAndInOrder) {
  // Over 8 MiB: the blocks are stored by a thread of their own while the
  // next ones are made, a second thread makes some chunks of entries, and
  // all must land whole and in order. Texts with escapes and without
  // take the two ways an entry is written.
  TempDir dir;
  build::Container c;
  std::vector<std::string> texts;
  for (int k = 0; k < 160000; ++k) {
    texts.push_back("line " + std::to_string(k) + (k % 3 == 0 ? " \x82\xA0\x82\xA2 \"quoted\"\t\xEE\xEF" : " \x82\xA0\xFF") +
                    std::string(static_cast<std::size_t>(k % 50), 'x'));
  }
  for (const std::string& text : texts) c.add_group({text});
  const std::vector<std::uint8_t> bytes = build::serialize(c);
  ASSERT_GT(bytes.size(), std::size_t{8} << 20);
  write_file(dir / "big.bin", bytes);
  for (const auto format : {ExportFormat::jsonl, ExportFormat::po}) {
    const std::string name = format == ExportFormat::jsonl ? "jsonl" : "po";
    const RunResult r = strkit({"export", "--format", name, "big.bin", "-o", "out"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ExportOptions options;
    options.file = "big.bin";
    const std::string written = read_file(dir / "out" / ("big.bin." + name));
    // The PO header's dates are the run's own; the entries after it must match.
    const std::string expected = export_container(bytes, format, options).bytes;
    ASSERT_GT(written.size(), std::size_t{4} << 20);
    const std::size_t from = format == ExportFormat::po ? expected.find("\n#. group") : 0;
    EXPECT_TRUE(written.size() >= expected.size() - from &&
                written.compare(written.size() - (expected.size() - from), std::string::npos, expected, from) == 0)
        << name;
  }
  // One container's list goes out block by block too.
  const RunResult listed = strkit({"list", "--format", "jsonl", "big.bin", "-o", "big.jsonl"}, dir.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  ExportOptions list_options;
  list_options.file = "big.bin";
  EXPECT_TRUE(read_file(dir / "big.jsonl") == export_container(bytes, ExportFormat::jsonl, list_options).bytes);
  const RunResult kit = strkit({"dump", "big.bin"}, dir.path());
  ASSERT_EQ(kit.status, 0) << kit.err;
  const std::string listing = read_file(dir / "big.bin.txt");
  ASSERT_GT(listing.size(), std::size_t{4} << 20);
  fs::remove(dir / "big.bin.txt");
  run_tool({"big.bin"}, {.cwd = dir.path()});
  EXPECT_TRUE(listing == read_file(dir / "big.bin.txt"));
}

// Where the system gives no thread at all, every command still does its
// whole work on the calling thread: a thread's stack is as large as the
// stack limit, so a limit larger than the address space leaves none.
TEST(Strkit, WithoutThreadsEveryCommandDoesItsWork) {
  SKIP_UNLESS_POSIX_STRKIT();
  if (sanitized) GTEST_SKIP() << "the sanitizer runtime needs an unlimited address space";
  TempDir dir;
  build::Container c;
  std::vector<std::string> texts;
  for (int k = 0; k < 160000; ++k) texts.push_back("line " + std::to_string(k) + " \x82\xA0" + std::string(static_cast<std::size_t>(k % 50), 'x'));
  for (const std::string& text : texts) c.add_group({text});
  write_file(dir / "big.bin", build::serialize(c));
  ASSERT_GT(fs::file_size(dir / "big.bin"), std::uintmax_t{8} << 20);  // export's helper and stored blocks
  fs::create_directories(dir / "many");
  for (int k = 0; k < 8; ++k) write_file(dir / "many" / (std::to_string(k) + ".bin"), two_lines());
  const auto without_threads = [&](const std::string& command) {
    return run_tool({"-c", "ulimit -s 4000000 && ulimit -v 2000000 && exec " + std::string(STRKIT_BINARY) + " " + command},
                    {.cwd = dir.path(), .program = "/bin/sh"});
  };
  const RunResult listed = without_threads("list -j 8 many");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, strkit({"list", "-j", "1", "many"}, dir.path()).out);

  const RunResult exported = without_threads("export --format jsonl -j 2 big.bin -o alone");
  ASSERT_EQ(exported.status, 0) << exported.err;
  ASSERT_EQ(strkit({"export", "--format", "jsonl", "big.bin", "-o", "threads"}, dir.path()).status, 0);
  EXPECT_TRUE(read_file(dir / "alone/big.bin.jsonl") == read_file(dir / "threads/big.bin.jsonl"));

  ASSERT_EQ(strkit({"dump", "big.bin"}, dir.path()).status, 0);
  const std::string listing = read_file(dir / "big.bin.txt");
  fs::remove(dir / "big.bin.txt");
  const RunResult dumped = without_threads("dump big.bin");
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_TRUE(read_file(dir / "big.bin.txt") == listing);
}

TEST(Strkit, CheckReportsOverlapsAndLineFeedsWithTheirSeverity) {
  TempDir dir;
  write_file(dir / "notes.bin", container_of({"a line\nand more"sv, "plain"sv}));
  build::Container c;
  c.pool = "Hello, world";
  c.add_group(1, {0, 12, 0});  // the whole pool
  c.add_group(1, {0, 5, 7});   // "world", inside it
  c.add_group(1, {0, 2, 5});   // ", "? no: ", " at 5, also inside the first
  write_file(dir / "shared.bin", build::serialize(c));

  const RunResult notes = strkit({"check", "notes.bin"}, dir.path());
  EXPECT_EQ(notes.status, 0);
  EXPECT_EQ(notes.out,
            "notes.bin: record 0 at 0x00000000, byte 6: line-feed (note)\n"
            "findings: 1 line-feed (note)\n");
  EXPECT_EQ(strkit({"check", "--strict", "notes.bin"}, dir.path()).status, 1);

  const RunResult shared = strkit({"check", "shared.bin"}, dir.path());
  EXPECT_EQ(shared.status, 1);
  EXPECT_EQ(shared.out,
            "shared.bin: record 0 at 0x00000000, byte 0: overlapping-span (lossy): shares bytes with record 2\n"
            "shared.bin: record 1 at 0x00000007, byte 0: overlapping-span (lossy): shares bytes with record 0\n"
            "shared.bin: record 2 at 0x00000005, byte 0: overlapping-span (lossy): shares bytes with record 0\n"
            "findings: 3 overlapping-span (lossy)\n");
}

// The sample holds a case of most classes; its report, line for line.
TEST(Strkit, CheckReportsTheSampleByteForByte) {
  TempDir dir;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / "sample.bin");
  const RunResult r = strkit({"check", "sample.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);  // lossy findings
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "sample.bin: record 9 at 0x0000003A, byte 0: nec-extension (note): 8740\n"
            "sample.bin: record 9 at 0x0000003A, byte 4: nec-extension (note): 8742\n"
            "sample.bin: record 10 at 0x00000040, byte 0: halfwidth-katakana (note): B6C0B6C5\n"
            "sample.bin: record 11 at 0x00000044, byte 16: line-feed (note)\n"
            "sample.bin: record 12 at 0x00000061, byte 9: line-feed (note)\n"
            "sample.bin: record 14 at 0x00000074, byte 4: text-after-nul (lossy): 00\n"
            "sample.bin: record 15 at 0x00000081, byte 2: invalid-sequence (lossy): 82\n"
            "findings: 1 invalid-sequence (lossy), 2 nec-extension (note), 1 halfwidth-katakana (note), "
            "1 text-after-nul (lossy), 2 line-feed (note)\n");
}

// One line for a run of one class, not one per byte: words of half-width
// katakana are a finding each; a character in two classes is in a run of
// each, and a run ends where its class does.
TEST(Strkit, CheckReportsARunOfOneClassOnce) {
  TempDir dir;
  // "\xB6\xC0\xB6\xC5 \xB1\xB2" two words; "\x87\x40\xED\x40\x87\x41": NEC,
  // an NEC-selected IBM code with two byte forms, NEC again.
  write_file(dir / "runs.bin", container_of({"\xB6\xC0\xB6\xC5 \xB1\xB2"sv, "\x87\x40\x87\x41\xED\x40\x87\x42"sv}));
  const RunResult r = strkit({"check", "runs.bin"}, dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "runs.bin: record 0 at 0x00000000, byte 0: halfwidth-katakana (note): B6C0B6C5\n"
            "runs.bin: record 0 at 0x00000000, byte 5: halfwidth-katakana (note): B1B2\n"
            "runs.bin: record 1 at 0x00000007, byte 0: nec-extension (note): 87408741\n"
            "runs.bin: record 1 at 0x00000007, byte 4: two-byte-forms (lossy): ED40\n"
            "runs.bin: record 1 at 0x00000007, byte 4: ibm-extension (note): ED40\n"
            "runs.bin: record 1 at 0x00000007, byte 6: nec-extension (note): 8742\n"
            "findings: 1 two-byte-forms (lossy), 2 nec-extension (note), 1 ibm-extension (note), "
            "2 halfwidth-katakana (note)\n");
}

// On a terminal the game's control characters are shown, not obeyed; to a
// pipe or a file the lines are the listing's, byte for byte.
TEST(StrkitParts, ListShowsControlCharactersOnATerminalOnly) {
  TempDir dir;
  write_file(dir / "c.bin", container_of({"a\x1B[2Jb\rc"sv, "tab\tand\nlf"sv, "\x7F\x80\x01"sv}));
  const strkit::Input input{dir / "c.bin", "c.bin"};
  const strkit::FileResult shown = strkit::list_file(input, strkit::ListFormat::text, false, nullptr, true);
  EXPECT_EQ(shown.out,
            "0x00000000,   8, a\xE2\x9F\xA6" "1B\xE2\x9F\xA7[2Jb\xE2\x9F\xA6" "0D\xE2\x9F\xA7" "c\n"
            "0x00000008,  10, tab\tand\nlf\n"
            "0x00000012,   3, \xE2\x9F\xA6" "7F8001\xE2\x9F\xA7\n");
  const strkit::FileResult prefixed = strkit::list_file(input, strkit::ListFormat::text, true, nullptr, true);
  const std::string name = (dir / "c.bin").string() + ":";
  EXPECT_NE(prefixed.out.find(name + "0x00000008,  10, tab\tand\n" + name + "lf\n"), std::string::npos) << prefixed.out;
  EXPECT_EQ(prefixed.out.rfind(name + "0x00000000,   8, a\xE2\x9F\xA6" "1B\xE2\x9F\xA7[2J", 0), 0u) << prefixed.out;
  const std::string plain = "0x00000000,   8, a\x1B[2Jb\rc\n0x00000008,  10, tab\tand\nlf\n0x00000012,   3, \x7F\xC2\x80\x01\n";
  EXPECT_EQ(strkit::list_file(input, strkit::ListFormat::text, false).out, plain);
  EXPECT_EQ(strkit({"list", "c.bin"}, dir.path()).out, plain);  // a pipe
}

// What strkit writes to standard output when that is a pseudo-terminal
// (which turns LF into CR LF on its way).
std::string on_terminal(std::vector<std::string> args, const fs::path& cwd) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
  const std::string terminal = ptsname(master);
  args.insert(args.begin(), STRKIT_BINARY);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string dir = cwd.string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    if (out < 0 || dup2(out, 1) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(got));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return shown;
}

TEST(Strkit, ListOnATerminalShowsControlCharactersInTheNotation) {
  SKIP_UNLESS_POSIX_STRKIT();
  TempDir dir;
  write_file(dir / "c.bin", container_of({"a\x1B]0;pwned\x07\r"sv, "x\ty"sv}));
  EXPECT_EQ(on_terminal({"list", "c.bin"}, dir.path()),
            "0x00000000,  12, a\xE2\x9F\xA6" "1B\xE2\x9F\xA7]0;pwned\xE2\x9F\xA6" "070D\xE2\x9F\xA7\r\n"
            "0x0000000C,   3, x\ty\r\n");
  // Written to a file, even from a terminal, the lines are as they are.
  EXPECT_EQ(on_terminal({"list", "c.bin", "-o", "out.txt"}, dir.path()), "");
  EXPECT_EQ(read_file(dir / "out.txt"), "0x00000000,  12, a\x1B]0;pwned\x07\r\n0x0000000C,   3, x\ty\n");
}

TEST(Strkit, AFolderWithoutContainersIsAnError) {
  TempDir dir;
  fs::create_directory(dir / "empty");
  write_file(dir / "empty" / "notes.txt", "x");
  const RunResult r = strkit({"list", "--name", "*.bin", "empty"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "strkit: no containers found\n");
}

TEST(StrkitParts, GlobsMatchWholeNames) {
  struct Case {
    std::string_view glob, name;
    bool match;
  };
  for (const Case& c : {Case{"*.bin", "msg.bin", true}, Case{"*.bin", "msg.bin.txt", false},
                        Case{"*", "", true}, Case{"m?g.*", "msg.bin", true}, Case{"m?g.*", "mg.bin", false},
                        Case{"[a-c]*", "bin", true}, Case{"[!a-c]*", "bin", false}, Case{"*a*b*", "xaxxbx", true},
                        Case{"*a*b", "xaxxbx", false}, Case{"msg.bin", "msg.bin", true}, Case{"[", "[", true}}) {
    EXPECT_EQ(strkit::glob_match(c.glob, c.name), c.match) << c.glob << " " << c.name;
  }
}

}  // namespace
}  // namespace strdump::testing

namespace strdump::testing {
namespace {

// Under Wine (STRKIT_TOOL runs strkit.exe): list and export of the sample
// give the very bytes of the native build, messages included.
TEST(StrkitWine, ListAndExportMatchTheNativeBuild) {
  if (!strkit_is_overridden()) GTEST_SKIP() << "needs STRKIT_TOOL running the Windows build";
  TempDir dir;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / "sample.bin");
  fs::create_directory(dir / "sub");
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "fuzz/corpus/listing/cut_in_pool", dir / "sub" / "cut.bin");
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  for (const char* format : {"text", "jsonl", "csv"}) {
    const std::vector<std::string> args{"list", "--format", format, "sample.bin", "sub/cut.bin"};
    const RunResult windows = strkit(args, dir.path());
    const RunResult native = run_tool(args, {.cwd = dir.path(), .program = STRKIT_BINARY});
    EXPECT_EQ(windows.status, native.status) << format;
    EXPECT_EQ(windows.out, native.out) << format;
    EXPECT_EQ(windows.err, native.err) << format;
  }
  for (const char* format : {"po", "pot", "jsonl", "csv"}) {
    const RunResult windows = strkit({"export", "--format", format, "-o", "win", "sample.bin"}, dir.path());
    const RunResult native =
        run_tool({"export", "--format", format, "-o", "native", "sample.bin"}, {.cwd = dir.path(), .program = STRKIT_BINARY});
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(native.status, 0);
    const std::string name = std::string("sample.bin.") + format;
    EXPECT_EQ(read_file(dir / "win" / name), read_file(dir / "native" / name)) << format;
  }
  unsetenv("SOURCE_DATE_EPOCH");
}

// Paths in any script arrive whole (wmain): a Japanese name is listed under
// that name and dumped beside itself.
TEST(StrkitWine, PathsInAnyScript) {
  if (!strkit_is_overridden()) GTEST_SKIP() << "needs STRKIT_TOOL running the Windows build";
  TempDir dir;
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.bin";  // "nihon" in UTF-8
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / name);
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / "sample.bin");
  const char* old_lang = std::getenv("LANG");
  const std::string saved = old_lang != nullptr ? old_lang : "";
  setenv("LANG", "C.UTF-8", 1);
  const RunResult list = strkit({"list", name, "sample.bin"}, dir.path());
  const RunResult dump = strkit({name}, dir.path());
  if (old_lang != nullptr) setenv("LANG", saved.c_str(), 1); else unsetenv("LANG");
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.rfind(name + ":0x00000001,  16, ", 0), 0u) << list.out;
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(read_file(dir / (name + ".txt")), read_file(fs::path(STRDUMP_SOURCE_DIR) / "tests/data/sample.bin.txt"));
}

}  // namespace
}  // namespace strdump::testing
