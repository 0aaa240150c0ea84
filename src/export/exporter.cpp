// Translation files of one container. Every writer takes the text in the
// byte notation, so a string that holds a line feed followed by something
// that looks like a listing line stays one entry: PO escapes it as \n, JSON
// as \n, CSV keeps it inside a quoted field.
#include "export/exporter_core.h"

#include <algorithm>

#include "export/csv_entry.h"
#include "text/notation_text.h"

// Turns entries into PO, POT, JSON Lines or CSV bytes, with the format fixed at construction. An
// entry goes one of two ways: straight into a block sized beforehand, or first into byte notation
// and then through the format's escapes. Both ways reuse the exporter's own blocks, so a returned
// view holds only until the next entry.
STRDUMP_NAMESPACE_BEGIN
namespace detail {

ExporterCore::ExporterCore(ExportFormat format, const ExportOptions& options) : format_(format), options_(options) {
  const std::string file = valid_utf8(options.file);
  // Built once here, since the file name is the same in every entry.
  if (format == ExportFormat::jsonl) entry_head_ = jsonl_entry_head(file);
  if (format == ExportFormat::csv) append_csv_field(file_field_, file, options.csv_guard);
}

void ExporterCore::start(std::string& out) const {
  switch (format_) {
    case ExportFormat::po:
    case ExportFormat::pot:
      append_po_header(out, format_, options_);
      break;
    case ExportFormat::jsonl:
      break;
    case ExportFormat::csv:
      if (options_.csv_header) out += csv_header_row;
      break;
  }
}

std::string_view ExporterCore::entry(const EntryData& e) {
  // Zero means the entry can't be written in place; otherwise the size is only a bound, and the
  // length comes from the end put() returns.
  if (const std::uint64_t size = room_in_place(e); size != 0) {
    char* const start = entry_.room(size);
    return {start, static_cast<std::size_t>(put(e, start) - start)};
  }
  char* const text = text_.room(notation_room(e.raw.size()));
  const std::string_view notation(text, static_cast<std::size_t>(put_notation(e.raw, e.readable_end, text) - text));
  other_entry_.clear();
  if (format_ == ExportFormat::csv) {
    append_csv_entry(other_entry_, file_field_, e, notation, options_.csv_guard);
  } else {
    append_po_entry(other_entry_, e, notation);
  }
  return other_entry_;
}

std::optional<std::uint32_t> ExporterCore::shared_with(const RecordView& record) {
  // A container is known by address and length, not by its bytes. The flag keeps an empty first
  // container from matching the default span.
  if (!shared_known_ || record.container.data() != shared_container_.data() ||
      record.container.size() != shared_container_.size()) {
    shared_ = overlapping_spans(record.container);
    shared_container_ = record.container;
    shared_known_ = true;
  }
  if (shared_.empty()) return std::nullopt;
  // Needs `shared_` sorted by record. With records 3 and 8 held, a search for 5 lands on 8, so the
  // number is compared again below.
  const auto it = std::lower_bound(shared_.begin(), shared_.end(), record.record,
                                   [](const SpanOverlap& o, std::uint32_t r) { return o.record < r; });
  if (it == shared_.end() || it->record != record.record) return std::nullopt;
  return it->other;
}

}  // namespace detail

Exporter::Exporter(ExportFormat format, const ExportOptions& options)
    : core_(std::make_unique<detail::ExporterCore>(format, options)) {}
// Defaulted here, where ExporterCore is a complete type that can be deleted.
Exporter::~Exporter() = default;
// The source is left without a core, so it must be assigned to before further use.
Exporter::Exporter(Exporter&& other) noexcept = default;
Exporter& Exporter::operator=(Exporter&& other) noexcept = default;

void Exporter::start(std::string& out) const { core_->start(out); }

void Exporter::add(const ExportEntry& entry, std::string& out) { out += core_->entry(entry_data(entry)); }

void Exporter::add(const RecordView& record, Buffer& out) { core_->add(record, out); }

std::string_view Exporter::entry(const ExportEntry& entry) { return core_->entry(entry_data(entry)); }

STRDUMP_NAMESPACE_END
