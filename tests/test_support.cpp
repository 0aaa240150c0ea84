/*
 * Gives tests a scratch directory, whole-file reads and writes, and a child process whose output
 * is captured. run_tool passes its arguments to run_once, which forks, points the child's standard
 * output and error at two files in a TempDir, applies the limits and executes the command. The
 * parent polls until the child ends or a minute has passed, then reads both files before the
 * TempDir is destroyed with them. The command comes from options.program if set, else from
 * STRDUMP_TOOL, else from STRDUMP_BINARY.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace strdump::testing {

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = base / ("strdump-test-" + std::to_string(random()));
    // create_directory returns false for a directory that already exists, so a taken name leads to
    // another attempt with a new number. Other failures, such as a missing base directory, throw
    // from here.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no specified order, so tests can compare the list only
  // once it is sorted.
  std::sort(names.begin(), names.end());
  return names;
}

std::string listing_bytes(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (const char16_t unit : text) {
    // Low byte first: U+3042 becomes 42 30.
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

bool tool_is_overridden() {
  const char* tool = std::getenv("STRDUMP_TOOL");
  return tool != nullptr && *tool != '\0';
}

namespace {

RunResult run_once(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> command;
  if (!options.program.empty()) {
    // Words are split at whitespace alone and quotes mean nothing, so a path with a space in it
    // would become two arguments.
    std::istringstream words(options.program);
    for (std::string word; words >> word;) command.push_back(word);
  } else if (tool_is_overridden()) {
    std::istringstream words(std::getenv("STRDUMP_TOOL"));
    for (std::string word; words >> word;) command.push_back(word);
  } else {
    command.push_back(STRDUMP_BINARY);
  }
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of command, so command must not change between here and execvp.
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  TempDir capture;
  // These strings are built before the fork because allocating memory in the child is not
  // async-signal-safe.
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  const std::string cwd = options.cwd.string();

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (options.address_space != 0) {
      const rlimit limit{options.address_space, options.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.file_size != 0) {
      // Ignored, SIGXFSZ turns a write past the limit into a short write,
      // then EFBIG, as a full disk would fail midway.
      const rlimit limit{options.file_size, options.file_size};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR) _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }

  RunResult result;
  int wait_status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The killed child still has to be reaped. It ended by a signal, so WIFEXITED is false and
      // the status stays -1.
      waitpid(pid, &wait_status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace

RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result = run_once(args, options);
  const bool emulated = options.emulated || (options.program.empty() && tool_is_overridden());
  // A status of -1, from a signal or the timeout, is not repeated; only a positive exit status
  // with both outputs empty is.
  if (emulated && result.status > 0 && result.out.empty() && result.err.empty()) {
    std::fprintf(stderr, "note: the emulated run ended in status %d without a word; running it again\n", result.status);
    result = run_once(args, options);
  }
  return result;
}

}  // namespace strdump::testing
