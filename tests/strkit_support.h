// Running strkit in the end-to-end tests: the built command, or STRKIT_TOOL
// (an emulator and strkit.exe).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace strdump::testing {

inline bool strkit_is_overridden() {
  const char* tool = std::getenv("STRKIT_TOOL");
  return tool != nullptr && *tool != '\0';
}

inline RunResult strkit(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  const bool emulated = strkit_is_overridden();
  return run_tool(args, {.cwd = cwd, .program = emulated ? std::getenv("STRKIT_TOOL") : STRKIT_BINARY, .emulated = emulated});
}

}  // namespace strdump::testing
