// A program of the user's, run without a shell: its words as given, bytes
// through pipes to its standard input and from its standard output, its
// standard error left as strkit's, and a time limit. (Not process.h: that
// name is the Windows C runtime's, which files.cpp includes.)
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strkit {

// A command line split into words, with no shell between: blanks (space,
// TAB) separate words; '...' and "..." hold blanks and the other quote, with
// nothing inside them special (no escapes, so Windows paths keep their
// backslashes); quoted and unquoted pieces next to each other make one word.
// Nothing else is special: no variables, globs, pipes or redirections.
struct Words {
  std::vector<std::string> words;
  std::string error;  // not empty when the line cannot be split (an unclosed quote, no words)
};
Words split_words(std::string_view line);

struct ChildRun {
  bool started = false;
  std::string error;           // when not started: why ("No such file or directory")
  bool exited = false;         // ended by itself, with `status`
  int status = -1;
  bool timed_out = false;      // stopped at the time limit, with what it started
  std::string output;          // its standard output, as far as it came
};

// Starts `words` (the program, looked up on PATH when it names no folder,
// and its arguments), writes `input` to its standard input, closing it at
// the end, and reads its standard output until it closes, both at once so
// that neither side waits on the other. After `timeout_seconds` (when set)
// the program is killed with the processes it started (its process group
// on POSIX, its job object on Windows).
ChildRun run_child(const std::vector<std::string>& words, std::string_view input,
                   std::optional<double> timeout_seconds);

// The same with the input in pieces, written one after another, and the
// output handed to `take` a block at a time as it comes rather than
// gathered in ChildRun::output, so that answers are read while the program
// still writes. Blocks come in order, one call at a time (from a thread of
// run_child's own on Windows).
using OutputSink = std::function<void(std::string_view block)>;
ChildRun run_child(const std::vector<std::string>& words, const std::vector<std::string_view>& input,
                   std::optional<double> timeout_seconds, const OutputSink& take);

}  // namespace strkit
