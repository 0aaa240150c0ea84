// The byte notation written straight into an output buffer, for writers of
// many strings (the exports), which size their room once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// Bytes put_notation may write beyond the end it returns.
inline constexpr std::size_t notation_overrun = 128;

// Room for the notation of `raw_bytes` bytes: a byte takes at most 8 (a run
// of one byte between two characters: brackets and two digits).
constexpr std::uint64_t notation_room(std::uint64_t raw_bytes) { return 8 * raw_bytes + notation_overrun; }

// Writes what append_notation gives for `raw` at `p` and returns the end.
// Bytes after `raw` up to `readable_end` may be read (not used); nullptr
// stands for the end of `raw`.
char* put_notation(std::span<const std::uint8_t> raw, const std::uint8_t* readable_end, char* p);

STRDUMP_NAMESPACE_END
