/*
 * Writes one container's strings as a spreadsheet and reads the rows of such a file back.
 * XlsxWriter's constructor adds the small fixed parts to the zip and opens the sheet, add and
 * add_unlisted build rows in rows_, flush passes full blocks to zip_, and finish closes the sheet,
 * so the calls must come in that order. In rows_ the first used_ bytes count and what lies beyond
 * is spare room. Reading goes the other way: the zip directory, the workbook, its relationships,
 * the shared strings, then the first sheet through XmlReader, with each row that has cells handed
 * to a callback.
 */
#include "xlsx.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "strdump/po.h"
#include "strdump/text.h"
#include "utf8.h"

namespace strkit {
namespace {

// --- writing --------------------------------------------------------------

constexpr std::string_view xml_head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Shared by the workbook, styles, shared strings and worksheet roots, so that the four parts agree
// on one namespace.
constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Names the type of each part the constructor adds: the two .rels parts by their extension, the
// rest by path. A part added or renamed there needs its entry here, with a leading slash that the
// zip member's name does not have.
constexpr std::string_view content_types =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "</Types>";

// The entry point of the package: a reader starts here and follows the relationship whose type
// ends in officeDocument to the workbook, as read_rows does.
constexpr std::string_view package_rels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// Targets are relative to the workbook's folder, xl/. rId1 must stay the sheet's, since the
// workbook part written by the constructor names its sheet by that id.
constexpr std::string_view workbook_rels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/></Relationships>";

// Style 1: text format (@, so that what is typed into a cell stays text),
// wrapped, at the top; style 2: the same, bold, for the header row.
constexpr std::string_view styles =
    "<fonts count=\"2\"><font><sz val=\"11\"/></font><font><b/><sz val=\"11\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" "
    "applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\"/></xf>"
    "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" "
    "applyFont=\"1\" applyAlignment=\"1\"><alignment vertical=\"top\" wrapText=\"1\"/></xf></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";

// Width of each column, in characters.
constexpr std::array<int, xlsx_columns.size()> widths = {16, 7, 8, 10, 7, 50, 30, 50, 7};
// For each column past those in widths, which are the ones a caller passes as extra_columns.
constexpr int extra_width = 12;
// The rows a sheet can hold, the header row's among them.
constexpr std::uint64_t sheet_rows = 1048576;

// Rows are handed on in blocks of about this size, each a chunk of the zip's.
constexpr std::size_t rows_block = 128 * 1024;

void append_number(std::string& out, std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error code
  // need not be looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether `text` at `at` reads as an escape _xHHHH_.
bool escape_at(std::string_view text, std::size_t at) {
  // The length test comes first, so that the seven characters can be read without a check for
  // each. Digits may be of either case, though put_escape writes capitals.
  return at + 7 <= text.size() && text[at] == '_' && text[at + 1] == 'x' && is_hex(text[at + 2]) &&
         is_hex(text[at + 3]) && is_hex(text[at + 4]) && is_hex(text[at + 5]) && text[at + 6] == '_';
}

// The letters of column `k` (from 0).
void append_column(std::string& out, std::size_t k) {
  char letters[4];
  std::size_t n = 0;
  // Column letters count from 1 and have no zero digit, hence the (v - 1) at each step. For k =
  // 27: v = 28 gives 27 % 26 = 1, 'B', then v = 27 / 26 = 1 gives 'A', and the letters, found last
  // first, are turned round to "AB".
  for (std::size_t v = k + 1; v != 0; v = (v - 1) / 26) letters[n++] = static_cast<char>('A' + (v - 1) % 26);
  while (n != 0) out += letters[--n];
}

// The spreadsheets trim a text's white space at either end unless told.
bool needs_preserve(std::string_view text) {
  // These four are the characters XML counts as white space; one in the middle of a text needs no
  // marking.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return !text.empty() && (space(text.front()) || space(text.back()));
}

// The growing-string form of add's text_cell, for the shared strings and for add_unlisted, where
// there are few enough texts that speed matters less than a simple append.
void append_t(std::string& out, std::string_view text) {
  out += needs_preserve(text) ? "<t xml:space=\"preserve\">" : "<t>";
  append_xlsx_text(out, text);
  out += "</t>";
}

}  // namespace

namespace {

// The put functions write at `p` and return the place after what they wrote. None checks for room:
// the caller must have reserved the worst case beforehand.
char* put(char* p, std::string_view bytes) {
  std::memcpy(p, bytes.data(), bytes.size());
  return p + bytes.size();
}

char* put_escape(char* p, std::uint32_t c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  *p++ = '_';
  *p++ = 'x';
  // Four hex digits, highest first: U+0001 becomes _x0001_, always seven bytes. Values above
  // 0xFFFF would lose their upper bits, and the callers pass none.
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = hex[(c >> shift) & 0xF];
  *p++ = '_';
  return p;
}

// append_xlsx_text's work, at `p`, which has room for 7 bytes per byte of `text`.
char* put_xlsx_text(char* p, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '&': p = put(p, "&amp;"); break;
        case '<': p = put(p, "&lt;"); break;
        case '>': p = put(p, "&gt;"); break;
        // A bare CR would come back as LF, because XML parsers normalise line ends; written as a
        // character reference it survives.
        case '\r': p = put(p, "&#13;"); break;
        case '\t':
        case '\n': *p++ = static_cast<char>(b); break;
        case '_':
          // Text that happens to look like an escape has its underscore escaped, or a reader could
          // turn it into a character: _x0041_ is written as _x005F_x0041_. The last underscore of
          // the added escape is the text's own, which is why the added piece ends before it.
          if (escape_at(text, i)) p = put(p, "_x005F");
          *p++ = '_';
          break;
        default:
          // Control characters other than tab, LF and CR are not allowed in XML 1.0, not even as
          // references, so they go out in the spreadsheet's own _xHHHH_ form.
          if (b < 0x20) p = put_escape(p, b);
          else *p++ = static_cast<char>(b);
      }
      ++i;
      continue;
    }
    // A whole UTF-8 sequence, or U+FFFD for a malformed byte.
    std::size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // The mask keeps the lead byte's payload: 5 bits for two bytes, 4 for three, 3 for four. E2 82
    // AC gives 2, then 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
    char32_t c = n == 0 ? 0 : static_cast<char32_t>(b & (0x7Fu >> n));
    bool ok = n != 0 && i + n <= text.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      ok = (t & 0xC0) == 0x80;
      c = c << 6 | (t & 0x3Fu);
    }
    // A value below the least its length is for is an overlong form, such as C0 80 for zero.
    // Those, surrogates and values past U+10FFFF are malformed in UTF-8 and would make the whole
    // part unreadable to a strict parser.
    const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (ok && (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))) ok = false;
    if (!ok) {
      p = put(p, "\xEF\xBF\xBD");
      // Steps over one byte, not the whole claimed sequence, so that a good character right after
      // a broken lead byte is still kept.
      ++i;
    } else if (c == 0xFFFE || c == 0xFFFF) {
      // Well-formed UTF-8, but XML excludes these two code points, so they are escaped as the
      // controls are.
      p = put_escape(p, static_cast<std::uint32_t>(c));
      i += n;
    } else {
      p = put(p, text.substr(i, n));
      i += n;
    }
  }
  return p;
}

