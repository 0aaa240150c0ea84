// strkit.exe on a console, under Wine with no display: Wine gives a program
// started on a terminal a console of its own (conhost), whose screen it
// draws on that terminal. A pseudo-terminal stands in for the terminal, so
// what the console shows can be read back and keys can be typed at it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view prompt = "Press any key to close this window.";

struct TerminalOptions {
  fs::path cwd = {};
  // Each standard stream is the terminal unless redirected here; "-" for
  // standard input means an empty pipe.
  std::string in = {}, out = {}, err = {};
  bool answer_prompt = false;  // type a key once the prompt shows
  std::chrono::seconds patience{30};
};

struct TerminalRun {
  int status = -1;         // exit status; -1 when it had to be killed
  bool prompted = false;   // the prompt showed
  bool waited = false;     // and the program was still there a second later
  bool timed_out = false;  // still running after the patience ran out
  std::string screen;      // what the terminal received, escapes and all
};

// Runs `command` with a fresh pseudo-terminal as its controlling terminal,
// 300 columns wide so that no line of the tests wraps.
TerminalRun run_on_terminal(const std::vector<std::string>& command, const TerminalOptions& options) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  const std::string slave_name = ptsname(master);
  const winsize size{50, 300, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);

  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string cwd = options.cwd.string();
  int empty_pipe[2] = {-1, -1};
  if (options.in == "-" && pipe(empty_pipe) != 0) ADD_FAILURE() << "no pipe";

  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return run;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    if (empty_pipe[0] >= 0) dup2(empty_pipe[0], 0);
    const auto redirect = [](const std::string& path, int fd, int flags) {
      if (path.empty() || path == "-") return true;
      const int file = ::open(path.c_str(), flags, 0600);
      return file >= 0 && dup2(file, fd) >= 0;
    };
    if (!redirect(options.in, 0, O_RDONLY) || !redirect(options.out, 1, O_WRONLY | O_CREAT | O_TRUNC) ||
        !redirect(options.err, 2, O_WRONLY | O_CREAT | O_TRUNC)) {
      _exit(126);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (empty_pipe[0] >= 0) close(empty_pipe[0]);

  // Reads what the console draws until the program has exited and the
  // console has gone quiet; the console host may hold the terminal open a
  // little longer than the program runs.
  const auto deadline = std::chrono::steady_clock::now() + options.patience;
  int wait_status = 0;
  bool exited = false;
  auto quiet_since = std::chrono::steady_clock::now();
  for (;;) {
    pollfd readable{master, POLLIN, 0};
    if (poll(&readable, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO: every holder of the terminal has closed it
      run.screen.append(buffer, static_cast<std::size_t>(n));
      quiet_since = std::chrono::steady_clock::now();
    }
    if (!run.prompted && run.screen.find(prompt) != std::string::npos) {
      run.prompted = true;
      if (options.answer_prompt) {
        // A key only after a moment that shows the program waiting for it.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.waited = waitpid(pid, &wait_status, WNOHANG) == 0;
        if (!run.waited) {
          exited = true;
          if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
        } else if (write(master, "x", 1) != 1) {
          ADD_FAILURE() << "cannot type at the terminal";
        }
      }
    }
    if (!exited && waitpid(pid, &wait_status, WNOHANG) == pid) {
      exited = true;
      if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    }
    const auto now = std::chrono::steady_clock::now();
    if (exited && now - quiet_since > std::chrono::milliseconds(500)) break;
    if (!exited && now > deadline) {
      run.timed_out = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      exited = true;
      break;
    }
  }
  // The terminal closed by its last holder: the program is gone or going.
  if (!exited && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  if (empty_pipe[1] >= 0) close(empty_pipe[1]);
  close(master);
  return run;
}

// The text the console showed: its screen drawing with the escape sequences
// (CSI ... final byte) and carriage returns taken out.
std::string shown_text(std::string_view screen) {
  std::string text;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      i += 2;
      while (i < screen.size() && !(screen[i] >= 0x40 && screen[i] <= 0x7E)) ++i;
      continue;
    }
    if (screen[i] == '\r') continue;
    text += screen[i];
  }
  return text;
}

