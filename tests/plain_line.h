// The plain route to a listing line, which Listing::write_line must match:
// text decoded beforehand, then formatted unit by unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strdump::testing {

// The line's bytes, no byte-order mark: the head of `offset` and `length`,
// `text` up to its first U+0000 with every U+000A as CR LF, then CR LF.
std::string plain_line(std::uint32_t offset, std::int32_t length, std::u16string_view text);

}  // namespace strdump::testing
