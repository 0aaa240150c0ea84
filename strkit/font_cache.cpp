#include <cmath>

#include "font_backends.h"

namespace strkit {

const CachedFont::Entry& CachedFont::entry(char32_t c) {
  if (const auto found = cache_.find(c); found != cache_.end()) return found->second;
  // Past Unicode no character exists: the missing glyph, in both readers alike.
  const std::uint32_t g = c > 0x10ffff ? 0 : glyph(c);
  const double width = static_cast<double>(advance_units(g)) * size_px_ / static_cast<double>(units_per_em_);
  return cache_.emplace(c, Entry{g, width}).first->second;
}

std::string size_error(double size_px) {
  if (!std::isfinite(size_px) || size_px <= 0) return "the size must be a number of pixels above 0";
  return {};
}

}  // namespace strkit
