// End-to-end cases that only the Windows build shows: the listing's UTF-16
// name and the CR LF of the console message. They run when STRDUMP_TOOL runs
// strdump.exe under Wine (see tests/wine.cmake) and skip themselves otherwise.
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "test_support.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

#define SKIP_UNLESS_WINDOWS_TOOL() \
  if (!tool_is_overridden()) GTEST_SKIP() << "needs STRDUMP_TOOL running the Windows build"

// Sets an environment variable (or unsets it, for nullopt) for one scope:
// Wine takes the system's ANSI code page from the locale it starts in.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// The Windows system that Wine plays: its ANSI code page comes from the
// locale Wine starts in.
enum class System {
  chinese,  // zh_CN.UTF-8, compiled into STRDUMP_WINE_LOCPATH: code page 936
  western,  // C.UTF-8: code page 1252
};

const char* locale_name(System system) { return system == System::chinese ? "zh_CN.UTF-8" : "C.UTF-8"; }

// Runs the tool under Wine as on `system`.
RunResult run_tool_on(System system, const std::vector<std::string>& args) {
  std::optional<std::string> locpath;
  if (system == System::chinese) {
    const char* chinese_locales = std::getenv("STRDUMP_WINE_LOCPATH");
    if (chinese_locales == nullptr) {
      ADD_FAILURE() << "STRDUMP_WINE_LOCPATH: where zh_CN.UTF-8 was compiled";
      return {};
    }
    locpath = chinese_locales;
  }
  const ScopedEnv locale("LC_ALL", locale_name(system));
  const ScopedEnv locale_path("LOCPATH", locpath);
  return run_tool(args);
}

TEST(WindowsCli, ListingIsNamedByTheCodePage936CharactersOfThePath) {
  SKIP_UNLESS_WINDOWS_TOOL();
  // The tool receives the same path bytes CA FD BE DD ("shuju", data, in code
  // page 936) in both cases: on a Chinese system, where they are the name's
  // own characters, and on a Western one (code page 1252), where the same
  // bytes name a file spelled in Latin letters. Either way the listing is
  // named by what code page 936 makes of the bytes. Wine stores Windows names
  // as UTF-8, so the Linux side sees the UTF-8 of those characters.
  struct Case {
    System system;
    std::string input;  // UTF-8, as the file is stored
  };
  const std::string listing = "\xE6\x95\xB0\xE6\x8D\xAE.bin.txt";  // U+6570 U+636E .bin.txt
  for (const Case& c : {Case{System::chinese, "\xE6\x95\xB0\xE6\x8D\xAE.bin"},
                        Case{System::western, "\xC3\x8A\xC3\xBD\xC2\xBE\xC3\x9D.bin"}}) {
    TempDir dir;
    build::Container container;
    container.add_group({"AB"sv});
    write_file(dir / c.input, build::serialize(container));

    const RunResult r = run_tool_on(c.system, {(dir / c.input).string()});
    const char* where = locale_name(c.system);
    EXPECT_EQ(r.status, 0) << where << ": " << r.out << r.err;
    EXPECT_EQ(r.err, "") << where;
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{c.input, listing})) << where;
    EXPECT_EQ(read_file(dir / listing), listing_bytes(u"0x00000000,   2, AB\r\n")) << where;
  }
}

// Every file under `dir`, as paths relative to it.
std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The path as a Windows program spells it: Wine's drive Z: is the root.
std::string windows_spelling(const fs::path& path) {
  std::string spelled = "Z:" + path.string();
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  return spelled;
}

TEST(WindowsCli, ListingStaysInTheInputsDirectoryOrIsRefused) {
  SKIP_UNLESS_WINDOWS_TOOL();
  // On a Chinese system a directory named in Chinese holds its listing. On a
  // Western one the byte of U+00E9 (E9) read as code page 936 starts a pair:
  // with a following backslash it would swallow the separator and put the
  // listing in the parent directory, with a following slash it names a
  // directory that is not there. The listing must never land elsewhere.
  struct Case {
    System system;
    std::string directory;  // UTF-8, as stored
    bool listed;
  };
  for (const Case& c : {Case{System::chinese, "\xE6\x95\xB0\xE6\x8D\xAE", true},
                        Case{System::western, "\xC3\xA9", false}}) {
    for (const bool backslashes : {false, true}) {
      TempDir dir;
      fs::create_directory(dir / c.directory);
      build::Container container;
      container.add_group({"AB"sv});
      write_file(dir / c.directory / "m.bin", build::serialize(container));
      const fs::path input = dir / c.directory / "m.bin";

      const RunResult r = run_tool_on(c.system, {backslashes ? windows_spelling(input) : input.string()});
      const std::string where = std::string(locale_name(c.system)) + (backslashes ? ", backslashes" : ", slashes");
      EXPECT_EQ(r.out, "") << where;
      const std::string in_directory = (fs::path(c.directory) / "m.bin").string();
      if (c.listed) {
        EXPECT_EQ(r.status, 0) << where << ": " << r.err;
        EXPECT_EQ(r.err, "") << where;
        EXPECT_EQ(files_under(dir.path()), (std::vector<std::string>{in_directory, in_directory + ".txt"}))
            << where;
      } else {
        EXPECT_EQ(r.status, 1) << where;
        EXPECT_NE(r.err.find("is not in the input's directory"), std::string::npos) << where << ": " << r.err;
        EXPECT_EQ(files_under(dir.path()), std::vector<std::string>{in_directory}) << where;
      }
    }
  }
}

// Runs the tool with standard output into a pipe; nullopt when it cannot.
struct PipeResult {
  int status = -1;
  std::string out;
};
std::optional<PipeResult> run_tool_into_pipe(const std::string& path) {
  const std::string command = std::string(std::getenv("STRDUMP_TOOL")) + " '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  PipeResult result;
  char chunk[256];
  for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) != 0;) result.out.append(chunk, got);
  const int wait_status = pclose(pipe);
  if (wait_status != -1 && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}

TEST(WindowsCli, CannotOpenEndsInCrLfIntoAFileAndIntoAPipe) {
  SKIP_UNLESS_WINDOWS_TOOL();
  TempDir dir;
  const std::string missing = (dir / "missing.bin").string();
  constexpr std::string_view message = "cannot open infile\r\n";
  static_assert(message.size() == 20);

  const RunResult into_file = run_tool({missing});
  EXPECT_EQ(into_file.status, 1);
  EXPECT_EQ(into_file.out, message);
  EXPECT_EQ(into_file.err, "");

  const std::optional<PipeResult> into_pipe = run_tool_into_pipe(missing);
  ASSERT_TRUE(into_pipe);
  EXPECT_EQ(into_pipe->status, 1);
  EXPECT_EQ(into_pipe->out, message);

  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace strdump::testing
