// src/export: the translation files of a container (PO, POT, JSON Lines, CSV), a file per format.
// The exporter behind strdump::Exporter: the entry writers of each format,
// the blocks they reuse, and the pointer-level path that writes an entry
// straight into the caller's room.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/buffer_access.h"
#include "export/entry.h"
#include "export/jsonl_entry.h"
#include "export/po_entry.h"
#include "strdump/buffer.h"
#include "strdump/check.h"
#include "strdump/export.h"
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN
namespace detail {

class ExporterCore {
 public:
  ExporterCore(ExportFormat format, const ExportOptions& options);
  void start(std::string& out) const;
  // The room that put() needs for `entry`, or 0 when the entry is not
  // written in place and entry() must give it. The room is a bound,
  // several times the entry's size.
  [[nodiscard]] std::uint64_t room_in_place(const EntryData& entry) const {
    switch (format_) {
      case ExportFormat::jsonl:
        return jsonl_room(entry_head_.size(), entry.raw.size()) + (entry.shared_with ? shared_room : 0);
      case ExportFormat::po:
      case ExportFormat::pot:
        return !entry.shared_with && po_in_place(entry) ? po_room(entry.raw.size()) : 0;
      case ExportFormat::csv:
        break;
    }
    return 0;
  }
  // Writes the entry at `p`, which has room_in_place(entry) bytes, and
  // returns its end. The bytes of the room past the end may be written too.
  [[nodiscard]] char* put(const EntryData& entry, char* p) {
    if (format_ != ExportFormat::jsonl) return put_po_entry(entry, p);
    p = put_jsonl_entry(entry_head_, entry, p, text_);
    return entry.shared_with ? put_jsonl_shared_with(p, *entry.shared_with) : p;
  }
  // The entry data of a record of the walk, with the record it shares its
  // string with, if any.
  [[nodiscard]] EntryData record_entry(const RecordView& record) {
    EntryData data = entry_data(record);
    data.shared_with = shared_with(record);
    return data;
  }
  // The entry's bytes, in a block of the exporter's that the next call reuses.
  [[nodiscard]] std::string_view entry(const EntryData& entry);

  // Most entries are written straight into `out`.
  void add(const RecordView& record, Buffer& out) { add(record_entry(record), out); }
  void add(const EntryData& entry, Buffer& out) {
    if (const std::uint64_t room = room_in_place(entry); room != 0) {
      // Most entries find their room: no call to grow the buffer.
      char* const at = room <= out.capacity() - out.size() ? BufferAccess::end(out) : BufferAccess::room(out, room);
      BufferAccess::set_end(out, put(entry, at));
    } else {
      out.append(this->entry(entry));
    }
  }

 private:
  // What the JSON Lines field of a shared string adds: its name and a key
  // of at most 17 bytes.
  static constexpr std::uint64_t shared_room = 64;
  // The record whose string shares bytes with `record`'s, from the
  // container's spans, found when its first record comes.
  [[nodiscard]] std::optional<std::uint32_t> shared_with(const RecordView& record);

  ExportFormat format_;
  ExportOptions options_;
  std::string file_field_;  // CSV: the file name as a field
  std::string entry_head_;  // JSON Lines: every entry's start, up to the group's value
  Scratch text_;            // a text on its way into an entry
  Scratch entry_;           // entry(): an entry written in place
  std::string other_entry_;  // entry(): PO and CSV entries written through their escapes
  // The container whose shared strings `shared_` holds, by record.
  std::span<const std::uint8_t> shared_container_;
  bool shared_known_ = false;
  std::vector<SpanOverlap> shared_;
};

}  // namespace detail
STRDUMP_NAMESPACE_END
