#include <bit>
#include <cstdio>
#include <cstring>

#include "strdump/text.h"
#include "text/block_masks.h"
#include "text/code_page_tables.h"
#include "text/encode_table.h"
#include "text/encode_text.h"
#include "text/notation_text.h"
#include "text/utf8.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
// The brackets in UTF-8.
constexpr char open_utf8[3] = {'\xE2', '\x9F', '\xA6'};
constexpr char close_utf8[3] = {'\xE2', '\x9F', '\xA7'};

// The bytes of a block that are ASCII but shown in the notation: the C0
// controls other than TAB and LF, and DEL. (High bytes may be set too; the
// caller has them in its mask of high bytes anyway.)
inline std::uint64_t controls_or_high(const std::uint8_t* in) {
#ifdef STRDUMP_SSE2
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < block_size / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
    // Signed: the high bytes are below 0x20 too.
    const __m128i low = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    const __m128i any = _mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(any))} << (16 * k);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < block_size; ++k) {
    const std::uint8_t b = in[k];
    if ((b < 0x20 && b != '\t' && b != '\n') || b >= 0x7F) mask |= std::uint64_t{1} << k;
  }
  return mask;
#endif
}

inline char* put_hex_byte(char* o, std::uint8_t b) {
  o[0] = hex_digits[b >> 4];
  o[1] = hex_digits[b & 0xF];
  return o + 2;
}

// Stores a cp932_shown_text entry: one store of four bytes, the byte past
// the character (its length) overwritten next or past the end.
inline char* put_shown(char* o, std::uint32_t text) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(o, &text, 4);
  } else {
    for (unsigned k = 0; k < 3; ++k) o[k] = static_cast<char>(text >> (8 * k));
  }
  return o + (text >> 24);
}

// Writes the characters that start at the set bits of `starts`, as the
// listing's block decoder does (listing_text.cpp), each as its text or in
// the byte notation. Every run of bytes is closed as it is written; `closed`
// says that the last thing written is such a closing bracket, which a run
// that follows at once takes back, so that one bracket pair holds the whole
// run, from block to block, and a character costs no test of a state. A
// lead byte that takes no trail is a byte of its own, and the next character
// starts at its trail: it stops there and sets `restart_at`.
char* put_notation_characters(const std::uint8_t* in, std::uint64_t starts, char* o, bool& closed_run,
                              std::size_t& restart_at) {
  bool closed = closed_run;  // a local: stores through `o` may alias a reference
  while (starts != 0) {
    const auto k = static_cast<std::size_t>(std::countr_zero(starts));
    starts &= starts - 1;
    const unsigned b = in[k];
    const unsigned trail = in[k + 1];
    const unsigned row = cp932_rows[b];
    const unsigned index = row << 8 | (row != 0 ? trail : b);
    const std::uint32_t text = cp932_shown_text[index];
    if (text != 0) [[likely]] {
      o = put_shown(o, text);
      closed = false;
      continue;
    }
    if (closed) {
      o -= 3;
    } else {
      std::memcpy(o, open_utf8, 3);
      o += 3;
    }
    o = put_hex_byte(o, static_cast<std::uint8_t>(b));
    // An unlisted pair with a high trail is one character, as the decoder takes it.
    const bool takes_trail = row != 0 && (cp932_units[index] != 0 || trail >= 0x80);
    if (takes_trail) o = put_hex_byte(o, static_cast<std::uint8_t>(trail));
    std::memcpy(o, close_utf8, 3);
    o += 3;
    closed = true;
    if (row != 0 && !takes_trail) {
      restart_at = k + 1;
      break;
    }
  }
  closed_run = closed;
  return o;
}

}  // namespace

