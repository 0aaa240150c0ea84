// Spreadsheets (.xlsx) as translation files: the export's sheet, written a
// row at a time into a zip of our own, and the first sheet of a workbook
// as spreadsheets save it, read back cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "strdump/records.h"
#include "zip.h"

namespace strkit {

// The sheet's columns: the CSV export's, then the bytes a translation may
// take in place.
inline constexpr std::array<std::string_view, 9> xlsx_columns = {"file", "group", "record", "offset",     "length",
                                                                 "text", "raw",   "translation", "budget"};

// The export's workbook: one sheet, every cell text (never a number, date
// or formula, whatever it holds), the header row frozen and bold, text
// wrapped so that line feeds show. Characters XML cannot carry are written
// as _xHHHH_, as spreadsheets write them.
class XlsxWriter {
 public:
  // `file` is the container's name for the file column; `extra_columns`
  // follow the export's (at most 17: update's "fuzzy", "obsolete", ...).
  XlsxWriter(ZipWriter::Sink sink, std::string_view file, unsigned threads,
             const std::vector<std::string>& extra_columns = {});
  void add(const strdump::RecordView& record);
  // The same with its translation and its extra columns' cells filled in.
  void add(const strdump::RecordView& record, std::string_view translation, const std::vector<std::string>& extra);
  // A row of no listed record (an obsolete entry): its file, record, text,
  // translation and extra columns alone.
  void add_unlisted(std::uint32_t record, std::string_view text, std::string_view translation,
                    const std::vector<std::string>& extra);
  // Empty on success, else why the file is not whole (more rows than a
  // sheet holds, 1,048,576; the zip's reasons).
  std::string finish();

 private:
  void flush();
  ZipWriter zip_;
  std::string rows_, text_;  // rows_: its first used_ bytes are rows to be written
  std::size_t used_ = 0;
  std::size_t extra_ = 0, file_string_ = 0;  // extra columns; the shared string of the file column
  std::uint64_t row_ = 1;
  bool too_many_ = false;  // rows past what a sheet holds were given
};

// What a cell holds, as the spreadsheet typed it.
enum class CellKind { text, number, boolean, error, date, formula };

struct XlsxCell {
  std::uint32_t column = 0;  // from 0: A is 0
  CellKind kind = CellKind::text;
  std::string text;  // a text's characters; a number's, date's or formula result's digits as saved
};

struct XlsxRow {
  std::uint32_t number = 0;  // from 1
  std::vector<XlsxCell> cells;  // in column order
};

// Calls on_row for each row of the workbook's first sheet that holds a
// cell, in order; on_row returns false to stop. Shared strings, inline
// strings and rich text runs are text (phonetic runs left out); _xHHHH_
// stands for its character. Empty on success, else the reason ("row 3:
// ..."). A zip member larger than `cap` is refused.
std::string read_xlsx_rows(std::string_view bytes, const std::function<bool(const XlsxRow&)>& on_row,
                           std::uint32_t cap = zip_member_cap);

// Appends `text` as XML character data of a spreadsheet's string: & < >
// escaped, CR as &#13; (XML reads a CR itself as a line end), as _xHHHH_
// the controls XML 1.0 cannot hold (all but TAB, LF and CR), U+FFFE and
// U+FFFF, and the "_" of a text that would read as such an escape;
// malformed UTF-8 as U+FFFD.
void append_xlsx_text(std::string& out, std::string_view text);

}  // namespace strkit
