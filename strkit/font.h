// A font's advance widths, for measuring lines in proportional text boxes:
// unhinted advances scaled to a pixel size, so that one font measures the
// same on every system. TrueType and OpenType files, and .ttc collections.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace strkit {

// One thread at a time: advance() and covers() fill the font's cache, so a
// run that measures on several threads opens a Font for each.
class Font {
 public:
  // Face `face` of the file at `path`, at `size_px` pixels to the em. Null,
  // with `error` set to the reason, when the file is no font it can read.
  static std::unique_ptr<Font> open(const std::filesystem::path& path, double size_px, std::string& error,
                                    int face = 0);
  virtual ~Font() = default;
  // The advance of `c` in pixels; a character the font lacks measures as
  // its missing glyph does. Cached per character.
  virtual double advance(char32_t c) = 0;
  // Whether the font has a glyph for `c`.
  virtual bool covers(char32_t c) = 0;
};

}  // namespace strkit
