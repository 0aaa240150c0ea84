#include "container/record_walk.h"

#include <cstdio>

namespace strdump {

Examination select_record(const ContainerView& view, const ContainerHeader& header,
                          std::uint32_t i) {
  const std::uint32_t position = view.record_position(header, i);
  const auto damaged = [&](std::uint32_t at, const char* reason) {
    return Examination{Examined::damaged, {}, at, reason};
  };
  const std::optional<std::int32_t> length = view.record_length(header, i);
  if (!length) return damaged(position, "lies past the end of the file");
  if (*length <= 0) return Examination{Examined::passed_over, {}};
  const std::optional<std::uint32_t> offset = view.record_offset(header, i);
  if (!offset) return damaged(position, "lies past the end of the file");
  if (*offset == 0 && *length == 1) return Examination{Examined::passed_over, {}};
  if (*length >= 3) {
    const std::optional<std::uint8_t> third = view.pool_byte(header, *offset + 2);
    if (!third) return damaged(position, "points past the end of the file");
    if (*third == 0) return Examination{Examined::passed_over, {}};
  }
  const auto bytes = view.pool_span(header, *offset, static_cast<std::uint32_t>(*length));
  if (!bytes) return damaged(position, "has a string that reaches past the end of the file");
  return Examination{Examined::selected, SelectedRecord{*offset, *length, *bytes}};
}

std::string describe_damage(const WalkDamage& damage) {
  char text[256];
  if (damage.no_header) {
    std::snprintf(text, sizeof text, "damaged container: shorter than its 32-byte header");
    return text;
  }
  std::string out = "damaged container: ";
  if (damage.table_cut) {
    std::snprintf(text, sizeof text, "group table cut short at entry %u; ",
                  static_cast<unsigned>(damage.cut_at_group));
    out += text;
  }
  std::snprintf(text, sizeof text, "%llu record%s left out",
                static_cast<unsigned long long>(damage.records_left_out),
                damage.records_left_out == 1 ? "" : "s");
  out += text;
  if (damage.records_left_out != 0) {
    std::snprintf(text, sizeof text, " (first: record %u at 0x%08X %s)",
                  static_cast<unsigned>(damage.first_record),
                  static_cast<unsigned>(damage.first_position), damage.first_reason);
    out += text;
  }
  return out;
}

}  // namespace strdump
