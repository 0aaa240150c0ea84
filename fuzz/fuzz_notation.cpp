// The byte notation, the strict encoder and the scan on arbitrary input,
// taken both as code page 932 bytes and as UTF-8 text. Besides never crashing:
//   - any bytes come back exactly from their notation;
//   - text the notation reader accepts gives bytes whose notation reads back
//     to the same bytes;
//   - a refusal names a column within the text, and accepted text never
//     grows: no character takes more bytes than its UTF-8;
//   - findings are in byte order, within the input and of 1 or 2 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "strdump/text.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_notation: invariant broken: %s\n", what);
    std::abort();
  }
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> raw(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // As bytes.
  const std::string notation = strdump::to_notation(raw);
  const strdump::Encoded back = strdump::from_notation(notation);
  check(back.ok, "the notation of any bytes is accepted");
  check(back.bytes == text, "the notation of any bytes reads back to them");
  std::vector<strdump::Finding> findings;
  strdump::scan_cp932(raw, findings);
  std::size_t last = 0;
  for (const strdump::Finding& f : findings) {
    check(f.position >= last, "findings are in byte order");
    check(f.size == 1 || f.size == 2, "a finding covers one or two bytes");
    check(f.position + f.size <= size, "a finding lies within the input");
    last = f.position;
  }

  // As text.
  const strdump::Encoded encoded = strdump::encode_cp932(text);
  if (encoded.ok) {
    check(encoded.bytes.size() <= size, "encoded text is no longer than its UTF-8");
  } else {
    check(encoded.column >= 1 && encoded.column <= size, "a refusal names a column within the text");
  }
  const strdump::Encoded read = strdump::from_notation(text);
  if (read.ok) {
    const strdump::Encoded again = strdump::from_notation(strdump::to_notation(as_bytes(read.bytes)));
    check(again.ok && again.bytes == read.bytes, "read bytes come back through their notation");
  } else {
    check(read.column >= 1 && read.column <= size, "a refusal names a column within the text");
    check(read.bytes.empty(), "a refusal carries no bytes");
  }
  return 0;
}
