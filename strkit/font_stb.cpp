// stb_truetype's reader. stb trusts the offsets of the file it is given, so
// it is never given the file: the checked tables (font_sfnt.h) are copied
// into a font of their own, whose every offset this code wrote, and stb
// reads that: head, hhea, maxp, the long metrics of hmtx, the decoded
// character map as one format 12 map, and empty glyf and loca (which stb
// asks for and never reads for advances). Whatever the file holds besides,
// stb never sees.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "font_backends.h"
#include "font_sfnt.h"

namespace strkit {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xffff);
}

// The font stb reads, built from the checked face.
std::vector<std::uint8_t> rebuild(const sfnt::Face& face) {
  std::vector<std::uint8_t> cmap;
  put16(cmap, 0);   // version
  put16(cmap, 1);   // one map:
  put16(cmap, 3);   // Windows,
  put16(cmap, 10);  // full Unicode,
  put32(cmap, 12);  // right after this record
  put16(cmap, 12);  // format 12
  put16(cmap, 0);
  put32(cmap, static_cast<std::uint32_t>(16 + 12 * face.groups.size()));
  put32(cmap, 0);  // language
  put32(cmap, static_cast<std::uint32_t>(face.groups.size()));
  for (const sfnt::Group& g : face.groups) {
    put32(cmap, g.first);
    put32(cmap, g.last);
    put32(cmap, g.glyph);
  }
  const std::span<const std::uint8_t> empty;
  struct Table {
    const char* tag;
    std::span<const std::uint8_t> bytes;
  };
  // In tag order, as the directory wants them.
  const Table tables[] = {
      {"cmap", cmap},
      {"glyf", empty},
      {"head", face.head.first(54)},
      {"hhea", face.hhea.first(36)},
      {"hmtx", face.hmtx.first(4 * std::size_t{face.long_metrics})},
      {"loca", empty},
      {"maxp", face.maxp.first(6)},
  };
  constexpr std::uint32_t count = std::size(tables);
  std::vector<std::uint8_t> out;
  put32(out, 0x00010000);
  put16(out, count);
  put16(out, 64);  // search range, entry selector, range shift for 7 tables
  put16(out, 2);
  put16(out, count * 16 - 64);
  std::uint32_t offset = 12 + 16 * count;
  for (const Table& t : tables) {
    out.insert(out.end(), t.tag, t.tag + 4);
    put32(out, 0);  // checksum: stb does not read it
    put32(out, offset);
    put32(out, static_cast<std::uint32_t>(t.bytes.size()));
    offset += static_cast<std::uint32_t>((t.bytes.size() + 3) & ~std::size_t{3});
  }
  for (const Table& t : tables) {
    out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  }
  return out;
}

class StbFont final : public CachedFont {
 public:
  StbFont(double size_px, std::uint16_t units_per_em, std::vector<std::uint8_t> bytes)
      : CachedFont(size_px, units_per_em), bytes_(std::move(bytes)) {}
  bool load() { return stbtt_InitFont(&info_, bytes_.data(), 0) != 0; }

 protected:
  std::uint32_t glyph(char32_t c) override {
    const int g = stbtt_FindGlyphIndex(&info_, static_cast<int>(c));  // c <= U+10FFFF here
    return g < 0 ? 0 : static_cast<std::uint32_t>(g);
  }
  std::uint32_t advance_units(std::uint32_t g) override {
    int width = 0;
    stbtt_GetGlyphHMetrics(&info_, static_cast<int>(g), &width, nullptr);
    // stb reads the advance as signed; it is unsigned, as FreeType reads it.
    return static_cast<std::uint16_t>(width);
  }

 private:
  std::vector<std::uint8_t> bytes_;  // the rebuilt font, which info_ points into
  stbtt_fontinfo info_{};
};

}  // namespace

std::unique_ptr<Font> open_stb_bytes(std::span<const std::uint8_t> bytes, double size_px, std::string& error,
                                     int face) {
  error = size_error(size_px);
  if (!error.empty()) return nullptr;
  sfnt::Face checked;
  error = sfnt::read_face(bytes, face, checked);
  if (!error.empty()) return nullptr;
  auto font = std::make_unique<StbFont>(size_px, checked.units_per_em, rebuild(checked));
  if (!font->load()) {
    error = "stb_truetype cannot read it";
    return nullptr;
  }
  return font;
}

std::unique_ptr<Font> open_stb(const std::filesystem::path& path, double size_px, std::string& error, int face) {
  error = size_error(size_px);
  if (!error.empty()) return nullptr;
  std::vector<std::uint8_t> bytes;
  error = sfnt::read_file(path, bytes);
  if (!error.empty()) return nullptr;
  return open_stb_bytes(bytes, size_px, error, face);
}

}  // namespace strkit
