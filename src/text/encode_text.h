// The encoder's loop, shared with the byte notation's reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "strdump/text.h"

STRDUMP_NAMESPACE_BEGIN

// "U+00E9 has no code page 932 form".
std::string refusal_reason(char32_t cp);

// Encodes utf8 from i (after `column` code points) until its end or, when
// stop_at_brackets, a bracket of the byte notation, left unread; writes the
// bytes at `out` (room for as many bytes as utf8 has left). Returns the end
// of what it wrote and leaves i and column at the stop; nullptr, with
// `refusal` filled in, at the first character it refuses.
char* encode_run(std::string_view utf8, std::size_t& i, std::size_t& column, char* out,
                 Encoded& refusal, bool stop_at_brackets);

STRDUMP_NAMESPACE_END
