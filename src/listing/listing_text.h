// The text of a listing line, written straight from a record's code page 932
// bytes into the output block, 64 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace strdump {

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

}  // namespace strdump
