// Many containers, one answer in a fixed order: the work of each file may
// run on any thread, but what it prints is held until every file before it
// has printed, then written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files.h"

namespace strkit {

enum class Outcome { done, damaged, unreadable };

struct FileResult {
  Outcome outcome = Outcome::done;
  std::string out;  // for standard output
  std::string err;  // whole lines for standard error
  std::vector<std::uint64_t> counts;  // check: findings by class
  bool not_written = false;           // its output could not be stored
};

// Each container in one count; not_written takes it whatever else held.
struct Tally {
  std::size_t done = 0, damaged = 0, unreadable = 0, not_written = 0;
};

// Runs `work` on every input on up to `threads` threads (0: as many as the
// machine has), hands each result in input order to `emit`, and shows a
// progress line on standard error when it is a terminal and the run takes
// more than about a second.
Tally run_files(const std::vector<Input>& inputs, unsigned threads,
                const std::function<FileResult(const Input&)>& work,
                const std::function<void(FileResult&)>& emit);

// "3 containers: 2 listed, 1 damaged, 0 unreadable", and ", 1 not written"
// when any was not.
std::string summary(const Tally& tally, std::string_view verb);

// Writes all of `text` to standard output or standard error (the console's
// wide calls on a Windows console). False when the write failed.
bool write_out(std::string_view text);
void write_err(std::string_view text);
bool err_is_terminal();
bool out_is_terminal();

}  // namespace strkit
