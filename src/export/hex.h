// The raw bytes of every entry as upper-case hex, and offsets as the listing
// writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "text/block_masks.h"  // STRDUMP_SSE2
#include "text/hex_text.h"
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// Upper-case hex of every byte of `raw` at `p`, sixteen at a time where
// SSE2 is at hand. When the bytes up to `readable_end` may be read, a short
// rest is done in one more step too, which writes up to 30 bytes past the
// end it returns.
inline char* put_hex(char* p, std::span<const std::uint8_t> raw,
                     [[maybe_unused]] const std::uint8_t* readable_end = nullptr) {
  const std::uint8_t* in = raw.data();
  std::size_t n = raw.size();
#ifdef STRDUMP_SSE2
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i letter_gap = _mm_set1_epi8('A' - '0' - 10);
  const auto digits = [&](__m128i nibbles) {
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero), _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letter_gap));
  };
  const auto put_16 = [&](const std::uint8_t* from, char* to) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low_nibble));
    const __m128i low = digits(_mm_and_si128(v, low_nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpackhi_epi8(high, low));
  };
  for (; n >= 16; n -= 16, in += 16, p += 32) put_16(in, p);
  if (n != 0 && readable_end != nullptr && readable_end - in >= 16) {
    put_16(in, p);
    return p + 2 * n;
  }
#endif
  for (; n != 0; --n, ++in) {
    *p++ = upper_hex_digits[*in >> 4];
    *p++ = upper_hex_digits[*in & 15];
  }
  return p;
}

inline void append_hex(std::string& out, std::span<const std::uint8_t> raw) {
  const std::size_t at = out.size();
  out.resize(at + 2 * raw.size());
  put_hex(out.data() + at, raw);
}

inline void append_offset(std::string& out, std::uint32_t offset) {
  char digits[10];
  out.append(digits, static_cast<std::size_t>(put_hex_offset(digits, offset) - digits));
}

STRDUMP_NAMESPACE_END
