// The public decoder of one string (strdump/decode.h), over the listing's.
#include "strdump/decode.h"

#include "text/decode.h"

STRDUMP_NAMESPACE_BEGIN

std::size_t decode_cp932(std::span<const std::uint8_t> raw, char16_t* out) {
  static const CodePageTable* const table = find_code_page(code_page_shift_jis);
  return decode_into(*table, raw, out);
}

STRDUMP_NAMESPACE_END
