// The stb font reader (the Windows build's) on arbitrary bytes. The first
// byte picks the face (its low two bits) and the size; the rest is the file.
// Besides never reading outside the bytes or crashing:
//   - a refusal is one line, and the check refuses it too;
//   - a font taken maps each character as the checked, decoded character
//     map says, and measures it as the checked hmtx says, scaled to the
//     size: stb reads what was checked and nothing else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "font_backends.h"
#include "font_sfnt.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_font: invariant broken: %s\n", what);
    std::abort();
  }
}

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr double sizes[] = {1, 7.5, 12, 16, 24, 31.5, 100, 1e-3};
  const int face = data[0] & 3;
  const double size_px = sizes[(data[0] >> 2) & 7];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  std::string error;
  auto font = strkit::open_stb_bytes(bytes, size_px, error, face);
  strkit::sfnt::Face checked;
  const std::string check_error = strkit::sfnt::read_face(bytes, face, checked);
  if (font == nullptr) {
    check(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line");
    check(!check_error.empty(), "the stb reader refuses only what the check refuses");
    return 0;
  }
  check(error.empty() && check_error.empty(), "a font taken is checked");

  // Characters at and around each group's ends, and some others.
  std::vector<char32_t> characters = {0, U' ', U'A', U'i', U'W', 0x3042, 0x6f22, 0xfffe, 0xffff, 0x10000, 0x10ffff,
                                      0x110000, 0xffffffff};
  for (std::size_t k = 0; k < checked.groups.size() && k < 64; ++k) {
    const strkit::sfnt::Group& g = checked.groups[k];
    for (std::uint32_t c : {g.first - 1, g.first, g.first + (g.last - g.first) / 2, g.last, g.last + 1})
      characters.push_back(c);
  }
  for (char32_t c : characters) {
    const std::uint32_t glyph = c > 0x10ffff ? 0 : strkit::sfnt::glyph_of(checked.groups, c);
    check(glyph < checked.glyph_count, "a glyph the font has");
    check(font->covers(c) == (glyph != 0), "covered as the checked map says");
    const std::size_t metric = std::min<std::size_t>(glyph, checked.long_metrics - 1u);
    const double expected = u16(checked.hmtx, 4 * metric) * size_px / checked.units_per_em;
    check(font->advance(c) == expected, "measured as the checked hmtx says");
    check(font->advance(c) == expected, "the cached width is the width");
  }
  return 0;
}
