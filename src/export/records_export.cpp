// Whole files at once: of records in hand, and of a container's walk.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "container/container_view.h"
#include "strdump/records.h"
#include "export/entry.h"
#include "export/exporter_core.h"
#include "strdump/export.h"

STRDUMP_NAMESPACE_BEGIN

RecordsExport export_records(std::span<const Record> records, ExportFormat format, const ExportOptions& options) {
  RecordsExport out;
  // The entries write the length as a count of the raw bytes that follow.
  for (const Record& r : records) {
    if (r.length < 0 || static_cast<std::uint64_t>(r.length) != r.raw.size()) {
      out.refusal = "record " + std::to_string(r.record) + ": length " + std::to_string(r.length) + " is not the " +
                    std::to_string(r.raw.size()) + " bytes of raw";
      return out;
    }
  }
  std::vector<ExportEntry> entries;
  entries.reserve(records.size());
  for (const Record& r : records) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(r.raw.data());
    entries.push_back(ExportEntry{r.group, r.record, r.offset, r.length, {raw, r.raw.size()}, std::nullopt});
  }
  const std::vector<std::optional<std::uint32_t>> shared = shared_strings(entries);
  detail::ExporterCore exporter(format, options);
  exporter.start(out.bytes);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    entries[k].shared_with = shared[k];
    out.bytes += exporter.entry(entry_data(entries[k]));
  }
  return out;
}

std::vector<std::optional<std::uint32_t>> shared_strings(std::span<const ExportEntry> entries) {
  std::vector<std::optional<std::uint32_t>> out(entries.size());
  // By where each string starts, then by record; a string overlaps an
  // earlier one exactly when the earlier string reaching furthest reaches
  // past its start, and a later one when the next starts before its end.
  std::vector<std::size_t> order;
  order.reserve(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (!entries[k].raw.empty()) order.push_back(k);
  }
  const auto end_of = [&](std::size_t k) { return std::uint64_t{entries[k].offset} + entries[k].raw.size(); };
  const auto before = [&](std::size_t a, std::size_t b) {
    return entries[a].offset != entries[b].offset ? entries[a].offset < entries[b].offset
                                                  : entries[a].record < entries[b].record;
  };
  if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
  std::size_t furthest = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t k = order[i];
    // The same record given twice reads its own bytes: no other reader.
    if (i > 0 && end_of(order[furthest]) > entries[k].offset && entries[order[furthest]].record != entries[k].record) {
      out[k] = entries[order[furthest]].record;
    } else if (i + 1 < order.size() && entries[order[i + 1]].offset < end_of(k) &&
               entries[order[i + 1]].record != entries[k].record) {
      out[k] = entries[order[i + 1]].record;
    }
    if (i == 0 || end_of(k) > end_of(order[furthest])) furthest = i;
  }
  return out;
}

ContainerExport export_container(std::span<const std::uint8_t> container, ExportFormat format,
                                 const ExportOptions& options) {
  detail::ExporterCore exporter(format, options);
  ContainerExport result;
  // Raw hex and text, about three bytes per string byte, and the fields: one
  // block grown rarely rather than copied at every doubling.
  result.bytes.reserve(container.size() * 4);
  exporter.start(result.bytes);
  result.damage = walk_records(container, [&](const RecordView& r) {
    result.bytes += exporter.entry(exporter.record_entry(r));
    return true;
  });
  return result;
}

STRDUMP_NAMESPACE_END
