// End-to-end: the built tool on real files, checked byte for byte with its
// standard output, standard error and exit status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "test_support.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// The line end is the platform's text line end: CR LF from the Windows build,
// which is what STRDUMP_TOOL runs.
std::string_view cannot_open() {
  return tool_is_overridden() ? "cannot open infile\r\n" : "cannot open infile\n";
}

// A sound two-line container: "AB" at 0 and "xyz" at 2.
std::vector<std::uint8_t> two_line_container() {
  build::Container c;
  c.add_group({"AB"sv});
  c.add_group({"xyz"sv, "not listed"sv});
  return build::serialize(c);
}
const std::u16string two_lines = u"0x00000000,   2, AB\r\n0x00000002,   3, xyz\r\n";

#define SKIP_UNLESS_POSIX_TOOL() \
  if (tool_is_overridden()) GTEST_SKIP() << "relies on the POSIX build of the tool"

TEST(Cli, AnyArgumentCountButOneDoesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a.bin", "b.bin"}, {"a.bin", "a.bin", "a.bin"}}) {
    TempDir dir;
    write_file(dir / "a.bin", two_line_container());
    const RunResult r = run_tool(args, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"a.bin"});
  }
}

TEST(Cli, InputThatCannotBeOpenedPrintsTheOneMessage) {
  TempDir dir;
  fs::create_directory(dir / "folder.bin");
  struct Case {
    std::string path;
    std::string listing;  // must not come into being
  };
  for (const Case& c : {Case{(dir / "missing.bin").string(), (dir / "missing.bin.txt").string()},
                        Case{(dir / "folder.bin").string(), (dir / "folder.bin.txt").string()},
                        Case{"", ".txt"}}) {
    const RunResult r = run_tool({c.path}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, cannot_open()) << c.path;
    EXPECT_EQ(r.err, "") << c.path;
    EXPECT_FALSE(fs::exists(c.listing)) << c.path;
  }
}

TEST(Cli, UnreadableInputCannotBeOpened) {
  SKIP_UNLESS_POSIX_TOOL();
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  write_file(dir / "a.bin", two_line_container());
  fs::permissions(dir / "a.bin", fs::perms::none);
  const RunResult r = run_tool({(dir / "a.bin").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, cannot_open());
  EXPECT_FALSE(fs::exists(dir / "a.bin.txt"));
}

TEST(Cli, SampleMatchesItsGoldenListing) {
  TempDir dir;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / "sample.bin");
  const std::string golden = read_file(fs::path(STRDUMP_SOURCE_DIR) / "tests/data/sample.bin.txt");
  ASSERT_FALSE(golden.empty());
  const RunResult r = run_tool({(dir / "sample.bin").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "sample.bin.txt"), golden);
}

TEST(Cli, SampleIsWhatItsMakerWrites) {
  SKIP_UNLESS_POSIX_TOOL();
  TempDir dir;
  const std::string made = (dir / "sample.bin").string();
  const std::string command = std::string(STRDUMP_MAKE_SAMPLE) + " " + made;
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(made), read_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin"))
      << "examples/sample.bin is stale: rebuild it with make_sample";
}

TEST(Cli, ListingIsTruncatedNotAppendedTo) {
  TempDir dir;
  write_file(dir / "a.bin", two_line_container());
  write_file(dir / "a.bin.txt", std::string(10000, 'x'));
  for (int run = 0; run < 2; ++run) {
    const RunResult r = run_tool({(dir / "a.bin").string()});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "a.bin.txt"), listing_bytes(two_lines)) << run;
  }
}

TEST(Cli, ListingLandsBesideTheInputUnderThePathsOwnBytes) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  write_file(dir / "sub/a.bin", two_line_container());
  // A relative path with a directory part, and a bare name in the working directory.
  EXPECT_EQ(run_tool({"sub/a.bin"}, {.cwd = dir.path()}).status, 0);
  EXPECT_EQ(read_file(dir / "sub/a.bin.txt"), listing_bytes(two_lines));
  EXPECT_EQ(run_tool({"a.bin"}, {.cwd = dir / "sub"}).status, 0);
  EXPECT_EQ(files_in(dir / "sub"), (std::vector<std::string>{"a.bin", "a.bin.txt"}));
}

