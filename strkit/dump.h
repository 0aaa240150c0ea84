// dump: each container's listing, CONTAINER.txt, as strdump writes it.
#pragma once

#include "files.h"
#include "run.h"
#include "subcommand.h"

namespace strkit {

// Writes PATH.txt, the listing that strdump writes.
FileResult dump_file(const Input& input);

// The subcommand: every container of `args`; its exit status.
int dump_command(const Common& args);

}  // namespace strkit
