// lint: translation files checked against their containers, as a quality
// gate for a translation project (text, JSON Lines or JUnit XML).
#pragma once

#include <string>
#include <vector>

#include "subcommand.h"

namespace strkit {

struct LintArgs {
  std::string containers;                 // a container, or a folder of them
  std::vector<std::string> translations;  // translation files, or folders of them as export lays them out
  std::string name;                       // --name GLOB, in a folder of containers
  unsigned threads = 0;
  std::string format = "text";  // text, jsonl or junit
  bool strict = false;          // warnings fail the run too
  bool grow = false;            // fit as apply --grow would
  std::string columns;          // N[:LINES]
  bool count_codes = false;
  std::string font;             // FILE
  double size = 0;              // --size PX
  std::string width;            // PX[:LINES]
  std::string charset;          // FILE of characters
  std::string language;
};

// 0 clean, 1 an error (or with --strict a warning), 2 usage or an input
// that cannot be read.
int lint_command(const LintArgs& args);

}  // namespace strkit
