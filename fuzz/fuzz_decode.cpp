// Decoding of arbitrary bytes in both code pages. Besides never crashing:
//   - a non-empty input decodes (true), an empty one does not (false, empty);
//   - no byte yields more than one unit and no unit takes more than two bytes;
//   - a valid sequence followed by ASCII keeps the ASCII: the decoding of
//     the two is the decoding of the sequence, then the ASCII unit for unit,
//     even when the ASCII bytes could be trail bytes;
//   - after any bytes at all, ASCII that starts with a control character
//     (never a trail byte) comes out whole: a broken sequence swallows no
//     ASCII character, line feed or zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "text/decode.h"

namespace {

void check(bool ok, unsigned code_page, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_decode: code page %u: invariant broken: %s\n", code_page, what);
    std::abort();
  }
}

// '@' and '~' lie in both code pages' trail range; '\\' and '~' are the
// bytes that other Shift JIS tables map away from ASCII.
constexpr std::string_view ascii_tail{"@~\\z\n\0A", 7};
constexpr std::string_view control_then_ascii{"\n@~\\z\0A", 7};

strdump::WideText decode_with(unsigned code_page, std::span<const std::uint8_t> head,
                              std::string_view tail) {
  std::vector<std::uint8_t> bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  strdump::WideText out;
  check(strdump::decode_code_page(code_page, bytes, out), code_page, "a non-empty input decodes");
  return out;
}

bool ends_with(const strdump::WideText& text, std::string_view ascii) {
  if (text.size() < ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (text[text.size() - ascii.size() + i] != static_cast<char16_t>(ascii[i])) return false;
  }
  return true;
}

void check_code_page(unsigned code_page, std::span<const std::uint8_t> input) {
  strdump::WideText out = u"stale";
  const bool ok = strdump::decode_code_page(code_page, input, out);
  check(ok == !input.empty(), code_page, "decodes exactly when there are bytes");
  check(ok || out.empty(), code_page, "a failed decoding leaves the text empty");
  check(out.size() <= input.size(), code_page, "no more units than bytes");
  check(2 * out.size() >= input.size(), code_page, "no unit takes more than two bytes");

  const bool valid = out.find(strdump::replacement_unit) == strdump::WideText::npos;
  if (valid) {
    const strdump::WideText joined = decode_with(code_page, input, ascii_tail);
    check(joined.size() == out.size() + ascii_tail.size() && joined.compare(0, out.size(), out) == 0 &&
              ends_with(joined, ascii_tail),
          code_page, "a valid sequence followed by ASCII keeps the ASCII");
  }
  check(ends_with(decode_with(code_page, input, control_then_ascii), control_then_ascii), code_page,
        "ASCII after any bytes, starting with a control character, comes out whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input{data, size};
  check_code_page(strdump::code_page_shift_jis, input);
  check_code_page(strdump::code_page_gbk, input);
  return 0;
}