// The caller must leave 20 bytes, the digits of the largest 64-bit value.
char* put_number(char* p, std::uint64_t v) { return std::to_chars(p, p + 20, v).ptr; }

}  // namespace

// Grows `out` to the worst case, writes in place and cuts it back to what was used. Seven for one
// is that worst case: the single byte 0x01 becomes _x0001_, and an underscore that opens a
// lookalike escape becomes _x005F_; '&' takes five bytes and a malformed byte three.
void append_xlsx_text(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  out.resize(at + 7 * text.size());
  out.resize(static_cast<std::size_t>(put_xlsx_text(out.data() + at, text) - out.data()));
}

// Stored, in deflate's stored blocks: compressing the sheet (to about a
// quarter) costs ten times the CPU of the whole CSV export, and a
// spreadsheet that saves the file compresses it anyway.
constexpr int sheet_level = 0;

// The small parts are written whole; the sheet goes last because it stays open for blocks until
// finish. file_string_ is computed from extra_, so extra_ must be declared before it in the class,
// as members are initialised in that order. `file` and `extra_columns` are used only during the
// constructor.
XlsxWriter::XlsxWriter(ZipWriter::Sink sink, std::string_view file, unsigned threads,
                       const std::vector<std::string>& extra_columns)
    : zip_(std::move(sink), threads, sheet_level), extra_(extra_columns.size()), file_string_(xlsx_columns.size() + extra_) {
  std::string part;
  const auto add = [&](std::string_view name, std::string_view body) {
    part.assign(xml_head);
    part += body;
    zip_.add(name, part);
  };
  add("[Content_Types].xml", content_types);
  add("_rels/.rels", package_rels);
  add("xl/workbook.xml",
      std::string("<workbook xmlns=\"") + std::string(main_ns) +
          "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<sheets><sheet name=\"strings\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  add("xl/_rels/workbook.xml.rels", workbook_rels);
  add("xl/styles.xml", std::string("<styleSheet xmlns=\"") + std::string(main_ns) + "\">" + std::string(styles) +
                           "</styleSheet>");
  // The column names and the file's name, which every row repeats.
  std::string sst = "<sst xmlns=\"" + std::string(main_ns) + "\" count=\"" + std::to_string(file_string_ + 1) +
                    "\" uniqueCount=\"" + std::to_string(file_string_ + 1) + "\">";
  std::vector<std::string_view> names(xlsx_columns.begin(), xlsx_columns.end());
  // A name's place in this list is both its column and its index in the shared strings, and the
  // file's name follows them all. With nine columns and two extra ones the names are strings 0 to
  // 10, the file is string 11 (file_string_), and the table holds 12.
  names.insert(names.end(), extra_columns.begin(), extra_columns.end());
  for (const std::string_view name : names) {
    sst += "<si>";
    append_t(sst, name);
    sst += "</si>";
  }
  sst += "<si>";
  append_t(sst, file);
  sst += "</si></sst>";
  add("xl/sharedStrings.xml", sst);

  zip_.begin("xl/worksheets/sheet1.xml");
  // Room for a full block and the row that takes it past the limit, so that rows of ordinary size
  // do not make the buffer move.
  rows_.reserve(rows_block + 65536);
  rows_ += xml_head;
  rows_ += "<worksheet xmlns=\"";
  rows_ += main_ns;
  // The format fixes the order of a worksheet's elements: views, default row height, columns, then
  // the data. The frozen pane keeps the header row in sight while the sheet is scrolled.
  rows_ += "\"><sheetViews><sheetView workbookViewId=\"0\">"
           "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
           "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/></sheetView></sheetViews>"
           "<sheetFormatPr defaultRowHeight=\"15\"/><cols>";
  for (std::size_t k = 0; k < names.size(); ++k) {
    rows_ += "<col min=\"";
    append_number(rows_, k + 1);
    rows_ += "\" max=\"";
    append_number(rows_, k + 1);
    rows_ += "\" width=\"";
    append_number(rows_, static_cast<std::uint64_t>(k < widths.size() ? widths[k] : extra_width));
    // Style 1 on the column itself also covers cells that no row writes, so that what is typed
    // into an empty one stays text.
    rows_ += "\" style=\"1\" customWidth=\"1\"/>";
  }
  rows_ += "</cols><sheetData><row r=\"1\">";
  for (std::size_t k = 0; k < names.size(); ++k) {
    rows_ += "<c r=\"";
    append_column(rows_, k);
    rows_ += "1\" s=\"2\" t=\"s\"><v>";
    append_number(rows_, k);
    rows_ += "</v></c>";
  }
  rows_ += "</row>";
  // The sheet's opening is not flushed here: it stays in rows_ and leaves with the first block, so
  // the rows must be put after it.
  used_ = rows_.size();
}

// A row with no translation yet: column H is written as an empty text cell, and the extra columns
// get no cells.
void XlsxWriter::add(const strdump::RecordView& r) { add(r, {}, {}); }

// Fills one row by raw writes at `p`, instead of appends that would check the size for each piece.
// A cell added here must also be counted in `room`, or the writes run past the buffer. The cells
// must keep their left-to-right order, which read_rows insists on.
void XlsxWriter::add(const strdump::RecordView& r, std::string_view translation, const std::vector<std::string>& extra) {
  text_.clear();
  strdump::append_notation(r.bytes, text_);
  // The record is dropped and only the flag is kept; the caller learns of it from finish.
  if (row_ == sheet_rows) {
    too_many_ = true;
    return;
  }
  // Written in place: the row's cells cost at most about 800 bytes, its
  // texts at most 7 bytes a byte escaped, its raw bytes 2 a byte in hex.
  std::size_t room = 1024 + 7 * (text_.size() + translation.size()) + 2 * r.bytes.size();
  for (const std::string& cell : extra) room += 128 + 7 * cell.size();
  // The extra rows_block saves growing, and clearing the new bytes, again for each row. Growing
  // may move the buffer, so `p` is taken afterwards and nothing below may resize rows_.
  if (rows_.size() < used_ + room) rows_.resize(used_ + room + rows_block);
  char* p = rows_.data() + used_;
  char number[24];
  // `row` is a view into `number`, used for every cell reference of this row; the count goes up
  // before the number is written.
  const std::string_view row(number, static_cast<std::size_t>(put_number(number, ++row_) - number));
  const auto cell = [&](char column) {
    p = put(p, "<c r=\"");
    *p++ = column;
    p = put(p, row);
    p = put(p, "\" s=\"1\" t=\"inlineStr\"><is>");
  };
  // Numbers are stored as inline text too, which keeps a spreadsheet from reformatting them, and
  // lets read_rows give back the same digits.
  const auto number_cell = [&](char column, std::uint64_t v) {
    cell(column);
    p = put(p, "<t>");
    p = put_number(p, v);
    p = put(p, "</t></is></c>");
  };
  p = put(p, "<row r=\"");
  p = put(p, row);
  // The file's name is the same in each row, so its cell holds just the index of the shared string
  // instead of the text.
  p = put(p, "\"><c r=\"A");
  p = put(p, row);
  p = put(p, "\" s=\"1\" t=\"s\"><v>");
  p = put_number(p, file_string_);
  p = put(p, "</v></c>");
  number_cell('B', r.group);
  number_cell('C', r.record);
  number_cell('D', r.offset);
  number_cell('E', static_cast<std::uint64_t>(r.length));
  const auto text_cell = [&](char column, std::string_view text) {
    cell(column);
    p = put(p, needs_preserve(text) ? "<t xml:space=\"preserve\">" : "<t>");
    p = put_xlsx_text(p, text);
    p = put(p, "</t></is></c>");
  };
  text_cell('F', text_);
  cell('G');
  p = put(p, "<t>");
  // The raw bytes as two hex digits each, 0x0A as "0A". Hex digits need neither escaping nor the
  // white space mark, so they bypass text_cell.
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const std::uint8_t b : r.bytes) {
    *p++ = hex[b >> 4];
    *p++ = hex[b & 0xF];
  }
  p = put(p, "</t></is></c>");
  text_cell('H', translation);
  number_cell('I', static_cast<std::uint64_t>(r.length));
  // The first extra column is J, after the fixed A to I. One letter is computed for each, so this
  // holds for up to 17 extra columns, J to Z. Cells beyond the columns named in the constructor
  // are left out, as they would have no header.
  for (std::size_t k = 0; k < extra.size() && k < extra_; ++k) text_cell(static_cast<char>('J' + k), extra[k]);
  p = put(p, "</row>");
  used_ = static_cast<std::size_t>(p - rows_.data());
  // Checked only between rows, so a block ends on a whole row and may be larger than rows_block by
  // that row.
  if (used_ >= rows_block) flush();
}

