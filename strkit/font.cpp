/*
 * Sends each open to the one reader chosen at build time, passing its arguments on unchanged.
 */
#include "font.h"

#include "font_backends.h"

namespace strkit {

std::unique_ptr<Font> Font::open(const std::filesystem::path& path, double size_px, std::string& error, int face) {
#ifdef STRKIT_FONT_FREETYPE
  return open_freetype(path, size_px, error, face);
#else
  return open_stb(path, size_px, error, face);
#endif
}

}  // namespace strkit
