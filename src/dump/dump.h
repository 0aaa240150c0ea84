// The command's run over one container: load, write the listing beside it,
// report. The library's dump() and the command's main both call it.
#pragma once

#include <filesystem>
#include <string>

#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN

// Exit statuses, documented in the README.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_out_of_memory = 3;

// A run's messages, kept instead of printed: what would go to standard
// output and to standard error.
struct RunMessages {
  std::string out;
  std::string err;
};

// Loads `path`, writes the listing `path`.txt and reports on standard output
// and standard error, or into `kept` when it is given. Returns the exit status.
int dump_strings(const char* path, RunMessages* kept = nullptr);
// The same for a path in the platform's own form (UTF-16 on Windows, where
// the messages name it in UTF-8).
int dump_strings(const std::filesystem::path& path, RunMessages* kept = nullptr);

// Writes "strdump: out of memory" to standard error and ends the process at
// once with exit_out_of_memory, storing nothing more. Installed as the new
// handler, so it runs where the allocation failed, before any unwinding.
[[noreturn]] void out_of_memory();

STRDUMP_NAMESPACE_END