// A row for a text with no RecordView to describe it: only the file, record, text, translation and
// extra cells are written, and the columns between are skipped. It counts towards the same row
// limit as add.
void XlsxWriter::add_unlisted(std::uint32_t record, std::string_view text, std::string_view translation,
                              const std::vector<std::string>& extra) {
  if (row_ == sheet_rows) {
    too_many_ = true;
    return;
  }
  // The appends below go to the end of rows_, which may lie past used_ after an add; without the
  // cut, leftover bytes would land in the sheet between two rows.
  rows_.resize(used_);
  const std::string row = std::to_string(++row_);
  const auto text_cell = [&](char column, std::string_view cell_text) {
    rows_ += std::string("<c r=\"") + column + row + "\" s=\"1\" t=\"inlineStr\"><is>";
    append_t(rows_, cell_text);
    rows_ += "</is></c>";
  };
  rows_ += "<row r=\"" + row + "\"><c r=\"A" + row + "\" s=\"1\" t=\"s\"><v>" + std::to_string(file_string_) +
           "</v></c>";
  text_cell('C', std::to_string(record));
  text_cell('F', text);
  text_cell('H', translation);
  for (std::size_t k = 0; k < extra.size() && k < extra_; ++k) text_cell(static_cast<char>('J' + k), extra[k]);
  rows_ += "</row>";
  used_ = rows_.size();
  if (used_ >= rows_block) flush();
}

