#include "container/record_walk.h"

#include <cstdio>

STRDUMP_NAMESPACE_BEGIN
namespace {

std::string hex8(std::uint32_t value) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
  return digits;
}

}  // namespace

// Built piece by piece, so that a caller's long first_reason is kept whole.
std::string describe(const Damage& damage) {
  if (!damage.any()) return {};
  if (damage.no_header) return "damaged container: shorter than its 32-byte header";
  // Only what happened: a cut table, records left out, or both.
  std::string out = "damaged container: ";
  if (damage.table_cut) out += "group table cut short at entry " + std::to_string(damage.cut_at_group);
  if (damage.records_left_out != 0) {
    if (damage.table_cut) out += "; ";
    out += std::to_string(damage.records_left_out);
    out += damage.records_left_out == 1 ? " record" : " records";
    out += " left out (first: record " + std::to_string(damage.first_record) + " at 0x" +
           hex8(damage.first_position) + " " + damage.first_reason + ")";
  }
  return out;
}

STRDUMP_NAMESPACE_END
