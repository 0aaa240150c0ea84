// What the subcommands over many containers (dump, list, export, check)
// share: exit statuses, the paths they are given, and the summary of a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "run.h"

namespace strkit {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// The options of every subcommand over many containers.
struct Common {
  std::vector<std::string> paths;
  std::string name;
  unsigned threads = 0;
};

// A path given on the command line, in UTF-8 whatever the system.
std::filesystem::path to_path(const std::string& utf8);

// A command line that asks for what cannot be: its line, and the status.
int usage_error(std::string_view what);

// The containers of `common`'s paths; a folder's search leaves out
// `outputs`, this run's own outputs inside it (list's file, export's folder).
std::vector<Input> inputs_of(const Common& common, const std::vector<std::filesystem::path>& outputs);

// The summary line when there were several containers, and the status.
int finish(const std::vector<Input>& inputs, const Tally& tally, std::string_view verb);

// "strkit: no containers found", and the status, when `inputs` is empty.
int no_containers();

}  // namespace strkit
