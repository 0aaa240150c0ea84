// Builds tiny TrueType fonts and collections, for the font tests and the
// font fuzzer's corpus: the tables a font's advances are read from (cmap,
// head, hhea, hmtx, maxp) and empty outlines (glyf, loca), as the format
// says. Damaged fonts are made by editing the result.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace strdump::build {

struct Font {
  std::uint16_t units_per_em = 1000;
  std::vector<std::uint16_t> advances = {500};  // per glyph; glyph 0 is the missing glyph
  std::uint16_t long_metrics = 0;               // hhea's count of advances; 0: one per glyph
  std::vector<std::pair<char32_t, std::uint16_t>> map;  // character, glyph; sorted by character
  // The format 4 map's segments: runs of consecutive characters, each
  // through the glyph array with this delta (0: each character through
  // idDelta alone, a segment of its own).
  std::uint16_t glyph_array_delta = 0;
  bool format12 = false;  // a format 12 map too (always when a character is past U+FFFF)
};

// The font's bytes.
std::vector<std::uint8_t> font_bytes(const Font& font);

// A .ttc collection of `fonts` (each a whole TrueType/OpenType file): its
// header, then each font's table directory and tables, offsets rewritten.
std::vector<std::uint8_t> collection_bytes(const std::vector<std::vector<std::uint8_t>>& fonts);

// Where table `tag` is in `font` (a single font's bytes): the offset of its
// directory record; 0 where it has none.
std::size_t table_record(const std::vector<std::uint8_t>& font, const char* tag);

}  // namespace strdump::build
