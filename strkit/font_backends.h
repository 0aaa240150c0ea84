// The two readers behind Font::open: FreeType where the build has it (Linux),
// the header-only stb_truetype elsewhere (the Windows build). Both are built
// on Linux, so that the tests can hold the one to the other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "font.h"

namespace strkit {

// What both readers share: the per-character cache, and the width in
// pixels as advance * size / units per em in double, the same on every
// system.
class CachedFont : public Font {
 public:
  CachedFont(double size_px, std::uint16_t units_per_em) : size_px_(size_px), units_per_em_(units_per_em) {}
  double advance(char32_t c) final { return entry(c).advance; }
  bool covers(char32_t c) final { return entry(c).glyph != 0; }

 protected:
  // The glyph of `c`, 0 where the font has none; the unscaled advance of a glyph.
  virtual std::uint32_t glyph(char32_t c) = 0;
  virtual std::uint32_t advance_units(std::uint32_t glyph) = 0;

 private:
  struct Entry {
    std::uint32_t glyph;
    double advance;
  };
  const Entry& entry(char32_t c);
  double size_px_;
  std::uint16_t units_per_em_;
  std::unordered_map<char32_t, Entry> cache_;
};

// The reason a size cannot be measured at (empty when it can).
std::string size_error(double size_px);

// FreeType's reader; defined only in builds that have FreeType.
std::unique_ptr<Font> open_freetype(const std::filesystem::path& path, double size_px, std::string& error,
                                    int face = 0);

// stb_truetype's reader, given only the checked tables (see font_stb.cpp).
std::unique_ptr<Font> open_stb(const std::filesystem::path& path, double size_px, std::string& error,
                               int face = 0);
// The same on a font file's bytes in memory.
std::unique_ptr<Font> open_stb_bytes(std::span<const std::uint8_t> bytes, double size_px, std::string& error,
                                     int face = 0);

}  // namespace strkit
