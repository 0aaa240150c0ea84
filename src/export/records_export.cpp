// Whole files at once: of records in hand, and of a container's walk.
#include <string>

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
  detail::ExporterCore exporter(format, options);
  exporter.start(out.bytes);
  for (const Record& r : records) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(r.raw.data());
    out.bytes += exporter.entry(EntryData{r.group, r.record, r.offset, r.length, {raw, r.raw.size()}});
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
    result.bytes += exporter.entry(entry_data(r));
    return true;
  });
  return result;
}

STRDUMP_NAMESPACE_END