// Cuts off the spare room before the block is handed on, then starts the next row at the front of
// the buffer. After it, rows_ may be longer than used_, so new rows must go by used_ and not by
// the string's size.
void XlsxWriter::flush() {
  rows_.resize(used_);
  zip_.write_block(rows_);
  used_ = 0;
}

// The sheet's closing tags go out with the last rows, then the member is ended, then the zip. On
// too many rows it returns the reason before any of that, so the zip is left without its end and
// the output is not to be kept.
std::string XlsxWriter::finish() {
  if (too_many_) {
    return "more strings than the " + std::to_string(sheet_rows - 1) +
           " rows a sheet holds below its header: export it as PO, JSON Lines or CSV";
  }
  rows_.resize(used_);
  rows_ += "</sheetData></worksheet>";
  used_ = rows_.size();
  flush();
  zip_.end();
  return zip_.finish();
}

// --- reading --------------------------------------------------------------

namespace {

// Spreadsheets differ in the namespace prefixes they use, so names are compared without them:
// "x:row" is "row" and "r:id" is "id".
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The characters XML 1.0 allows: it leaves out the other controls, the surrogates, U+FFFE and
// U+FFFF, even when they are given as a number.
bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Character data or an attribute's value with its references replaced and
// its line ends made LF, as an XML parser gives them; false when a
// reference is malformed.
bool decode_xml(std::string_view raw, std::string& out) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      out += '\n';
      // CR LF becomes one LF, and so does a CR alone. A CR given as a reference goes through the
      // branch below and stays a CR, which is what put_xlsx_text counts on.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      continue;
    }
    if (c != '&') {
      out += c;
      continue;
    }
    const std::size_t semi = raw.find(';', i);
    // The longest reference accepted has 11 characters between '&' and ';', enough for any code
    // point in decimal or hex; a stray '&' therefore fails here instead of swallowing text up to
    // some distant semicolon.
    if (semi == std::string_view::npos || semi - i > 12) return false;
    const std::string_view ref = raw.substr(i + 1, semi - i - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      std::uint32_t v = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
      // All the digits must be used up: "#65" is 'A', while "#6z", "#" and a number too large for
      // 32 bits are refused, as is "#0", which xml_char rules out.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !xml_char(v)) return false;
      append_utf8(out, v);
    } else {
      return false;
    }
    i = semi;
  }
  return true;
}

