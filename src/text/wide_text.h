// UTF-16 text as decoded from the container or the command line.
#pragma once

#include <string>

namespace strdump {

// Knows its own length and may hold U+0000 units: a zero byte in the input
// decodes to one and stays in the text.
using WideText = std::u16string;

}  // namespace strdump
