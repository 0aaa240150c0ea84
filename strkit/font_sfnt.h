// The part of a TrueType/OpenType file that advances need, read with every
// offset checked against the file: the font's place in a collection, its
// table directory, head, hhea, hmtx, maxp and its Unicode character map.
// Both font backends take a file only when this reads it, so that a file
// is taken or refused alike on every system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace strkit::sfnt {

// Characters first..last map to glyphs glyph, glyph + 1, ...
struct Group {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t glyph = 0;
};

struct Face {
  std::uint16_t units_per_em = 0;
  std::uint16_t glyph_count = 0;    // maxp's numGlyphs
  std::uint16_t long_metrics = 0;   // hhea's numberOfHMetrics
  std::span<const std::uint8_t> head, hhea, hmtx, maxp;  // the tables, inside the file's bytes
  // The character map taken (by FreeType's own preference: a UCS-4 one, else
  // any Unicode one, the last in the file first), as its ids say it.
  std::uint16_t cmap_platform = 0;
  std::uint16_t cmap_encoding = 0;
  std::uint16_t cmap_format = 0;
  // That map decoded: sorted, disjoint, glyph 0 and glyphs past the font's
  // count left out (FreeType maps those to 0 too).
  std::vector<Group> groups;
};

// Reads face `face` (0 for a font that is no collection) of `bytes` into
// `out`. Empty on success, else the reason the file is refused.
std::string read_face(std::span<const std::uint8_t> bytes, int face, Face& out);

// The glyph of `c` in `groups`; 0 where none.
std::uint32_t glyph_of(const std::vector<Group>& groups, char32_t c);

// The whole file at `path` into `bytes`; empty on success, else the reason.
std::string read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);

}  // namespace strkit::sfnt
