#include "container/record_walk.h"

#include <cstdio>

namespace strdump {

std::string describe_damage(const WalkDamage& damage) {
  char text[256];
  if (damage.no_header) {
    std::snprintf(text, sizeof text, "damaged container: shorter than its 32-byte header");
    return text;
  }
  // Only what happened: a cut table, records left out, or both.
  std::string out = "damaged container: ";
  if (damage.table_cut) {
    std::snprintf(text, sizeof text, "group table cut short at entry %u",
                  static_cast<unsigned>(damage.cut_at_group));
    out += text;
  }
  if (damage.records_left_out != 0) {
    std::snprintf(text, sizeof text, "%s%llu record%s left out (first: record %u at 0x%08X %s)",
                  damage.table_cut ? "; " : "",
                  static_cast<unsigned long long>(damage.records_left_out),
                  damage.records_left_out == 1 ? "" : "s", static_cast<unsigned>(damage.first_record),
                  static_cast<unsigned>(damage.first_position), damage.first_reason);
    out += text;
  }
  return out;
}

}  // namespace strdump
