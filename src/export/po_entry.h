// PO and POT entries and the file's header. Most entries are written in
// place, straight from the record's bytes; one whose text needs escapes,
// a split after a line feed or a c-format flag goes through the PO module's
// escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/entry.h"
#include "text/notation_text.h"
#include "strdump/export.h"
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// The header through the PO module, whose values cannot hold a line feed:
// a container's name or a language with one cannot add fields.
void append_po_header(std::string& out, ExportFormat format, const ExportOptions& options);

// Any entry, its text given in the byte notation.
void append_po_entry(std::string& out, const EntryData& e, std::string_view text);

// Whether an entry is written in place: its text needs no escape, no split
// after a line feed and no look for printf directives (its raw bytes hold
// no quote, backslash, TAB, LF or '%'). append_po_entry writes any other.
inline bool po_in_place(const EntryData& e) { return !may_hold<'"', '\\', '\t', '\n', '%'>(e.raw, e.readable_end); }

// Room for an entry written in place of `n` raw bytes: the fields besides
// text and raw take at most 4 x 20 digits, 8 hex digits and 120 bytes, and
// the writers' overrun 32 more.
inline std::uint64_t po_room(std::uint64_t n) { return 288 + 2 * n + notation_room(n); }

// Writes an entry that po_in_place() accepts at `start`, which has
// po_room() bytes; returns its end.
char* put_po_entry(const EntryData& e, char* start);

STRDUMP_NAMESPACE_END
