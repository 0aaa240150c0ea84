// Decoding tables for the two fixed code pages, generated from the Windows
// best-fit tables by tools/gen_code_page_tables.py.
#pragma once

#include <cstdint>

namespace strdump {

// Trail bytes below this never form a pair; rows of `pairs` start here.
inline constexpr unsigned pair_trail_base = 0x40;
inline constexpr unsigned pair_row_width = 0x100 - pair_trail_base;

struct CodePageTable {
  // 256 units, one per byte; U+FFFD for unlisted bytes and for lead bytes.
  const char16_t* single;
  // 256 entries: 0 for a byte that stands alone, else 1 + the lead byte's row in `pairs`.
  const std::uint8_t* lead;
  // Rows of `pair_row_width` units indexed by trail byte - `pair_trail_base`;
  // 0 where the pair is not listed (no listed pair decodes to U+0000).
  const char16_t* pairs;
};

extern const CodePageTable cp932_table;
extern const CodePageTable cp936_table;

}  // namespace strdump
