// Upper-case hex digits as the listing and the exports write offsets and
// raw bytes: one table and one offset writer for every writer of the library.
#pragma once

#include <cstdint>

#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

inline constexpr char upper_hex_digits[] = "0123456789ABCDEF";

// "0x%08X" of `offset` at `p`; returns the end (10 bytes on).
inline char* put_hex_offset(char* p, std::uint32_t offset) {
  *p++ = '0';
  *p++ = 'x';
  for (int k = 0; k < 8; ++k) *p++ = upper_hex_digits[offset >> (28 - 4 * k) & 0xF];
  return p;
}

STRDUMP_NAMESPACE_END
