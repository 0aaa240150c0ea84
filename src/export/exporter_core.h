// The exporter behind strdump::Exporter: the entry writers of each format,
// the blocks they reuse, and the pointer-level path that writes an entry
// straight into the caller's room.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/buffer_access.h"
#include "export/entry.h"
#include "export/jsonl_entry.h"
#include "export/po_entry.h"
#include "strdump/buffer.h"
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
        return jsonl_room(entry_head_.size(), entry.raw.size());
      case ExportFormat::po:
      case ExportFormat::pot:
        return po_in_place(entry) ? po_room(entry.raw.size()) : 0;
      case ExportFormat::csv:
        break;
    }
    return 0;
  }
  // Writes the entry at `p`, which has room_in_place(entry) bytes, and
  // returns its end. The bytes of the room past the end may be written too.
  char* put(const EntryData& entry, char* p) {
    return format_ == ExportFormat::jsonl ? put_jsonl_entry(entry_head_, entry, p, text_) : put_po_entry(entry, p);
  }
  // The entry's bytes, in a block of the exporter's that the next call reuses.
  [[nodiscard]] std::string_view entry(const EntryData& entry);

  // Most entries are written straight into `out`.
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
  ExportFormat format_;
  ExportOptions options_;
  std::string file_field_;  // CSV: the file name as a field
  std::string entry_head_;  // JSON Lines: every entry's start, up to the group's value
  Scratch text_;            // a text on its way into an entry
  Scratch entry_;           // entry(): an entry written in place
  std::string other_entry_;  // entry(): PO and CSV entries written through their escapes
};

}  // namespace detail
STRDUMP_NAMESPACE_END
