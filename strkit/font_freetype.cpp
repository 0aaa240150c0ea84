// FreeType's reader: the file is checked first (font_sfnt.h), so that it
// takes what the stb reader takes; FreeType then reads the glyphs and
// advances, unscaled and unhinted.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <utility>
#include <vector>

#include "font_backends.h"
#include "font_sfnt.h"

namespace strkit {

namespace {

class FreetypeFont final : public CachedFont {
 public:
  FreetypeFont(double size_px, std::uint16_t units_per_em, std::vector<std::uint8_t> bytes)
      : CachedFont(size_px, units_per_em), bytes_(std::move(bytes)) {}
  ~FreetypeFont() override {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FreetypeFont(const FreetypeFont&) = delete;
  FreetypeFont& operator=(const FreetypeFont&) = delete;

  // Empty on success, else the reason.
  std::string load(int face, const sfnt::Face& checked) {
    if (FT_Init_FreeType(&library_) != 0) return "FreeType cannot start";
    if (FT_New_Memory_Face(library_, bytes_.data(), static_cast<FT_Long>(bytes_.size()), face, &face_) != 0) {
      face_ = nullptr;
      return "FreeType cannot read it";
    }
    // The character map the check decoded, the last of its ids as there.
    for (FT_Int k = face_->num_charmaps; k-- > 0;) {
      const FT_CharMap map = face_->charmaps[k];
      if (map->platform_id == checked.cmap_platform && map->encoding_id == checked.cmap_encoding) {
        if (FT_Set_Charmap(face_, map) != 0) break;
        return {};
      }
    }
    return "FreeType cannot read its character map";
  }

 protected:
  std::uint32_t glyph(char32_t c) override { return FT_Get_Char_Index(face_, c); }
  std::uint32_t advance_units(std::uint32_t g) override {
    FT_Fixed units = 0;
    if (FT_Get_Advance(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &units) != 0) return 0;
    return units < 0 ? 0 : static_cast<std::uint32_t>(units);
  }

 private:
  std::vector<std::uint8_t> bytes_;  // FreeType reads the face from them for as long as it lives
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace

std::unique_ptr<Font> open_freetype(const std::filesystem::path& path, double size_px, std::string& error,
                                    int face) {
  error = size_error(size_px);
  if (!error.empty()) return nullptr;
  std::vector<std::uint8_t> bytes;
  error = sfnt::read_file(path, bytes);
  if (!error.empty()) return nullptr;
  sfnt::Face checked;
  error = sfnt::read_face(bytes, face, checked);
  if (!error.empty()) return nullptr;
  auto font = std::make_unique<FreetypeFont>(size_px, checked.units_per_em, std::move(bytes));
  error = font->load(face, checked);
  if (!error.empty()) return nullptr;
  return font;
}

}  // namespace strkit