// The escapes of characters XML cannot hold (_x0001_: controls, U+FFFE,
// U+FFFF) as those characters, and _x005F_ before what reads as another
// escape as "_", as spreadsheets write them. Any other _xHHHH_ is text:
// some spreadsheets save a typed "_x0041_" as it is.
std::string unescape_xstring(std::string_view text) {
  // Most texts hold no escape; they are copied whole.
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (escape_at(text, i)) {
      std::uint32_t v = 0;
      // Needs no check of its result: escape_at has just seen four hex digits here.
      std::from_chars(text.data() + i + 2, text.data() + i + 6, v, 16);
      if (v < 0x20 || v == 0xFFFE || v == 0xFFFF) {
        append_utf8(out, v);
        // Six here and one from the loop pass the seven characters of the escape.
        i += 6;
        continue;
      }
      // The escape's closing underscore is also the opening one of the next, so the test starts at
      // i + 6. From _x005F_x0041_ this puts out "_", goes on at the 'x' and copies "x0041_", which
      // gives back _x0041_ as the text it was.
      if (v == 0x5F && escape_at(text, i + 6)) {
        out += '_';
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A pull reader of the XML that spreadsheets write: elements, their
// attributes and character data; comments, processing instructions and
// CDATA sections; no document type declaration (none is written, and its
// entities are how XML files blow up).
struct XmlReader {
  enum Kind { start, end, text, done, bad };
  explicit XmlReader(std::string_view xml) : s(xml) {}
  std::string_view s;
  std::size_t i = 0;
  Kind kind = done;
  // Views into the XML given to the constructor, whose bytes must outlive the reader. `name` and
  // `attrs` are set by tags and keep their values while text is read; `raw` belongs to the last
  // text.
  std::string_view name, attrs, raw;  // raw: character data as it stands
  bool empty = false;                 // a start tag that is its own end tag
  bool cdata = false;
  std::string error;

  Kind fail(std::string why) {
    error = std::move(why);
    return kind = bad;
  }

  // Moves to the next tag or piece of text. Comments and instructions give no event of their own,
  // so one text may arrive in several pieces and callers must append them. Start and end tags are
  // not matched with each other here; callers that need nesting count the depth.
  Kind next() {
    if (i >= s.size()) return kind = done;
    if (s[i] != '<') {
      const std::size_t lt = s.find('<', i);
      raw = s.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i);
      i = lt == std::string_view::npos ? s.size() : lt;
      cdata = false;
      return kind = text;
    }
    const auto skip_to = [&](std::string_view close) {
      const std::size_t at = s.find(close, i);
      if (at == std::string_view::npos) return false;
      i = at + close.size();
      return true;
    };
    if (s.substr(i, 4) == "<!--") return skip_to("-->") ? next() : fail("an unterminated comment");
    if (s.substr(i, 2) == "<?") return skip_to("?>") ? next() : fail("an unterminated instruction");
    if (s.substr(i, 9) == "<![CDATA[") {
      const std::size_t close = s.find("]]>", i + 9);
      if (close == std::string_view::npos) return fail("an unterminated CDATA section");
      raw = s.substr(i + 9, close - i - 9);
      i = close + 3;
      cdata = true;
      return kind = text;
    }
    // Must come after the comment and CDATA tests, whose openings begin with the same two
    // characters.
    if (s.substr(i, 2) == "<!") return fail("a document type declaration, which spreadsheets do not write");
    // A tag: its end is the first '>' outside quotes.
    std::size_t k = i + 1;
    char quote = 0;
    for (; k < s.size(); ++k) {
      if (quote != 0) {
        if (s[k] == quote) quote = 0;
      } else if (s[k] == '"' || s[k] == '\'') {
        quote = s[k];
      } else if (s[k] == '>') {
        break;
      }
    }
    if (k >= s.size()) return fail("an unterminated tag");
    std::string_view tag = s.substr(i + 1, k - i - 1);
    i = k + 1;
    const bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    // A tag such as <c r="A1"/> gives one start with `empty` set and no end after it; a caller
    // that counts depth must not count it, or it would wait for an end that does not come.
    empty = !closing && !tag.empty() && tag.back() == '/';
    if (empty) tag.remove_suffix(1);
    std::size_t name_end = 0;
    while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '\t' && tag[name_end] != '\n' &&
           tag[name_end] != '\r') {
      ++name_end;
    }
    if (name_end == 0) return fail("a tag without a name");
    name = local_name(tag.substr(0, name_end));
    attrs = tag.substr(name_end);
    return kind = closing ? end : start;
  }

  // The value of the attribute whose local name is `want`, decoded.
  std::optional<std::string> attribute(std::string_view want) const {
    std::size_t k = 0;
    while (k < attrs.size()) {
      while (k < attrs.size() && (attrs[k] == ' ' || attrs[k] == '\t' || attrs[k] == '\n' || attrs[k] == '\r')) ++k;
      const std::size_t eq = attrs.find('=', k);
      if (eq == std::string_view::npos) return std::nullopt;
      std::string_view key = attrs.substr(k, eq - k);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\n' || key.back() == '\r')) {
        key.remove_suffix(1);
      }
      std::size_t q = eq + 1;
      while (q < attrs.size() && (attrs[q] == ' ' || attrs[q] == '\t' || attrs[q] == '\n' || attrs[q] == '\r')) ++q;
      if (q >= attrs.size() || (attrs[q] != '"' && attrs[q] != '\'')) return std::nullopt;
      const std::size_t close = attrs.find(attrs[q], q + 1);
      if (close == std::string_view::npos) return std::nullopt;
      if (local_name(key) == want) {
        std::string value;
        if (!decode_xml(attrs.substr(q + 1, close - q - 1), value)) return std::nullopt;
        return value;
      }
      k = close + 1;
    }
    return std::nullopt;
  }

  // The text just read, decoded; false when malformed.
  bool text_into(std::string& out) const {
    // In a CDATA section '&' is an ordinary character, so nothing is decoded.
    if (cdata) {
      out += raw;
      return true;
    }
    return decode_xml(raw, out);
  }
};

