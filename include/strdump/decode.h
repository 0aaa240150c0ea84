// Code page 932 bytes decoded as the listing decodes them, one string at a
// time: for a caller that makes a record's text only when it is asked for
// (the Python module's Record.text). read_container() in strdump/strdump.h
// decodes every record at once.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <cstdint>
#include <span>

STRDUMP_NAMESPACE_BEGIN

// Decodes `raw` into `out`, which has room for raw.size() units: one unit a
// character, as the listing shows it (a byte sequence the code page does
// not define is U+FFFD; a line feed stays one U+000A). Returns the units
// written. A zero byte decodes to U+0000, which the listing's text ends at:
// cutting there is the caller's.
[[nodiscard]] std::size_t decode_cp932(std::span<const std::uint8_t> raw, char16_t* out);

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
