// One run of the tool over one container.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "container/record_walk.h"
#include "strdump/version.h"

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

// The whole job in memory: container bytes to listing bytes, no files; for
// callers that embed the core. The size is not checked (render_container does).
ContainerListing render_listing(std::span<const std::uint8_t> container);

// Writes "strdump: out of memory" to standard error and ends the process at
// once with exit_out_of_memory, storing nothing more. Installed as the new
// handler, so it runs where the allocation failed, before any unwinding.
[[noreturn]] void out_of_memory();

STRDUMP_NAMESPACE_END
