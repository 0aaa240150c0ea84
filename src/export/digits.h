// Decimal numbers and fixed text written straight into an entry's room:
// four numbers go into every entry, so they are made without a loop where
// they can be.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

inline char* put_chars(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// How many decimal digits `value` has, without a loop: from its bit width,
// corrected by one comparison (powers[0] is 0, so that 0 has one digit).
inline std::size_t digit_count(std::uint64_t value) {
  static constexpr auto powers = [] {
    std::array<std::uint64_t, 20> p{};  // p[k] = 10^k, but p[0] = 0
    std::uint64_t power = 1;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = power *= 10;
    return p;
  }();
  const auto t = static_cast<std::size_t>(std::bit_width(value | 1) * 1233 >> 12);
  return t - (value < powers[t] ? 1 : 0) + 1;
}

// The decimal digits of `value` at `p`, straight into place. Below 10^8,
// all eight digits are worked out at once in the lanes of one 64-bit word
// and stored together, which writes up to seven bytes past the end it
// returns; larger values go two digits a step.
inline char* put_number(char* p, std::uint64_t value) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (value < 10) {
    *p = static_cast<char>('0' + value);
    return p + 1;
  }
  if (value < 100) {
    std::memcpy(p, pairs + 2 * value, 2);
    return p + 2;
  }
  if (std::endian::native == std::endian::little && value < 100'000'000) {
    // Two lanes of four digits, then four of two, then eight of one, the
    // most significant digit in the lowest byte. The multiply-and-shift
    // pairs divide exactly in the ranges they meet (below 10^4 by 100,
    // below 100 by 10). The leading zeros are the low zero bytes.
    std::uint64_t x = value / 10'000 | value % 10'000 << 32;
    std::uint64_t q = (x * 10'486 >> 20) & 0x0000'007F'0000'007Fu;
    x = q | (x - q * 100) << 16;
    q = (x * 103 >> 10) & 0x000F'000F'000F'000Fu;
    x = q | (x - q * 10) << 8;
    const auto zeros = static_cast<unsigned>(std::countr_zero(x)) / 8;
    x = (x | 0x3030'3030'3030'3030u) >> (8 * zeros);
    std::memcpy(p, &x, 8);
    return p + 8 - zeros;
  }
  char* const end = p + digit_count(value);
  char* q = end;
  while (value >= 100) {
    const auto k = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    q -= 2;
    std::memcpy(q, pairs + k, 2);
  }
  if (value >= 10) {
    std::memcpy(q - 2, pairs + value * 2, 2);
  } else {
    q[-1] = static_cast<char>('0' + value);
  }
  return end;
}

inline void append_number(std::string& out, std::uint64_t value) {
  char digits[20 + 8];
  out.append(digits, static_cast<std::size_t>(put_number(digits, value) - digits));
}

STRDUMP_NAMESPACE_END
