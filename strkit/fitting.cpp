#include "fitting.h"

namespace strkit {
namespace {

// Decimal digits only, 1 to a million: no box is wider, and the bound keeps
// the arithmetic on it far from overflow.
std::optional<std::size_t> count_of(std::string_view text) {
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value == 0 || value > 1000000) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Limit> parse_limit(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::optional<std::size_t> value = count_of(text.substr(0, colon));
  if (!value) return std::nullopt;
  if (colon == std::string_view::npos) return Limit{*value, 0};
  const std::optional<std::size_t> lines = count_of(text.substr(colon + 1));
  if (!lines) return std::nullopt;
  return Limit{*value, *lines};
}

}  // namespace strkit