TEST(Cli, NonAsciiPathsKeepTheirBytes) {
  SKIP_UNLESS_POSIX_TOOL();
  // UTF-8 "deta" in katakana, and the code page 936 bytes of "shuju" (data).
  for (const std::string name : {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.bin", "\xCA\xFD\xBE\xDD.bin"}) {
    TempDir dir;
    write_file(dir / name, two_line_container());
    const RunResult r = run_tool({(dir / name).string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / (name + ".txt")), listing_bytes(two_lines));
  }
}

// A damaged container still gets the lines that could be read, and one line
// on standard error says what was lost.
TEST(Cli, DamagedContainerKeepsReadableLinesAndFails) {
  build::Container past_the_end;
  past_the_end.add_group({"AB"sv});
  past_the_end.add_group(1, {0, 50, 1000});  // its string lies past the end of the file
  past_the_end.add_group({"xyz"sv});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> container;
    std::string_view message;
    std::string listing;
  };
  const Case cases[] = {
      {"a string past the end", build::serialize(past_the_end), "damaged container: 1 record left out",
       listing_bytes(u"0x00000000,   2, AB\r\n0x00000002,   3, xyz\r\n")},
      {"shorter than the header", std::vector<std::uint8_t>(31, 0x01), "shorter than its 32-byte header",
       "\xFF\xFE"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "a.bin", c.container);
    const RunResult r = run_tool({(dir / "a.bin").string()});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_EQ(read_file(dir / "a.bin.txt"), c.listing) << c.name;
  }
}

// A listing that cannot be created or written is reported under its name,
// with the system's reason, and the input stays as it was. A listing name
// that is a link to the input is refused: writing it would destroy the
// container.
TEST(Cli, ListingThatCannotBeCreatedOrWrittenIsReportedAndTheInputKept) {
  struct Case {
    const char* name;
    bool posix_only;
    // Prepares `dir`, which holds a.bin; returns why the case cannot run here, or "".
    std::string (*prepare)(const fs::path& dir);
    // What follows "strdump: LISTING: " from the POSIX build; the Windows
    // build's reasons are its C runtime's ("Permission denied" for a directory).
    std::string_view reason;
  };
  const Case cases[] = {
      {"a directory", false,
       [](const fs::path& dir) {
         fs::create_directory(dir / "a.bin.txt");
         return std::string();
       },
       "cannot create: Is a directory"},
      {"a read-only directory", true,
       [](const fs::path& dir) {
         if (geteuid() == 0) return std::string("root writes into read-only directories");
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
         return std::string();
       },
       "cannot create: Permission denied"},
      {"a full disk", true,
       [](const fs::path& dir) {
         if (!fs::exists("/dev/full")) return std::string("no /dev/full");
         fs::create_symlink("/dev/full", dir / "a.bin.txt");
         return std::string();
       },
       "cannot create: No space left on device"},
      {"a symbolic link to the input", false,
       [](const fs::path& dir) {
         fs::create_symlink("a.bin", dir / "a.bin.txt");
         return std::string();
       },
       "cannot create: it is the input file"},
      {"a hard link to the input", false,
       [](const fs::path& dir) {
         fs::create_hard_link(dir / "a.bin", dir / "a.bin.txt");
         return std::string();
       },
       "cannot create: it is the input file"},
  };
  for (const Case& c : cases) {
    if (c.posix_only && tool_is_overridden()) continue;
    TempDir dir;
    const std::vector<std::uint8_t> container = two_line_container();
    write_file(dir / "a.bin", container);
    if (const std::string why_not = c.prepare(dir.path()); !why_not.empty()) {
      std::printf("not run, %s: %s\n", c.name, why_not.c_str());
      continue;
    }
    const RunResult r = run_tool({(dir / "a.bin").string()});
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    const std::string head = "strdump: " + (dir / "a.bin.txt").string() + ": ";
    if (tool_is_overridden()) {
      EXPECT_EQ(r.err.substr(0, head.size()), head) << c.name << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, head + std::string(c.reason) + "\n") << c.name;
    }
    EXPECT_EQ(read_file(dir / "a.bin"), std::string(container.begin(), container.end())) << c.name;
  }
}

// A sparse file of `size` bytes whose first bytes are `head`.
void write_sparse(const fs::path& path, const std::vector<std::uint8_t>& head, std::uint64_t size) {
  write_file(path, head);
  fs::resize_file(path, size);
}

