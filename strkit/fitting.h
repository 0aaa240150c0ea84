// Fitting translations to the game's text boxes before they are encoded:
// the limits given on the command line, and the transforms apply runs on
// each translation's text (character map, full-width forms, wrapping).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace strkit {

// "N" or "N:LINES": at most N a line (cells, or pixels), and at most LINES
// lines. Both are decimal, at least 1; LINES absent is 0, any number.
struct Limit {
  std::size_t value = 0;
  std::size_t lines = 0;
};

// Nullopt for anything else than "N" or "N:LINES" as above (a sign, a space,
// zero, an empty part, a number past a million).
[[nodiscard]] std::optional<Limit> parse_limit(std::string_view text);

}  // namespace strkit
