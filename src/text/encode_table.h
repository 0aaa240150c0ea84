// The strict code page 932 encoding table, generated from the Windows best-fit
// table by tools/gen_cp932_encoder.py. Constant data: nothing is built before
// main.
#pragma once

#include <cstdint>
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// Two levels: cp932_encode_blocks[unit >> 8] is a block of 256 codes in
// cp932_encode_codes, looked up by unit & 0xFF. A code is the lead byte times
// 256 plus the trail byte, or the byte itself below 0x100; 0 means the unit
// has no strict form (U+0000, which encodes as 0x00, aside).
extern const std::uint8_t cp932_encode_blocks[256];
extern const std::uint16_t cp932_encode_codes[];

// The code of a UTF-16 unit, 0 for none (U+0000 too).
inline std::uint16_t cp932_code_of(char16_t unit) {
  return cp932_encode_codes[unsigned{cp932_encode_blocks[unit >> 8]} << 8 | (unit & 0xFFu)];
}

// For the byte notation, by the index of cp932_units (code_page_tables.h):
// where those bytes decode to a character that encodes back to them and that
// the notation shows as itself (no control but TAB and LF), its UTF-8 from the
// low byte up, with the byte count in the top byte; else 0.
extern const std::uint32_t cp932_shown_text[];

STRDUMP_NAMESPACE_END
