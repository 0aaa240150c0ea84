// pseudo: a test build of each container before it is translated, each
// listed string replaced by its record number or a fill, or lengthened and
// moved (strdump/pseudo.h), written as a new file beside nothing it reads.
#pragma once

#include <string>

#include "subcommand.h"

namespace strkit {

struct PseudoArgs {
  Common common;        // one path: a container, or a folder of them
  std::string output;   // -o: the new container, or for a folder the folder of the new ones
  std::string mode;     // id, fill or grow=P%
  bool keep_codes = false;
};

// The subcommand; its exit status: 0 every container built with every
// listed string written, 1 when a record kept its bytes, a container was
// damaged or unreadable, an output was not written or would be an input
// (then nothing is written); 2 for a mode that is none of the three.
int pseudo_command(const PseudoArgs& args);

}  // namespace strkit
