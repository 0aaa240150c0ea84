// The exporter's entries written into output blocks: for list's JSON Lines
// and CSV, and for export.
#pragma once

#include <cstdint>
#include <span>

#include "container/record_walk.h"
#include "files.h"
#include "strdump/export.h"

namespace strkit {

// The export's entry for a record of `container`, which may be read to its end.
inline strdump::ExportEntry export_entry(const strdump::SelectedRecord& r, std::span<const std::uint8_t> container) {
  return {r.group, r.record, r.offset, r.length, r.bytes, container.data() + container.size()};
}

// Adds one entry to `block`: most are written straight into it.
inline void add_entry(strdump::Exporter& exporter, const strdump::ExportEntry& entry, OutputBlock& block) {
  if (const std::uint64_t room = exporter.room_in_place(entry); room != 0) {
    block.reserve_more(room);
    block.set_end(exporter.put(entry, block.end()));
  } else {
    block.append(exporter.entry(entry));
  }
}

}  // namespace strkit
