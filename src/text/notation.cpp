#include <cstdio>
#include <cstring>

#include "strdump/text.h"
#include "text/code_page_tables.h"
#include "text/encode_table.h"
#include "text/encode_text.h"
#include "text/utf8.h"

namespace strdump {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
// The brackets in UTF-8.
constexpr char open_utf8[3] = {'\xE2', '\x9F', '\xA6'};
constexpr char close_utf8[3] = {'\xE2', '\x9F', '\xA7'};

// True when all eight bytes are ASCII from 0x20 to 0x7E.
bool all_printable_ascii(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  if (word & highs) return false;
  if ((word - 0x20 * ones) & ~word & highs) return false;  // a byte below 0x20
  return ((word + ones) & highs) == 0;                      // a byte 0x7F
}

}  // namespace

void append_notation(std::span<const std::uint8_t> raw, std::string& out) {
  const std::uint8_t* in = raw.data();
  const std::size_t n = raw.size();
  const std::size_t old_size = out.size();
  // A byte takes at most 8: a run of one byte between two characters.
  out.resize(old_size + 8 * n);
  char* const start = out.data() + old_size;
  char* o = start;
  bool in_run = false;
  std::size_t i = 0;
  while (i < n) {
    // Runs of printable ASCII eight bytes at a time, tried only where one
    // may start: text of pairs does not pay for the test.
    if (!in_run && in[i] < 0x80) {
      while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (!all_printable_ascii(word)) break;
        std::memcpy(o, in + i, 8);
        o += 8;
        i += 8;
      }
      if (i == n) break;
    }
    // One character as the decoder takes it: its entry in the decoding
    // table and its byte count; a lead byte at the end is a byte of its own.
    const std::uint8_t b = in[i];
    const unsigned row = cp932_rows[b];
    std::uint32_t text = 0;
    std::size_t size = 1;
    if (row == 0) {
      text = cp932_shown_text[b];
    } else if (i + 1 < n) {
      const std::uint8_t trail = in[i + 1];
      const unsigned index = row << 8 | trail;
      text = cp932_shown_text[index];
      // The decoder takes an ASCII byte that forms no pair on its own.
      size = cp932_units[index] != 0 || trail >= 0x80 ? 2 : 1;
    }
    if (text != 0) {
      if (in_run) {
        std::memcpy(o, close_utf8, 3);
        o += 3;
        in_run = false;
      }
      // Four bytes stored whatever the length: there is room, and no branch.
      const unsigned char utf8[4] = {static_cast<unsigned char>(text), static_cast<unsigned char>(text >> 8),
                                     static_cast<unsigned char>(text >> 16), 0};
      std::memcpy(o, utf8, 4);
      o += text >> 24;
    } else {
      if (!in_run) {
        std::memcpy(o, open_utf8, 3);
        o += 3;
        in_run = true;
      }
      for (std::size_t k = 0; k < size; ++k) {
        *o++ = hex_digits[in[i + k] >> 4];
        *o++ = hex_digits[in[i + k] & 0xF];
      }
    }
    i += size;
  }
  if (in_run) {
    std::memcpy(o, close_utf8, 3);
    o += 3;
  }
  out.resize(old_size + static_cast<std::size_t>(o - start));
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

}  // namespace strdump
