// CSV rows: RFC 4180 fields, CR LF, and the guard against cells that a
// spreadsheet would take for formulas.
#pragma once

#include <string>
#include <string_view>

#include "export/entry.h"
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// The file's start when it has one: the byte-order mark and the header row.
// shared_with, last, is the key of a record whose string shares bytes with
// this one's, or empty: a reader that takes the columns by name is not
// disturbed by it.
inline constexpr std::string_view csv_header_row =
    "\xEF\xBB\xBF" "file,group,record,offset,length,text,raw,translation,shared_with\r\n";

// `text` as one field, quoted when it must be; with `guard`, a cell that
// ExportOptions::csv_guard covers starts with one more "'".
void append_csv_field(std::string& out, std::string_view text, bool guard);

// One row; `file_field` is the container's name as a field already, `text`
// the entry's text in the byte notation.
void append_csv_entry(std::string& out, std::string_view file_field, const EntryData& e, std::string_view text,
                      bool guard);

STRDUMP_NAMESPACE_END
