#include "export/jsonl_entry.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "export/digits.h"
#include "export/hex.h"
#include "text/notation_text.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// Whether a byte needs an escape in a JSON string.
bool json_special(unsigned char b) { return b < 0x20 || b == '"' || b == '\\' || b == 0x7F; }

// How many bytes from `i` on need no escape, sixteen at a time where SSE2 is
// at hand: text is mostly plain.
std::size_t plain_json_run(std::string_view text, std::size_t i) {
  std::size_t j = i;
#ifdef STRDUMP_SSE2
  for (; j + 16 <= text.size(); j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + j));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);  // v <= 0x1F
    const __m128i special = _mm_or_si128(
        _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return j + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask))) - i;
  }
#endif
  while (j < text.size() && !json_special(static_cast<unsigned char>(text[j]))) ++j;
  return j - i;
}

// The same for a text in a buffer that goes on for at least 15 bytes after
// it: whole 16-byte loads only, the bytes past the text masked off.
std::size_t plain_json_run_in_buffer(std::string_view text) {
#ifdef STRDUMP_SSE2
  for (std::size_t j = 0; j < text.size(); j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + j));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);  // v <= 0x1F
    const __m128i special = _mm_or_si128(
        _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return std::min(text.size(), j + static_cast<std::size_t>(std::countr_zero(mask)));
  }
  return text.size();
#else
  return plain_json_run(text, 0);
#endif
}

// Whether the text of `raw` may need JSON's escapes: a quote, a backslash,
// TAB or LF.
bool may_need_escapes(std::span<const std::uint8_t> raw, const std::uint8_t* readable_end) {
  return may_hold<'"', '\\', '\t', '\n'>(raw, readable_end);
}

// `text` with JSON's escapes at `p`: at most six bytes per byte.
char* put_json_escaped(char* p, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = plain_json_run(text, i);
    p = put_chars(p, text.substr(i, run));
    i += run;
    if (i == text.size()) break;
    const auto b = static_cast<unsigned char>(text[i++]);
    switch (b) {
      case '"': p = put_chars(p, "\\\""); break;
      case '\\': p = put_chars(p, "\\\\"); break;
      case '\n': p = put_chars(p, "\\n"); break;
      case '\t': p = put_chars(p, "\\t"); break;
      case '\r': p = put_chars(p, "\\r"); break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', upper_hex_digits[b >> 4], upper_hex_digits[b & 15]};
        p = put_chars(p, {escape, 6});
      }
    }
  }
  return p;
}

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  out.resize(at + 2 + 6 * text.size());
  char* p = out.data() + at;
  *p++ = '"';
  p = put_json_escaped(p, text);
  *p++ = '"';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace

std::string jsonl_entry_head(std::string_view file) {
  std::string head = "{\"file\":";
  append_json_string(head, file);
  head += ",\"group\":";
  return head;
}

char* put_jsonl_entry(std::string_view head, const EntryData& e, char* const start, Scratch& copy) {
  char* p = put_chars(start, head);
  p = put_number(p, e.group);
  p = put_chars(p, ",\"record\":");
  p = put_number(p, e.record);
  p = put_chars(p, ",\"offset\":");
  p = put_number(p, e.offset);
  p = put_chars(p, ",\"length\":");
  p = put_number(p, static_cast<std::uint64_t>(e.length));
  p = put_chars(p, ",\"text\":\"");
  char* const text = p;
  p = put_notation(e.raw, e.readable_end, text);
  // The scan for escapes reads whole 16-byte loads: the bytes it reads past
  // the text are set, not left as the room was.
  std::memset(p, 0, 16);
  const std::string_view written(text, static_cast<std::size_t>(p - text));
  const std::size_t plain =
      may_need_escapes(e.raw, e.readable_end) ? plain_json_run_in_buffer(written) : written.size();
  if (plain != written.size()) {
    const std::string_view rest = written.substr(plain);
    char* const held = copy.room(rest.size());
    std::memcpy(held, rest.data(), rest.size());
    p = put_json_escaped(text + plain, {held, rest.size()});
  }
  p = put_chars(p, "\",\"raw\":\"");
  p = put_hex(p, e.raw, e.readable_end);
  return put_chars(p, "\",\"translation\":\"\"}\n");
}

char* put_jsonl_shared_with(char* end, std::uint32_t record) {
  char* p = put_chars(end - 2, ",\"shared_with\":[\"record:");
  p = put_number(p, record);
  return put_chars(p, "\"]}\n");
}

STRDUMP_NAMESPACE_END
