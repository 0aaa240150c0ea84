/*
 * Builds the string from put_hex_offset's ten unterminated characters: 31 gives "0x0000001F".
 */
#include "strdump/text.h"
#include "text/hex_text.h"

STRDUMP_NAMESPACE_BEGIN

std::string hex_offset(std::uint32_t offset) {
  char digits[10];
  return {digits, static_cast<std::size_t>(put_hex_offset(digits, offset) - digits)};
}

STRDUMP_NAMESPACE_END
