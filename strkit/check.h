// check: the bytes of each container that other tools or a write-back may
// mishandle, one line per finding and a count by class.
#pragma once

#include <cstddef>
#include <string_view>

#include "files.h"
#include "run.h"
#include "subcommand.h"

namespace strkit {

// One line per finding, bytes of one class side by side in a record being
// one finding; counts by class in FileResult::counts.
FileResult check_file(const Input& input);
// The classes of check's findings, in the order of its summary.
std::size_t finding_class_count();
std::string_view finding_class_name(std::size_t k);
bool finding_class_is_lossy(std::size_t k);

struct CheckArgs {
  Common common;
  bool strict = false;  // exit with status 1 for notes too
};
// The subcommand; its exit status.
int check_command(const CheckArgs& args);

}  // namespace strkit
