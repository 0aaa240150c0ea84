// UTF-16 text as decoded from the container or the command line.
#pragma once

#include <string>
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// Knows its own length and may hold U+0000 units: a zero byte in the input
// decodes to one and stays in the text.
using WideText = std::u16string;

STRDUMP_NAMESPACE_END
