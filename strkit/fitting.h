// Fitting translations to the game's text boxes before they are encoded:
// the limits given on the command line, and the transforms apply runs on
// each translation's text (character map, full-width forms, wrapping).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "font.h"
#include "strdump/fit.h"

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

// What apply is asked to do to each translation before it is encoded.
struct FitRequest {
  std::filesystem::path map;   // a character map file; empty: none
  bool fullwidth = false;
  std::optional<Limit> wrap;   // cells
  std::filesystem::path font;  // with size and width: wrap by the font's advances
  double size = 0;             // pixels to the em
  std::optional<Limit> width;  // pixels
};

// The command line's fitting options as a request: empty, or the reason
// they do not go together (for a usage error).
[[nodiscard]] std::string fit_request_of(const std::string& wrap, const std::string& font, double size,
                                         const std::string& width, const std::string& map, bool fullwidth,
                                         FitRequest& request);

// A request with its map read and its font opened.
struct Fitting {
  bool fullwidth = false;
  std::optional<strdump::CharMap> map;
  std::optional<Limit> wrap;
  std::unique_ptr<Font> font;
  std::optional<Limit> width;
  std::string description;  // the limit as said in refusals: "at 10 cells", "at 240 pixels"

  [[nodiscard]] bool any() const { return fullwidth || map || wrap || font; }
};

// Reads the map and opens the font; nullopt, with the error printed as
// "strkit: FILE: REASON", when either fails.
[[nodiscard]] std::optional<Fitting> open_fitting(const FitRequest& request);

struct Fitted {
  bool ok = false;
  std::string text;    // when ok
  std::string reason;  // when not: "wrapping at 10 cells: 3 lines, at most 2"
};

// The translation as it is written into the container. In this order:
// full-width forms first, so that the wrap measures the characters that
// are written, and the map sees them too; then the wrap, which measures a
// mapped character as its replacement (a code of the map takes its two
// cells, where the wrap would take a run of the notation for a control code
// of none); the map last, so that the line feeds the wrap puts in place of
// spaces are never mapped and its runs of the notation are never split.
[[nodiscard]] Fitted fit_translation(std::string_view text, Fitting& fitting);

}  // namespace strkit