// A part's bytes, or the reason there are none; callers look at `error` first.
struct Member {
  std::string bytes, error;
};

// A part of the workbook: XML in UTF-8, as spreadsheets write it.
Member member(std::string_view zip, const ZipDirectory& dir, const std::string& name, std::uint32_t cap) {
  const ZipMember* m = find_member(dir, name);
  if (m == nullptr) return {{}, "the workbook has no " + name};
  ZipExtract x = extract_member(zip, *m, cap);
  if (x.error.empty()) {
    // XmlReader searches for single bytes such as '<' and '&', which cannot occur inside a valid
    // UTF-8 sequence; in another encoding, such as UTF-16, it would cut the text in wrong places.
    if (const std::size_t bad = strdump::po::invalid_utf8_at(x.bytes); bad != std::string::npos) {
      return {{}, name + ": byte " + std::to_string(bad) + " is not UTF-8"};
    }
  }
  return {std::move(x.bytes), std::move(x.error)};
}

// `target` of a relationship in the part at `base` (a folder, "xl/"), as a
// zip member's name.
std::string resolve(std::string_view base, std::string_view target) {
  // A leading slash counts from the root of the package, anything else from `base`: with "xl/",
  // both "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml".
  // "." and empty parts drop out, and a ".." above the root has no effect.
  std::string path = target.substr(0, 1) == "/" ? std::string(target.substr(1)) : std::string(base) + std::string(target);
  std::vector<std::string> parts;
  std::size_t k = 0;
  while (k <= path.size()) {
    const std::size_t slash = std::min(path.find('/', k), path.size());
    const std::string part = path.substr(k, slash - k);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    k = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

struct Relationship {
  std::string id, type, target;
};

// An attribute that is missing becomes an empty string, which matches no type or id searched for
// later. The reason returned lacks the part's name, which the caller puts before it.
std::string read_relationships(std::string_view xml, std::vector<Relationship>& out) {
  XmlReader r(xml);
  while (r.next() != XmlReader::done) {
    if (r.kind == XmlReader::bad) return r.error;
    if (r.kind == XmlReader::start && r.name == "Relationship") {
      out.push_back({r.attribute("Id").value_or(""), r.attribute("Type").value_or(""), r.attribute("Target").value_or("")});
    }
  }
  return {};
}

// Relationship types are compared by their ending, because the strict and the transitional forms
// of the format put different addresses before the same last word.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Keeps the slash, so that a name can be appended directly: "xl/workbook.xml" gives "xl/", and a
// path without a folder gives an empty string.
std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The text of an <si> or <is>: its <t>, or its runs' <t> joined; phonetic
// runs (<rPh>) and their properties are not part of it. `r` stands on the
// start tag; on return, on its end tag.
std::string read_string_item(XmlReader& r, std::string& text) {
  // An empty item has no end tag to wait for; its text is empty.
  if (r.empty) return {};
  int depth = 1, phonetic = 0;
  bool in_t = false;
  std::string raw;
  while (depth > 0) {
    switch (r.next()) {
      case XmlReader::bad: return r.error;
      case XmlReader::done: return "the file ends inside a string";
      case XmlReader::start:
        if (r.empty) break;
        ++depth;
        // Counted rather than flagged, and checked at each t, so that the reading aid inside a
        // phonetic run is left out while the base text around it is kept.
        if (r.name == "rPh") ++phonetic;
        if (r.name == "t" && phonetic == 0) in_t = true;
        break;
      case XmlReader::end:
        --depth;
        if (r.name == "rPh" && phonetic > 0) --phonetic;
        if (r.name == "t") in_t = false;
        break;
      case XmlReader::text:
        if (in_t) {
          raw.clear();
          if (!r.text_into(raw)) return "a malformed character reference";
          text += raw;
        }
        break;
    }
  }
  // Done once the runs and pieces are joined, since an escape may be split between them. It covers
  // all of `text`, so the caller must pass in an empty string.
  text = unescape_xstring(text);
  return {};
}

std::optional<std::uint32_t> column_of(std::string_view ref) {
  std::uint32_t column = 0;
  std::size_t k = 0;
  for (; k < ref.size() && ref[k] >= 'A' && ref[k] <= 'Z'; ++k) {
    column = column * 26 + static_cast<std::uint32_t>(ref[k] - 'A' + 1);
    // Checked after every letter, which also keeps the sum from overflowing. XFD, the last column
    // a sheet has, is 24 * 676 + 6 * 26 + 4 = 16384. "AB12" is 1 * 26 + 2 = 28, returned as 27,
    // from 0; the digits after the letters are not looked at.
    if (column > 16384) return std::nullopt;
  }
  if (k == 0) return std::nullopt;
  return column - 1;
}

std::optional<std::uint32_t> whole_number(std::string_view digits) {
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // The whole text must be digits that fit 32 bits: an empty text, a sign, a space or a fraction
  // such as "1.0" gives nullopt.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// A message on one line: names and values quoted in it come from the
// file, and may hold line feeds or other controls, shown as \xHH.
std::string one_line(std::string_view message) {
  std::string out;
  for (const char c : message) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so names in UTF-8 stay readable; a line feed becomes
    // \x0A.
    if (b < 0x20 || b == 0x7F) {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Declared ahead so that read_xlsx_rows can wrap it: each of its many returns then passes through
// one_line, and the messages below may quote the file's values as they are.
std::string read_rows(std::string_view bytes, const std::function<bool(const XlsxRow&)>& on_row,
                      std::uint32_t cap);

}  // namespace

std::string read_xlsx_rows(std::string_view bytes, const std::function<bool(const XlsxRow&)>& on_row,
                           std::uint32_t cap) {
  return one_line(read_rows(bytes, on_row, cap));
}

namespace {

// Returns an empty string on success or when the callback stops the reading, else a reason. Rows
// are handed over while the sheet is still being read, so an error may come after some have been
// delivered; a caller that wants all or nothing must discard them, as read_xlsx does.
std::string read_rows(std::string_view bytes, const std::function<bool(const XlsxRow&)>& on_row,
                      std::uint32_t cap) {
  const ZipDirectory dir = read_zip_directory(bytes);
  if (!dir.error.empty()) return dir.error;

  // The workbook, by the package's relationships (or where it always is).
  std::string workbook_path = "xl/workbook.xml";
  if (find_member(dir, "_rels/.rels") != nullptr) {
    const Member rels = member(bytes, dir, "_rels/.rels", cap);
    if (!rels.error.empty()) return rels.error;
    std::vector<Relationship> list;
    if (std::string e = read_relationships(rels.bytes, list); !e.empty()) return "_rels/.rels: " + e;
    for (const Relationship& rel : list) {
      if (ends_with(rel.type, "/officeDocument")) workbook_path = resolve("", rel.target);
    }
  }
  const Member workbook = member(bytes, dir, workbook_path, cap);
  if (!workbook.error.empty()) return workbook.error;
  std::string sheet_id;
  {
    XmlReader r(workbook.bytes);
    // Stops at the first sheet that has an id, in the workbook's order. "id" finds r:id, the
    // relationship's, and not sheetId, which is a different name.
    while (sheet_id.empty() && r.next() != XmlReader::done) {
      if (r.kind == XmlReader::bad) return workbook_path + ": " + r.error;
      if (r.kind == XmlReader::start && r.name == "sheet") sheet_id = r.attribute("id").value_or("");
    }
  }
  if (sheet_id.empty()) return workbook_path + ": the workbook names no sheet";
  const std::string base = folder_of(workbook_path);
  // A part's relationships lie in a _rels folder beside it: for "xl/workbook.xml" this is
  // "xl/_rels/workbook.xml.rels".
  const std::string rels_path = base + "_rels/" + workbook_path.substr(base.size()) + ".rels";
  const Member rels = member(bytes, dir, rels_path, cap);
  if (!rels.error.empty()) return rels.error;
  std::vector<Relationship> list;
  if (std::string e = read_relationships(rels.bytes, list); !e.empty()) return rels_path + ": " + e;
  std::string sheet_path, strings_path;
  for (const Relationship& rel : list) {
    if (rel.id == sheet_id) sheet_path = resolve(base, rel.target);
    if (ends_with(rel.type, "/sharedStrings")) strings_path = resolve(base, rel.target);
  }
  if (sheet_path.empty()) return rels_path + ": no relationship " + sheet_id + " for the first sheet";

  std::vector<std::string> shared;
  // A workbook without shared strings is fine as long as no cell refers to one; with the list
  // empty, any such cell is refused below.
  if (!strings_path.empty()) {
    const Member strings = member(bytes, dir, strings_path, cap);
    if (!strings.error.empty()) return strings.error;
    XmlReader r(strings.bytes);
    while (r.next() != XmlReader::done) {
      if (r.kind == XmlReader::bad) return strings_path + ": " + r.error;
      if (r.kind == XmlReader::start && r.name == "si") {
        std::string text;
        if (std::string e = read_string_item(r, text); !e.empty()) return strings_path + ": " + e;
        // Pushed even when empty, because cells refer to strings by their position: leaving one
        // out would shift every string after it.
        shared.push_back(std::move(text));
      }
    }
  }

  const Member sheet = member(bytes, dir, sheet_path, cap);
  if (!sheet.error.empty()) return sheet.error;
  XmlReader r(sheet.bytes);
  XlsxRow row;
  std::uint32_t last_row = 0;
  bool in_data = false, in_row = false;
  const auto at_row = [&](std::string why) { return "row " + std::to_string(row.number) + ": " + why; };
  while (r.next() != XmlReader::done) {
    if (r.kind == XmlReader::bad) return sheet_path + ": " + r.error;
    if (r.kind == XmlReader::start && r.name == "sheetData") {
      in_data = !r.empty;
    } else if (r.kind == XmlReader::end && r.name == "sheetData") {
      in_data = false;
    } else if (in_data && r.kind == XmlReader::start && r.name == "row") {
      const std::optional<std::string> number = r.attribute("r");
      // The row number may be left out, and the row then follows the last one. A number that is
      // there but cannot be read is an error, not a reason to count on.
      std::optional<std::uint32_t> n = number ? whole_number(*number) : std::optional<std::uint32_t>(last_row + 1);
      if (!n || *n == 0 || *n > 1048576) return "a row numbered " + number.value_or("?") + ", not 1 to 1048576";
      // Rows must strictly ascend, so a repeated number is refused as well; gaps, which are rows
      // left empty, are fine.
      if (*n <= last_row) return "row " + std::to_string(*n) + " comes after row " + std::to_string(last_row);
      row.number = last_row = *n;
      row.cells.clear();
      in_row = !r.empty;
      // A row that is its own end tag gives no end event, so in_row must stay false or the next
      // cells would be taken for its own.
      if (!in_row) continue;
    } else if (in_row && r.kind == XmlReader::end && r.name == "row") {
      in_row = false;
      // Rows in which no cell holds anything are not handed on. When the callback returns false,
      // reading ends without an error, and the callback has to keep its own reason.
      if (!row.cells.empty() && !on_row(row)) return {};
    } else if (in_row && r.kind == XmlReader::start && r.name == "c") {
      XlsxCell cell;
      const std::optional<std::string> ref = r.attribute("r");
      // Where a cell without a reference goes, and also the least column allowed for one that has
      // it: after C, the next may be D or later, but neither C again nor B.
      const std::uint32_t next_column = row.cells.empty() ? 0 : row.cells.back().column + 1;
      if (ref) {
        const std::optional<std::uint32_t> column = column_of(*ref);
        if (!column) return at_row("a cell named \"" + *ref + "\", which is no cell reference");
        cell.column = *column;
      } else {
        cell.column = next_column;
      }
      if (cell.column < next_column) return at_row("its cells are out of order");
      // The format's default: a cell without a type holds a number.
      const std::string type = r.attribute("t").value_or("n");
      bool formula = false, has_value = false;
      std::string value;
      if (!r.empty) {
        int depth = 1;
        bool in_v = false;
        while (depth > 0) {
          const XmlReader::Kind k = r.next();
          if (k == XmlReader::bad) return sheet_path + ": " + r.error;
          if (k == XmlReader::done) return at_row("the file ends inside a cell");
          if (k == XmlReader::start && depth == 1 && r.name == "is") {
            // Reads up to and including the end tag of the inline string, so `depth` is still
            // right after it.
            if (std::string e = read_string_item(r, cell.text); !e.empty()) return at_row(e);
            has_value = true;
            continue;
          }
          if (k == XmlReader::start && !r.empty) {
            ++depth;
            // Only a v or f directly inside the cell counts; depth 2 is a child of the cell, which
            // itself is depth 1.
            if (depth == 2 && r.name == "v") in_v = true;
            if (depth == 2 && r.name == "f") formula = true;
          } else if (k == XmlReader::start && r.name == "f") {
            formula = true;  // a shared formula's later cells: <f t="shared" si="0"/>
          } else if (k == XmlReader::end) {
            --depth;
            in_v = false;
          } else if (k == XmlReader::text && in_v) {
            if (!r.text_into(value)) return at_row("a malformed character reference");
            has_value = true;
          }
        }
      }
      if (type == "s") {
        const std::optional<std::uint32_t> index = whole_number(value);
        // A cell of this type with no value fails here too, as an empty text is no whole number.
        if (!index || *index >= shared.size()) {
          return at_row("a cell refers to shared string \"" + value + "\", which the workbook lacks");
        }
        cell.text = shared[*index];
      } else if (type == "inlineStr") {
        // The text is in place already.
      } else if (type == "str") {
        cell.text = unescape_xstring(value);
      } else if (type == "b") {
        cell.kind = CellKind::boolean;
        // The words a spreadsheet shows, in place of the stored 1 and 0; any other value is kept
        // as it is.
        cell.text = value == "1" ? "TRUE" : value == "0" ? "FALSE" : value;
      } else if (type == "e") {
        cell.kind = CellKind::error;
        cell.text = value;
      } else if (type == "d") {
        cell.kind = CellKind::date;
        cell.text = value;
      } else if (type == "n") {
        cell.kind = CellKind::number;
        cell.text = value;
      } else {
        return at_row("a cell of type \"" + type + "\", which is none that spreadsheets write");
      }
      // After the type, which describes the formula's saved result: the text stays that result,
      // while the kind tells the caller that it was computed.
      if (formula) cell.kind = CellKind::formula;
      // A cell that holds nothing (a style alone) is no cell here.
      if (!has_value && cell.text.empty()) continue;
      row.cells.push_back(std::move(cell));
    }
  }
  // Rows are handed on at their end tag, so without this check a file cut off inside a row would
  // lose that row without a word.
  if (in_row) return at_row("the file ends inside the row");
  return {};
}

}  // namespace

}  // namespace strkit
