// Decoding tables for the two fixed code pages, generated from the Windows
// best-fit tables by tools/gen_code_page_tables.py. They are constant data:
// nothing is built before main.
#pragma once

#include <cstdint>
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// One table for both kinds of character, so that a decoder needs no branch
// on the kind. A byte that stands alone is looked up in row 0 by itself; a
// lead byte selects its own row of 256 units, looked up by the trail byte.
struct CodePageTable {
  // 256 entries: 0 for a byte that stands alone, else the lead byte's row.
  const std::uint8_t* rows;
  // Rows of 256 units. Row 0: one per byte, U+FFFD for unlisted bytes and for
  // lead bytes. The others: 0 where the pair is not listed (no listed pair
  // decodes to U+0000).
  const char16_t* units;
};

extern const CodePageTable cp932_table;
extern const CodePageTable cp936_table;

// The arrays behind cp932_table, for the listing's block decoder, which
// indexes them directly rather than through the pointers above.
extern const std::uint8_t cp932_rows[256];
extern const char16_t cp932_units[];
// cp932_units as UTF-8: the bytes from the low byte up, their count in the
// top byte; 0 where the unit is 0.
extern const std::uint32_t cp932_utf8[];
extern const std::uint8_t cp936_rows[256];
extern const char16_t cp936_units[];

STRDUMP_NAMESPACE_END