// STRKIT_TOOL's words: the Wine loader, then strkit.exe.
std::vector<std::string> strkit_tool() {
  const char* tool = std::getenv("STRKIT_TOOL");
  std::vector<std::string> words;
  std::istringstream in(tool != nullptr ? tool : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A path as Windows programs under Wine name it, for cmd.
std::string windows_name(const fs::path& path) {
  std::string name = "Z:" + fs::absolute(path).string();
  for (char& c : name) c = c == '/' ? '\\' : c;
  return name;
}

std::vector<std::string> with_args(std::vector<std::string> command, const std::vector<std::string>& args) {
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Wine takes its code pages from the locale: C.UTF-8 gives the console the
// OEM code page 437, in which UTF-8 bytes written as such show as mojibake,
// and has the console draw its screen on the terminal in UTF-8.
class ScopedLocale {
 public:
  ScopedLocale() {
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(name);
    }
    setenv("LANG", "C.UTF-8", 1);
  }
  ~ScopedLocale() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

#define SKIP_UNLESS_WINE_STRKIT()                              \
  if (strkit_tool().size() != 2)                               \
    GTEST_SKIP() << "needs STRKIT_TOOL: Wine and strkit.exe";  \
  const ScopedLocale locale_for_this_test

// Japanese text, the notation's brackets and a message naming a Japanese
// file reach the console as the characters that the native build writes as
// UTF-8 to the same terminal.
TEST(StrkitWine, ConsoleShowsTheCharactersWritten) {
  SKIP_UNLESS_WINE_STRKIT();
  TempDir dir;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / "sample.bin");
  const std::string missing = "\xE6\x97\xA5\xE6\x9C\xAC.bin";  // "nihon", absent
  struct Case {
    std::vector<std::string> args;
    std::string shows;  // in UTF-8, as a sign that the case covers it
  };
  for (const Case& c : {Case{{"list", "sample.bin"}, "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"},
                        Case{{"list", "--format", "jsonl", "sample.bin"}, "Lv\xE2\x9F\xA6" "82\xE2\x9F\xA7" "5"},
                        Case{{"check", "sample.bin", missing}, "strkit: " + missing + ": "}}) {
    const std::string what = c.args[0] + " " + c.args[1];
    // Standard input stays apart, so that no run waits for a key.
    const TerminalOptions options{.cwd = dir.path(), .in = "-"};
    const TerminalRun windows = run_on_terminal(with_args(strkit_tool(), c.args), options);
    const TerminalRun native = run_on_terminal(with_args({STRKIT_BINARY}, c.args), options);
    EXPECT_FALSE(windows.timed_out) << what;
    EXPECT_EQ(windows.status, native.status) << what;
    EXPECT_NE(shown_text(native.screen).find(c.shows), std::string::npos) << what;
    EXPECT_EQ(shown_text(windows.screen), shown_text(native.screen)) << what;
  }
}

// Alone on its console, as when files are dropped on it in Explorer, dump
// keeps the window until a key is pressed; the listing is written first.
TEST(StrkitWine, AloneOnTheConsoleDumpWaitsForAKey) {
  SKIP_UNLESS_WINE_STRKIT();
  TempDir dir;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / "sample.bin");
  const TerminalRun run =
      run_on_terminal(with_args(strkit_tool(), {"sample.bin"}), {.cwd = dir.path(), .answer_prompt = true});
  EXPECT_TRUE(run.prompted) << run.screen;
  EXPECT_TRUE(run.waited);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir / "sample.bin.txt"), read_file(fs::path(STRDUMP_SOURCE_DIR) / "tests/data/sample.bin.txt"));
}

// Anything redirected belongs to a script, and another process on the
// console (cmd) owns the window: no prompt, and no key needed to finish.
TEST(StrkitWine, ScriptedRunsNeverWait) {
  SKIP_UNLESS_WINE_STRKIT();
  TempDir dir;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / "sample.bin");
  const std::vector<std::string> tool = strkit_tool();
  struct Case {
    const char* what;
    std::vector<std::string> command;
    TerminalOptions options;
  };
  const std::vector<Case> cases = {
      {"input from a pipe", with_args(tool, {"sample.bin"}), {.in = "-"}},
      {"input from a file", with_args(tool, {"sample.bin"}), {.in = (dir / "sample.bin").string()}},
      {"output to a file", with_args(tool, {"sample.bin"}), {.out = (dir / "out").string()}},
      {"errors to a file", with_args(tool, {"sample.bin"}), {.err = (dir / "err").string()}},
      {"started by cmd", {tool[0], "cmd", "/c", windows_name(tool[1]), "sample.bin"}, {}},
  };
  for (Case c : cases) {
    fs::remove(dir / "sample.bin.txt");
    c.options.cwd = dir.path();
    const TerminalRun run = run_on_terminal(c.command, c.options);
    EXPECT_FALSE(run.prompted) << c.what;
    EXPECT_FALSE(run.timed_out) << c.what;
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.screen;
    EXPECT_TRUE(fs::exists(dir / "sample.bin.txt")) << c.what;
  }
}

// A long run's progress line is gone from the console when the run ends: the
// console holds escape sequences as characters of their own, unlike a
// terminal. What the console holds is read back on it afterwards.
TEST(StrkitWine, ProgressLineLeavesNothingOnTheConsole) {
  SKIP_UNLESS_WINE_STRKIT();
  const char* reader = std::getenv("STRKIT_CONSOLE_SCREEN");
  if (reader == nullptr || *reader == '\0') GTEST_SKIP() << "needs STRKIT_CONSOLE_SCREEN, the console reader";
  TempDir dir;
  fs::create_directory(dir / "many");
  constexpr int files = 1000;
  for (int i = 0; i < files; ++i) {
    fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", dir / "many" / (std::to_string(i) + ".bin"));
  }
  // One thread, so that the run lasts long enough to show its progress; cmd
  // on the console too, so that nothing waits for a key.
  const TerminalRun run = run_on_terminal(
      {strkit_tool()[0], "cmd", "/c", windows_name(strkit_tool()[1]), "dump", "-j", "1", "many", "&", windows_name(reader),
       "screen.txt"},
      {.cwd = dir.path(), .patience = std::chrono::seconds(120)});
  ASSERT_FALSE(run.timed_out);
  const std::string screen = read_file(dir / "screen.txt");
  if (run.screen.find("containers done") == std::string::npos) GTEST_SKIP() << "the run was too quick to show progress";
  const std::string summary = std::to_string(files) + " containers: " + std::to_string(files) + " listed, 0 damaged, 0 unreadable\n";
  EXPECT_EQ(screen.substr(0, summary.size()), summary) << screen;
  EXPECT_EQ(screen.find("containers done"), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
}

}  // namespace
}  // namespace strdump::testing
