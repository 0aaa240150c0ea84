// src/translate: translations written back into a container, and two versions of one compared.
// The checks of what a translation must keep of its source are public
// (strdump/translate.h): notation_runs, printf_directives, check_codes.
#pragma once

#include <optional>
#include <string_view>

#include "strdump/translate.h"

STRDUMP_NAMESPACE_BEGIN

// check_codes for a caller that has both texts in the notation already.
[[nodiscard]] CodeCheck check_notation_codes(std::string_view old_text, std::string_view new_text,
                                             std::optional<bool> c_format);

STRDUMP_NAMESPACE_END
