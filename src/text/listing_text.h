// The text of a listing line, written straight from a record's code page 932
// bytes into the output block, 64 bytes at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// Stores one UTF-16 unit at `p` in little-endian order and returns the next place.
inline std::uint8_t* put_unit(std::uint8_t* p, char16_t unit) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &unit, 2);  // one store, already in the listing's byte order
  } else {
    p[0] = static_cast<std::uint8_t>(unit);
    p[1] = static_cast<std::uint8_t>(unit >> 8);
  }
  return p + 2;
}

// Bytes put_listing_text may write beyond the end it returns; they are
// overwritten by what follows.
inline constexpr std::size_t listing_text_overrun = 128;

// Writes as UTF-16LE what decode_into gives for `bytes` with code page 932,
// cut at the first U+0000 and with every U+000A stored as CR LF, and returns
// the end. `p` needs room for 4 bytes per input byte plus listing_text_overrun.
// Bytes after `bytes` up to `readable_end` may be read (not used); nullptr
// stands for the end of `bytes`.
std::uint8_t* put_listing_text(std::span<const std::uint8_t> bytes, const std::uint8_t* readable_end,
                               std::uint8_t* p);

// The same text as UTF-8, each line feed kept as it is. `p` needs room for 3
// bytes per input byte plus listing_text_overrun.
std::uint8_t* put_utf8_text(std::span<const std::uint8_t> bytes, const std::uint8_t* readable_end,
                            std::uint8_t* p);

STRDUMP_NAMESPACE_END