char* put_notation(std::span<const std::uint8_t> raw, const std::uint8_t* readable_end, char* o) {
  const std::uint8_t* const text = raw.data();
  const std::size_t size = raw.size();
  if (readable_end == nullptr) readable_end = text + size;
  // Blocks as the listing's decoder takes them (listing_text.cpp), but
  // nothing ends the text before its last byte.
  BlockReader reader;
  bool closed_run = false;
  std::size_t pos = 0;  // always where a character starts
  while (pos < size) {
    const std::size_t left = size - pos;
    const std::uint8_t* const in = reader.at(text + pos, left, readable_end);
    const std::uint64_t live = first_bits(left);
    const bool last = left <= block_size;
    if ((controls_or_high(in) & live) == 0) {
      // Printable ASCII, TAB and LF are themselves.
      std::memcpy(o, in, block_size);
      o += std::popcount(live);
      closed_run = false;
      if (last) break;
      pos += block_size;
      continue;
    }
    const BlockMasks m = classify_block(in);
    const std::uint64_t pairs = pair_starts(m.lead & live);
    if (last && !reader.is_copy(in) && (pairs >> (left - 1) & 1) != 0) {
      reader.copy_last = true;  // its trail would be the byte after the text
      continue;
    }
    std::size_t restart_at = 0;
    o = put_notation_characters(in, live & ~(pairs << 1), o, closed_run, restart_at);
    if (restart_at != 0) {
      pos += restart_at;
    } else if (last) {
      break;
    } else {
      pos += block_size + (pairs >> 63);  // the pair at byte 63 took byte 64
    }
  }
  return o;
}

void append_notation(std::span<const std::uint8_t> raw, std::string& out) {
  const std::size_t old_size = out.size();
  out.resize(old_size + static_cast<std::size_t>(notation_room(raw.size())));
  char* const end = put_notation(raw, nullptr, out.data() + old_size);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string to_notation(std::span<const std::uint8_t> raw) {
  std::string out;
  append_notation(raw, out);
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Encoded refuse(std::size_t column, char32_t cp, std::string reason) {
  return {false, {}, column, cp, std::move(reason)};
}

}  // namespace

Encoded from_notation(std::string_view text) {
  Encoded result;
  // No character and no notation takes more bytes than its UTF-8.
  result.bytes.resize(text.size());
  char* const start = result.bytes.data();
  char* o = start;
  std::size_t i = 0;
  std::size_t column = 0;
  for (;;) {
    o = encode_run(text, i, column, o, result, true);
    if (o == nullptr) {
      result.bytes.clear();
      return result;
    }
    if (i == text.size()) break;
    // At a bracket: encode_run read it once already, so it is well formed.
    char32_t bracket = 0;
    next_code_point(text, i, bracket);
    const std::size_t bracket_column = ++column;
    if (bracket == notation_close) {
      return refuse(bracket_column, bracket, "U+27E7 closes no byte notation");
    }
    std::size_t digits = 0;
    int high = 0;
    for (;;) {
      if (i == text.size()) return refuse(bracket_column, bracket, "unterminated byte notation");
      const int value = hex_value(text[i]);
      if (value >= 0) {
        ++i;
        ++column;
        if (++digits % 2 == 0) {
          *o++ = static_cast<char>(high << 4 | value);
        } else {
          high = value;
        }
        continue;
      }
      char32_t cp;
      ++column;
      if (!next_code_point(text, i, cp)) return refuse(column, U'\uFFFD', "malformed UTF-8");
      if (cp == notation_close) break;
      char reason[64];
      std::snprintf(reason, sizeof reason, "U+%04X is not a hex digit in byte notation",
                    static_cast<unsigned>(cp));
      return refuse(column, cp, reason);
    }
    if (digits == 0) return refuse(bracket_column, bracket, "empty byte notation");
    if (digits % 2 != 0) {
      return refuse(bracket_column, bracket, "odd number of hex digits in byte notation");
    }
  }
  result.bytes.resize(static_cast<std::size_t>(o - start));
  return result;
}

STRDUMP_NAMESPACE_END