// Inputs that are no container file are refused before any listing exists.
TEST(Cli, InputThatIsNotARegularFileOrTooLargeOrOutgrowsItsSizeIsRefused) {
  TempDir dir;
  write_sparse(dir / "big.bin", two_line_container(), std::uint64_t{1} << 32);
  if (!tool_is_overridden()) {
    ASSERT_EQ(mkfifo((dir / "a.bin").c_str(), 0600), 0);
  }
  struct Case {
    std::string path;
    bool posix_only;
    std::string_view reason;  // exact from the POSIX build; the Windows build's line ends differ
  };
  const Case cases[] = {
      {(dir / "a.bin").string(), true, "cannot find its size: not a regular file"},  // and must not hang
      {"/dev/null", true, "cannot find its size: not a regular file"},
      // A procfs file says its size is 0 and has content.
      {"/proc/self/status", true, "cannot read: the file grew while it was being read"},
      // Container positions are 32-bit.
      {(dir / "big.bin").string(), false,
       "too large: 4294967296 bytes, and container positions are 32-bit (at most 4294967295 bytes)"},
  };
  for (const Case& c : cases) {
    if (c.posix_only && tool_is_overridden()) continue;
    if (!fs::exists(c.path)) continue;
    const RunResult r = run_tool({c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    if (tool_is_overridden()) {
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "strdump: " + c.path + ": " + std::string(c.reason) + "\n");
    }
    EXPECT_FALSE(fs::exists(c.path + ".txt")) << c.path;
  }
}

// A container whose listing, over 600 KB, fills a pipe many times over.
std::vector<std::uint8_t> long_listing_container() {
  build::Container c;
  const std::string text(60, 'a');
  for (int k = 0; k < 4000; ++k) c.add_group({text});
  return build::serialize(c);
}

// The listing that `container` gets in a regular file.
std::string listing_of(const std::vector<std::uint8_t>& container) {
  TempDir dir;
  write_file(dir / "plain.bin", container);
  EXPECT_EQ(run_tool({(dir / "plain.bin").string()}).status, 0);
  return read_file(dir / "plain.bin.txt");
}

TEST(Cli, ListingThatIsAFifoFailsAtOnceWithoutAReaderAndFillsItWithOne) {
  SKIP_UNLESS_POSIX_TOOL();
  TempDir dir;
  const auto container = long_listing_container();
  write_file(dir / "a.bin", container);
  const std::string fifo = (dir / "a.bin.txt").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  RunResult r = run_tool({(dir / "a.bin").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "strdump: " + fifo + ": cannot create: No such device or address\n");

  // A reader that opened first and starts late: the tool waits for it.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::atomic<bool> done = false;
  std::thread tool([&] {
    r = run_tool({(dir / "a.bin").string()});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string received;
  for (;;) {
    char buffer[1 << 16];
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    if (got > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 && done) {
      break;  // empty, and the tool has exited
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // empty, or no writer yet
    }
  }
  tool.join();
  ::close(reader);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string expected = listing_of(container);
  EXPECT_TRUE(received == expected) << received.size() << " bytes received of " << expected.size();
}

TEST(Cli, StoreThatFailsMidwayKeepsWhatWasStored) {
  SKIP_UNLESS_POSIX_TOOL();
  TempDir dir;
  const auto container = long_listing_container();
  write_file(dir / "a.bin", container);
  constexpr std::uint64_t limit = 100000;
  const RunResult r = run_tool({(dir / "a.bin").string()}, {.cwd = {}, .address_space = 0, .file_size = limit});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "strdump: " + (dir / "a.bin.txt").string() + ": cannot write: File too large\n");
  const std::string whole = listing_of(container);
  ASSERT_GT(whole.size(), limit);
  const std::string stored = read_file(dir / "a.bin.txt");
  EXPECT_TRUE(stored == whole.substr(0, limit)) << stored.size() << " bytes stored";
}

TEST(Cli, InputOver2GiBIsRead) {
  SKIP_UNLESS_POSIX_TOOL();
  TempDir dir;
  // Past 2^31 bytes a signed 32-bit size would turn negative.
  write_sparse(dir / "a.bin", two_line_container(), (std::uint64_t{1} << 31) + 64);
  const RunResult r = run_tool({(dir / "a.bin").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "a.bin.txt"), listing_bytes(two_lines));
}

TEST(Cli, RunningOutOfMemoryEndsWithStatus3) {
  SKIP_UNLESS_POSIX_TOOL();
  if (sanitized) GTEST_SKIP() << "the sanitizer runtime needs an unlimited address space";
  constexpr std::uint64_t mib = 1 << 20;
  TempDir dir;
  // Loading a 256 MiB input under a 128 MiB limit fails before any listing.
  write_sparse(dir / "big.bin", {}, 256 * mib);
  RunResult r = run_tool({(dir / "big.bin").string()}, {.cwd = {}, .address_space = 128 * mib});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "big.bin.txt"));

  // A 256 MiB string loads, but its text does not fit: the listing created
  // before keeps its byte-order mark.
  build::Container c;
  c.add_group(1, {0, static_cast<std::int32_t>(255 * mib), 0});
  c.pool = "abc";
  write_sparse(dir / "long.bin", build::serialize(c), 256 * mib);
  r = run_tool({(dir / "long.bin").string()}, {.cwd = {}, .address_space = 400 * mib});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "long.bin.txt"), "\xFF\xFE");
}

}  // namespace
}  // namespace strdump::testing
