// charset: the characters that translations need beyond what their sources
// and code page 932 give, and a character map giving each a code.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "strdump/fit.h"

namespace strkit {

struct CharsetRequest {
  std::vector<std::filesystem::path> translations;
  std::optional<strdump::CodeRange> map_auto;  // set: write a map with codes of this range
  std::filesystem::path output;                // the map file, with map_auto
};

// 0 none needed, or the map written; 1 characters needed (and no map
// asked for), the range too small, or a file not read or not written.
int charset_command(const CharsetRequest& request);

}  // namespace strkit
