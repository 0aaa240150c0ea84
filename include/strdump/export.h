// The strings of one container as a translation file: PO, a PO template,
// JSON Lines or CSV. One entry per listed record, in walk order, keyed by
// the record's place in the record table so that a translation can be
// matched to its record again. The text is lossless: bytes that are not
// text that encodes back to themselves appear in the byte notation of
// strdump/text.h, and the raw bytes ride along as upper-case hex.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "strdump/buffer.h"
#include "strdump/records.h"
#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN

enum class ExportFormat { po, pot, jsonl, csv };

struct ExportOptions {
  std::string file;      // the container's name, as the entries and the PO header give it (UTF-8)
  std::string language;  // PO: the translation's language ("fr", "pt_BR"); POT leaves it empty
  std::string date;      // PO and POT: the header's date, "YYYY-MM-DD HH:MM+ZZZZ"
  bool csv_header = true;  // CSV: start with the byte-order mark and the header row
  // CSV: a cell that a spreadsheet would take for a formula (it begins with
  // = + - @ TAB or CR), or that begins with ' itself, starts with one more
  // "'", which spreadsheets hide and strkit apply removes.
  bool csv_guard = true;
};

// The whole file for these records, in their order. A record whose length
// is not the byte count of its raw bytes (a negative one included) is
// refused, as no walk lists such a record: then no file, and the refusal.
// Records given that share bytes of the pool (by offset and length) say so
// as export_container's entries do; records not given are not known.
struct RecordsExport {
  std::string bytes;
  // nullopt when written; else why not, "record 3: length -5 is not the 2 bytes of raw"
  std::optional<std::string> refusal;
};
[[nodiscard]] RecordsExport export_records(std::span<const Record> records, ExportFormat format,
                                           const ExportOptions& options);

struct ContainerExport {
  std::string bytes;
  Damage damage;  // what could not be read; every record that could is exported
};

// The file for the records that the walk lists from `container`.
[[nodiscard]] ContainerExport export_container(std::span<const std::uint8_t> container, ExportFormat format,
                                               const ExportOptions& options);

// The PO header's date, "YYYY-MM-DD HH:MM+0000", in UTC: the time that
// SOURCE_DATE_EPOCH gives, for files made again byte for byte, when it is
// set to a count of seconds (decimal digits alone, up to the end of year
// 9999); else now.
[[nodiscard]] std::string export_date();

// The same file piece by piece, for outputs too large to hold whole: the
// file's start (PO header; CSV byte-order mark and header row), then one
// entry per record, each appended to `out`.
struct ExportEntry {
  std::uint32_t group = 0;
  std::uint32_t record = 0;
  std::uint32_t offset = 0;
  std::int32_t length = 0;
  std::span<const std::uint8_t> raw;
  // Another record whose string shares bytes with this one's, when the
  // caller knows of one: a PO entry says "#. shared with record:N", a JSON
  // Lines object has "shared_with": ["record:N"], a CSV row that key in its
  // last column, shared_with.
  std::optional<std::uint32_t> shared_with = std::nullopt;
};

namespace detail {
class ExporterCore;
}  // namespace detail

class Exporter {
 public:
  Exporter(ExportFormat format, const ExportOptions& options);
  ~Exporter();
  // A moved-from exporter may only be assigned to or destroyed.
  Exporter(Exporter&& other) noexcept;
  Exporter& operator=(Exporter&& other) noexcept;

  void start(std::string& out) const;
  void add(const ExportEntry& entry, std::string& out);
  // The entry of `record`, written straight into `out`'s room; the bytes of
  // record.container may be read past the record's, which lets the text be
  // decoded in whole blocks. The fast way to export a walk. The records
  // whose strings share bytes with others (overlapping_spans of
  // strdump/check.h: every record of the table, listed or not) are found
  // once for each container the records lie in, and their entries say so;
  // an exporter is for one container at a time (another container at the
  // same address and of the same size needs an exporter of its own).
  void add(const RecordView& record, Buffer& out);
  // The entry's bytes, in a buffer of the exporter's that the next call
  // reuses: for writers that copy them on at once.
  [[nodiscard]] std::string_view entry(const ExportEntry& entry);

 private:
  std::unique_ptr<detail::ExporterCore> core_;
};

// For each entry, another entry's record whose string shares bytes of the
// pool with its own (by offset and length), or nullopt: what the entries
// of export_records say of the records given.
[[nodiscard]] std::vector<std::optional<std::uint32_t>> shared_strings(std::span<const ExportEntry> entries);

// The key of record `record` in PO files, as msgctxt and as location: "record:12".
[[nodiscard]] std::string record_key(std::uint32_t record);

// True when `text` holds at least one printf conversion and every '%' in it
// starts a well-formed one, so that gettext's C format check accepts it.
[[nodiscard]] bool is_c_format(std::string_view text);

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
