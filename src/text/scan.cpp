/*
 * Walks CP932 bytes once from front to back and appends a finding for each irregularity, several
 * for one character where several tests apply. A byte from 0x80 up picks a row in the code page
 * tables: row 0 means it stands alone, and another row is indexed by the byte that follows.
 * Findings come out in order of position, including the one for text after a NUL, which is added
 * before the findings of the byte that proves there is such text. The kinds are sorted into lossy
 * and harmless, and named, by plain switches that share no state with the scan.
 */
#include "strdump/text.h"
#include "text/code_page_tables.h"
#include "text/encode_table.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// What the table gives codes it leaves unassigned in a row that has others
// (85 40, EB 40, ...): the katakana middle dot, whose own code is 81 45.
constexpr char16_t unassigned_unit = u'\u30FB';

// The gap at 0x7F and the bytes from 0xFD up are no trail bytes. The scan asks only after the
// table gave no unit, to tell an undefined code from a broken sequence.
bool in_trail_range(std::uint8_t trail) {
  return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
}

void add(std::vector<Finding>& out, FindingKind kind, std::size_t position, std::size_t size) {
  out.push_back({kind, position, static_cast<std::uint8_t>(size)});
}

}  // namespace

void scan_cp932(std::span<const std::uint8_t> raw, std::vector<Finding>& out) {
  const std::uint8_t* in = raw.data();
  const std::size_t n = raw.size();
  // The value n stands for "no NUL seen", since no index reaches it.
  std::size_t first_nul = n;
  bool text_after_nul = false;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = in[i];
    if (b < 0x80) {
      // ASCII is never a finding of its own; only NUL matters.
      if (b == 0) {
        if (first_nul == n) first_nul = i;
      } else if (first_nul != n && !text_after_nul) {
        // Reported once, and only when something other than NUL follows: "A\0\0B" gives one
        // finding at position 1, while "A\0\0" gives none.
        text_after_nul = true;
        add(out, FindingKind::text_after_nul, first_nul, 1);
      }
      ++i;
      continue;
    }
    if (first_nul != n && !text_after_nul) {
      text_after_nul = true;
      add(out, FindingKind::text_after_nul, first_nul, 1);
    }
    const unsigned row = cp932_rows[b];
    if (row == 0) {
      const char16_t unit = cp932_units[b];
      if (unit >= 0xE000 && unit <= 0xF8FF) add(out, FindingKind::private_use, i, 1);
      if (b >= 0xA1 && b <= 0xDF) add(out, FindingKind::halfwidth_katakana, i, 1);
      ++i;
      continue;
    }
    // A lead byte at the very end has no trail to read; stopping here keeps in[i + 1] within the
    // input.
    if (i + 1 == n) {
      add(out, FindingKind::invalid_sequence, i, 1);
      break;
    }
    const std::uint8_t trail = in[i + 1];
    const char16_t unit = cp932_units[row << 8 | trail];
    if (unit == 0) {
      // The decoder's boundaries: an ASCII byte after the lead is its own
      // character.
      const std::size_t size = trail < 0x80 ? 1 : 2;
      // With trail 0x41 the finding is an undefined code of size 1 and 'A' is scanned next; with
      // 0xFD it is an invalid sequence of size 2. A NUL after a lead is likewise left for the next
      // round, so it still counts as the first NUL.
      add(out, in_trail_range(trail) ? FindingKind::undefined_code : FindingKind::invalid_sequence,
          i, size);
      i += size;
      continue;
    }
    const unsigned code = unsigned{b} << 8 | trail;
    if (unit >= 0xE000 && unit <= 0xF8FF) add(out, FindingKind::private_use, i, 2);
    // A round trip: a unit that encodes to another code would not give these bytes back. EB 40
    // decodes to the middle dot, which encodes to 81 45, so it is undefined; 81 45 itself passes.
    if (cp932_code_of(unit) != code) {
      add(out, unit == unassigned_unit ? FindingKind::undefined_code : FindingKind::two_byte_forms, i, 2);
    }
    if (code >= 0x8740 && code <= 0x879C) add(out, FindingKind::nec_extension, i, 2);
    if ((code >= 0xFA40 && code <= 0xFC4B) || (code >= 0xED40 && code <= 0xEEFC)) {
      add(out, FindingKind::ibm_extension, i, 2);
    }
    // 0x5C is the ASCII backslash, so code that reads byte by byte takes the second half of 83 5C
    // for an escape or a path separator.
    if (trail == 0x5C) add(out, FindingKind::backslash_trail_byte, i, 2);
    i += 2;
  }
}

// With no default label, a compiler that checks enum switches can point out a kind left out here;
// the last return serves values outside the enumerators.
bool is_lossy(FindingKind kind) {
  switch (kind) {
    case FindingKind::invalid_sequence:
    case FindingKind::undefined_code:
    case FindingKind::two_byte_forms:
    case FindingKind::text_after_nul:
      return true;
    case FindingKind::private_use:
    case FindingKind::nec_extension:
    case FindingKind::ibm_extension:
    case FindingKind::halfwidth_katakana:
    case FindingKind::backslash_trail_byte:
      return false;
  }
  return false;
}

std::string_view finding_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::invalid_sequence:
      return "invalid-sequence";
    case FindingKind::undefined_code:
      return "undefined-code";
    case FindingKind::private_use:
      return "private-use";
    case FindingKind::two_byte_forms:
      return "two-byte-forms";
    case FindingKind::nec_extension:
      return "nec-extension";
    case FindingKind::ibm_extension:
      return "ibm-extension";
    case FindingKind::halfwidth_katakana:
      return "halfwidth-katakana";
    case FindingKind::backslash_trail_byte:
      return "backslash-trail-byte";
    case FindingKind::text_after_nul:
      return "text-after-nul";
  }
  return "unknown";
}

STRDUMP_NAMESPACE_END
