// Shared helpers for the tests: a temporary directory that cleans up after
// itself, whole-file reads and writes, and a way to run the built tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace strdump::testing {

// True in the AddressSanitizer build, whose runtime needs an unlimited
// address space: tests that limit it skip themselves there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The names of the entries of `dir`, sorted.
std::vector<std::string> files_in(const std::filesystem::path& dir);

// The listing's bytes for these lines: FF FE, then each line in UTF-16LE as
// given (the caller writes the CR LF).
std::string listing_bytes(std::u16string_view text);

struct RunResult {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path cwd;        // empty: the test's own
  std::uint64_t address_space = 0;  // RLIMIT_AS for the tool; 0: unlimited
  std::uint64_t file_size = 0;      // RLIMIT_FSIZE for the tool, with SIGXFSZ ignored; 0: unlimited
  std::string program = {};         // another program to run in the tool's place (strkit); empty: the tool
  bool emulated = false;            // the program runs under an emulator (set for STRDUMP_TOOL)
};

// Runs the tool with these arguments (none, one or more), waits at most a
// minute, and returns its exit status and what it wrote. The tool is the
// built binary, or the command in STRDUMP_TOOL (e.g. an emulator and an .exe).
// An emulated run that fails without writing a word is made once more: Wine
// has been seen, rarely, to end a run so, and neither tool ever fails without
// a message, so the run taken is the second one, whatever it gives.
RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options = {});

// True when STRDUMP_TOOL names another build of the tool, whose platform may
// lack what POSIX-only cases rely on.
bool tool_is_overridden();

}  // namespace strdump::testing
