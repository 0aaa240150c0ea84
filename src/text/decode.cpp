/*
 * Turns code page 932 or 936 bytes into UTF-16 with one lookup table per page. decode_code_page
 * picks the table and sizes the output for one unit per byte, decode_into fills it, and the text
 * is then cut to the units written.
 */
#include "text/decode.h"

#include <cstring>

STRDUMP_NAMESPACE_BEGIN

const CodePageTable* find_code_page(unsigned code_page) {
  switch (code_page) {
    case code_page_shift_jis:
      return &cp932_table;
    case code_page_gbk:
      return &cp936_table;
    default:
      return nullptr;
  }
}

std::size_t decode_into(const CodePageTable& table, std::span<const std::uint8_t> bytes,
                        char16_t* out) {
  const std::uint8_t* in = bytes.data();
  const std::size_t n = bytes.size();
  char16_t* const start = out;
  std::size_t i = 0;
  while (i < n) {
    // Both code pages decode bytes below 0x80 to themselves; text is mostly
    // ASCII or mostly pairs, so take ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      // A set top bit in any of the eight bytes ends the fast path; the test gives the same answer
      // in either byte order.
      if (word & 0x8080808080808080u) break;
      for (std::size_t k = 0; k < 8; ++k) out[k] = in[i + k];
      out += 8;
      i += 8;
    }
    if (i == n) break;
    const std::uint8_t b = in[i];
    const unsigned row = table.rows[b];
    if (row == 0) {
      *out++ = table.units[b];
      ++i;
      continue;
    }
    // Checked before the trail is read, since in[i + 1] would lie past the span.
    if (i + 1 == n) {
      *out++ = replacement_unit;
      break;
    }
    const std::uint8_t trail = in[i + 1];
    // The row is the index's high byte: row 2 with trail 0x41 reads unit 0x241.
    const char16_t unit = table.units[row << 8 | trail];
    if (unit != 0) {
      *out++ = unit;
      i += 2;
    } else {
      *out++ = replacement_unit;
      i += trail < 0x80 ? 1 : 2;
    }
  }
  return static_cast<std::size_t>(out - start);
}

bool decode_code_page(unsigned code_page, std::span<const std::uint8_t> bytes, WideText& out) {
  out.clear();
  const CodePageTable* table = find_code_page(code_page);
  if (table == nullptr || bytes.empty()) return false;
  out.resize(bytes.size());
  out.resize(decode_into(*table, bytes, out.data()));
  return !out.empty();
}

STRDUMP_NAMESPACE_END
