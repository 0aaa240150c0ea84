// Decoding of counted byte strings in code page 932 (Shift JIS) or 936 (GBK)
// into UTF-16, as the Windows tables of those numbers define them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "text/code_page_tables.h"
#include "text/wide_text.h"
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

inline constexpr unsigned code_page_shift_jis = 932;
inline constexpr unsigned code_page_gbk = 936;

// Stands for a byte sequence the code page does not define.
inline constexpr char16_t replacement_unit = u'\uFFFD';

// The table of `code_page`, or nullptr when it is neither 932 nor 936.
const CodePageTable* find_code_page(unsigned code_page);

// Decodes every byte of `bytes` into `out`, which needs room for bytes.size()
// units (no byte yields more than one), and returns the number of units.
// Invalid sequences become U+FFFD: a lead byte at the end, or one whose next
// byte forms no listed pair with it. When that next byte is ASCII it is
// decoded on its own, so no ASCII character is ever swallowed; otherwise the
// two bytes together become one U+FFFD.
std::size_t decode_into(const CodePageTable& table, std::span<const std::uint8_t> bytes,
                        char16_t* out);

// Replaces `out` with the decoding of exactly `bytes` (no terminator is looked
// for or added). False, with `out` empty, for no bytes or an unknown code page.
bool decode_code_page(unsigned code_page, std::span<const std::uint8_t> bytes, WideText& out);

STRDUMP_NAMESPACE_END
