#include <cstdio>
#include <cstring>

#include "strdump/text.h"
#include "text/encode_table.h"
#include "text/encode_text.h"
#include "text/utf8.h"

STRDUMP_NAMESPACE_BEGIN

std::string refusal_reason(char32_t cp) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "U+%04X has no code page 932 form", static_cast<unsigned>(cp));
  return buf;
}

char* encode_run(std::string_view utf8, std::size_t& i, std::size_t& column, char* out,
                 Encoded& refusal, bool stop_at_brackets) {
  const char* in = utf8.data();
  const std::size_t n = utf8.size();
  while (i < n) {
    if (static_cast<std::uint8_t>(in[i]) < 0x80) {
      // ASCII encodes as itself: runs of it eight bytes at a time, tried only
      // where ASCII starts, so that text of kana and kanji does not pay.
      while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (word & 0x8080808080808080u) break;
        std::memcpy(out, in + i, 8);
        out += 8;
        i += 8;
        column += 8;
      }
      if (i == n) break;
      if (static_cast<std::uint8_t>(in[i]) < 0x80) {
        *out++ = in[i++];
        ++column;
        continue;
      }
    }
    // Kana and kanji take three bytes: read those here, the rest generally.
    const std::size_t start = i;
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(in[k]); };
    char32_t cp;
    bool ok;
    ++column;
    if ((byte(i) & 0xF0u) == 0xE0 && i + 3 <= n && (byte(i + 1) & 0xC0u) == 0x80 &&
        (byte(i + 2) & 0xC0u) == 0x80) {
      cp = (byte(i) & 0x0Fu) << 12 | (byte(i + 1) & 0x3Fu) << 6 | (byte(i + 2) & 0x3Fu);
      i += 3;
      ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    } else {
      ok = next_code_point(utf8, i, cp);
    }
    if (!ok) {
      refusal = {false, {}, column, U'\uFFFD', "malformed UTF-8"};
      return nullptr;
    }
    const std::uint16_t code = cp <= 0xFFFF ? cp932_code_of(static_cast<char16_t>(cp)) : 0;
    if (code == 0) {
      // The brackets have no form: where the notation's reader stops, they
      // are not refused.
      if (stop_at_brackets && (cp == notation_open || cp == notation_close)) {
        i = start;
        --column;
        break;
      }
      refusal = {false, {}, column, cp, refusal_reason(cp)};
      return nullptr;
    }
    if (code > 0xFF) *out++ = static_cast<char>(code >> 8);
    *out++ = static_cast<char>(code & 0xFF);
  }
  return out;
}

Encoded encode_cp932(std::string_view utf8) {
  Encoded result;
  // No character takes more bytes in code page 932 than in UTF-8.
  result.bytes.resize(utf8.size());
  std::size_t i = 0;
  std::size_t column = 0;
  char* const start = result.bytes.data();
  char* const end = encode_run(utf8, i, column, start, result, false);
  if (end == nullptr) return result;
  result.bytes.resize(static_cast<std::size_t>(end - start));
  return result;
}

STRDUMP_NAMESPACE_END
