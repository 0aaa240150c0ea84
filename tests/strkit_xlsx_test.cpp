// Spreadsheets: the zip and sheet reader's refusals of damaged and hostile
// files, what it takes from workbooks as spreadsheets write them, and the
// export end to end (the same bytes on every run, thread count and system).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "strkit_support.h"
#include "test_support.h"
#include "translations.h"
#include "xlsx.h"
#include "zip.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;

// Builds small workbooks in memory or through the strkit command, alters them, and checks what the
// reader takes, what it refuses and what the writer emits. Reader tests pass sheet markup through
// `workbook` and `zip_of` into `read`, while the damage cases overwrite header fields of a
// finished zip. End-to-end tests export a container, unpack the result into parts, edit the
// sheet's XML as plain text, zip it again and run apply or update on it. Those edits rely on the
// sheet being the last member and on the exact bytes the export writes for a cell, so a change to
// either shows up here first.
struct Part {
  std::string name, body;
};

// Members are written in the order of `parts`, which callers rely on when they take the last one
// as the sheet. The sink appends to `out` and returns true to report success; an empty string from
// `finish` means no error, so the bytes count as complete only after it.
std::string zip_of(const std::vector<Part>& parts) {
  std::string out;
  strkit::ZipWriter zip([&](std::string_view b) { return out.append(b), true; });
  for (const Part& p : parts) zip.add(p.name, p.body);
  EXPECT_EQ(zip.finish(), "");
  return out;
}

const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// A workbook as a spreadsheet saves it, with this sheet and shared strings.
std::string workbook(const std::string& sheet_data, const std::string& shared = "") {
  // The two relationship targets take different forms on purpose: the sheet's is absolute with a
  // ".." step, the shared strings' is relative to xl/. Both have to resolve to the member names
  // below. The sheet is found through rId7, not through its file name.
  std::vector<Part> parts = {
      {"_rels/.rels",
       "<Relationships><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"s\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"rId7\" Type=\"x/worksheet\" Target=\"/xl/worksheets/../worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId8\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/sharedStrings.xml", "<sst " + ns + ">" + shared + "</sst>"},
      {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + sheet_data +
                                       "</sheetData></worksheet>"},
  };
  return zip_of(parts);
}

// The columns are A record, B text and C translation. Cells in the tests that carry no reference
// count on this order.
const std::string header_row =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>record</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>text</t></is></c>"
    "<c r=\"C1\" t=\"inlineStr\"><is><t>translation</t></is></c></row>";

strkit::TranslationFile read(const std::string& bytes) {
  return strkit::read_translations(bytes, strkit::TranslationFormat::xlsx);
}

// The offset of `name`'s central directory header in `zip`.
std::size_t central_header(const std::string& zip, const std::string& name) {
  // The central directory follows all member data, so the last occurrence of the name is the one
  // in its directory entry. The fixed part of that entry is 46 bytes and the name comes straight
  // after it, hence the subtraction. The name must not occur again in a later entry, which holds
  // for the sheet because it is the last member.
  const std::size_t at = zip.rfind(name);
  EXPECT_NE(at, std::string::npos);
  return at - 46;
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
  // Zip fields are little-endian: 0x0801 is stored as the bytes 01 08 00 00. One call therefore
  // also sets two neighbouring 16-bit fields, the low half of the value going to the first.
  for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

std::uint32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // Going from the highest byte down rebuilds the little-endian value. Without the cast to
  // unsigned char, a byte of 0x80 or more could be sign-extended and overwrite the bits already
  // gathered.
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

TEST(XlsxReader, TakesWhatSpreadsheetsWrite) {
  // Prefixed names, shared strings with rich text and phonetic runs,
  // references and line ends, escapes of controls, cells without a
  // reference, numbers, formulas and truth values.
  const std::string shared =
      "<si><t>plain</t></si>"
      "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">rich </t></r><r><t>text</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>\xE3\x82\xA2</t></rPh><phoneticPr fontId=\"1\"/></si>";
  // Row 3 is missing and row 6 holds only a styled, empty cell, so rows 2, 4, 5 and 7 give the
  // four entries expected below. The cells of row 4 have no references and fall into columns A, B
  // and C by position.
  const std::string sheet =
      header_row +
      "<x:row r=\"2\"><x:c r=\"A2\" t=\"n\"><x:v>7</x:v></x:c><x:c r=\"B2\" t=\"s\"><x:v>1</x:v></x:c>"
      "<x:c r=\"C2\" t=\"s\"><x:v>0</x:v></x:c></x:row>"
      "<row r=\"4\"><c t=\"inlineStr\"><is><t>8</t></is></c><c t=\"inlineStr\"><is><t>a\r\nb&#13;&lt;&amp;&#x263A;"
      "_x0001__x005F_x0041_ _x0041_</t></is></c><c><v>1</v></c></row>"
      "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t>9</t></is></c><c r=\"B5\"><v>0.5</v></c>"
      "<c r=\"C5\" t=\"str\"><f>1+1</f><v>2</v></c></row>"
      "<row r=\"6\"><c r=\"A6\" s=\"1\"/></row>"
      "<row r=\"7\"><c r=\"A7\" t=\"inlineStr\"><is><t>10</t></is></c><c r=\"C7\" t=\"b\"><v>1</v></c></row>";
  const strkit::TranslationFile file = read(workbook(sheet, shared));
  ASSERT_EQ(file.error, "");
  ASSERT_EQ(file.entries.size(), 4u);
  EXPECT_EQ(file.entries[0].key, "record:7");
  // Shared string 1 is the rich one: its two runs are joined, and the phonetic text in `rPh` is
  // left out.
  EXPECT_EQ(file.entries[0].source, "rich text");
  EXPECT_EQ(file.entries[0].translation, "plain");
  EXPECT_EQ(file.entries[0].translation_not_text, "");
  // `line` is the sheet's own row number and not a count of entries, so the second entry reports
  // 4.
  EXPECT_EQ(file.entries[0].line, 2u);
  // CR LF in the markup becomes one LF, while the CR written as &#13; survives. _x0001_ is decoded
  // to a control and _x005F_ to an underscore, which leaves _x0041_ standing as text. The last
  // _x0041_ stays as it is too, since it names a printable letter and not a control.
  EXPECT_EQ(file.entries[1].source, "a\nb\r<&\xE2\x98\xBA\x01_x0041_ _x0041_");
  EXPECT_EQ(file.entries[1].translation, "1");
  EXPECT_EQ(file.entries[1].translation_not_text, "a number");
  EXPECT_EQ(file.entries[1].line, 4u);
  // A number is accepted as source text; it is the translation cell whose kind gets reported.
  EXPECT_EQ(file.entries[2].source, "0.5");
  // The cell has type str and a cached value of 2, yet the `f` element decides: it is reported as
  // a formula.
  EXPECT_EQ(file.entries[2].translation_not_text, "a formula");
  // Row 7 has no B cell. The reference C7 keeps the truth value in the translation column instead
  // of letting it slide into the gap.
  EXPECT_EQ(file.entries[3].source, "");
  EXPECT_EQ(file.entries[3].translation, "TRUE");
  EXPECT_EQ(file.entries[3].translation_not_text, "a truth value");
}

TEST(XlsxReader, RefusesDamagedAndHostileFiles) {
  const std::string good = workbook(header_row + "<row r=\"2\"><c t=\"inlineStr\"><is><t>1</t></is></c></row>");
  // The unedited file must read without error; otherwise a refusal below could stem from the
  // fixture and not from the one change made to it.
  ASSERT_EQ(read(good).error, "");
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const std::size_t central = central_header(good, sheet);
  // The end of central directory record is 22 bytes when it has no comment, so it starts that far
  // before the end of the file.
  const std::size_t end = good.size() - 22;
  const auto edited = [&](std::size_t at, std::uint32_t value) {
    std::string b = good;
    put32(b, at, value);
    return b;
  };
  // In a central header, offset 8 holds the flags, 10 the method, 16 the CRC, 20 the compressed
  // size, 24 the inflated size and 42 the local header's offset. In the end record, 8 and 10 hold
  // the two member counts and 16 the directory's offset.
  const std::uint32_t size = get32(good, central + 24), compressed = get32(good, central + 20);
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // Some values set two fields at once: 0x01000100 makes both member counts 256, and 0x000C0000 |
  // 0x0808 puts 12 in the method above the flags. Deflate expands at most about 1032 to 1, so 1100
  // times the compressed size plus 5000 is out of its reach. `workbook` appends closing tags to
  // every fragment: an open quote swallows them and the tag never ends, while with the quote
  // closed the next ">" ends the tag and only the row stays open.
  const std::vector<Case> cases = {
      {"no zip", "hello, world, not a zip archive", "no end of central directory record"},
      {"cut short", good.substr(0, good.size() - 5), "no end of central directory record"},
      {"directory past the end", edited(end + 16, static_cast<std::uint32_t>(good.size())),
       "its central directory lies past its end"},
      {"more members than fit", edited(end + 8, 0x01000100), "more members than its central directory holds"},
      {"zip64", edited(end + 16, 0xFFFFFFFFu), "zip64"},
      {"local header elsewhere", edited(central + 42, 3), "its local header is missing"},
      {"data past the end", edited(central + 20, 0x7FFFFFFF), "its data reach past the file's end"},
      {"encrypted", edited(central + 8, 0x0801), "is encrypted"},
      {"another method", edited(central + 8, 0x000C0000 | 0x0808), "compressed by method 12"},
      {"a bomb's declared size", edited(central + 24, compressed * 1100 + 5000),
       "declares more bytes than its data can inflate to"},
      {"inflates past its size", edited(central + 24, size - 1), "inflates past its declared"},
      {"inflates short of its size", edited(central + 24, size + 1), "inflates to fewer bytes than it declares"},
      {"a wrong CRC", edited(central + 16, get32(good, central + 16) ^ 1), "its CRC does not match"},
      {"no sheet", zip_of({{"xl/workbook.xml", "<workbook/>"}}), "the workbook names no sheet"},
      {"a document type", workbook("<!DOCTYPE x [<!ENTITY a \"aaaa\">]>"), "a document type declaration"},
      {"unterminated tag", workbook(header_row + "<row r=\"2\"><c r=\"A2"), "an unterminated tag"},
      {"a row not ended", workbook(header_row + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\""), "row 2: the file ends inside the row"},
      {"bad reference", workbook(header_row + "<row r=\"2\"><c t=\"inlineStr\"><is><t>&bogus;</t></is></c></row>"),
       "row 2: a malformed character reference"},
      {"shared string past the table", workbook(header_row + "<row r=\"2\"><c t=\"s\"><v>5</v></c></row>"),
       "row 2: a cell refers to shared string \"5\", which the workbook lacks"},
      {"rows out of order", workbook(header_row + "<row r=\"1\"></row>"), "row 1 comes after row 1"},
      {"a cell reference that is none", workbook(header_row + "<row r=\"2\"><c r=\"2A\"><v>1</v></c></row>"),
       "row 2: a cell named \"2A\", which is no cell reference"},
      {"no translation column",
       workbook("<row r=\"1\"><c t=\"inlineStr\"><is><t>record</t></is></c><c t=\"inlineStr\"><is><t>text</t></is></c></row>"),
       "row 1: the header row has no \"translation\" column"},
      {"a record that is no number", workbook(header_row + "<row r=\"3\"><c><v>1.5</v></c></row>"),
       "row 3: \"1.5\" in the \"record\" column is not a record number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const strkit::TranslationFile file = read(c.bytes);
    // `c.error` is only a part of the message, so the wording around it may change. The message
    // must stay on one line, and no entries may be handed out, even where the header row had
    // already been read.
    EXPECT_NE(file.error.find(c.error), std::string::npos) << file.error;
    EXPECT_EQ(file.error.find('\n'), std::string::npos);
    EXPECT_TRUE(file.entries.empty());
  }
  // A member larger than the cap is refused before it is inflated.
  const std::string capped = strkit::read_xlsx_rows(good, [](const strkit::XlsxRow&) { return true; }, 100);
  EXPECT_NE(capped.find("more than the 100 that are read of a member"), std::string::npos) << capped;
}

TEST(XlsxWriter, TextThatXmlCannotHoldReadsBack) {
  // A carriage return needs &#13; because XML parsers turn a bare one into a line feed. An
  // underscore is escaped only where four hex digits and another underscore would make it look
  // like an escape, so _x41_ and _xZZZZ_ pass unchanged. The split literals keep the digits 00
  // from being read as part of the hex escape before them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a<b>&c", "a&lt;b&gt;&amp;c"},
      {"\t\n", "\t\n"},
      {"\r", "&#13;"},
      {std::string("\x00\x01\x1F", 3), "_x0000__x0001__x001F_"},
      {"_x0041_ _x41_ _xZZZZ_", "_x005F_x0041_ _x41_ _xZZZZ_"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
      {"\xE2\x9F\xA6" "00\xE2\x9F\xA7", "\xE2\x9F\xA6" "00\xE2\x9F\xA7"},
      {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  std::string rows = header_row;
  // Row 1 is the header. The row number also serves as the record number, which keeps the records
  // distinct and the rows in rising order.
  int row = 2;
  for (const auto& [text, xml] : cases) {
    std::string out;
    strkit::append_xlsx_text(out, text);
    EXPECT_EQ(out, xml);
    rows += "<row r=\"" + std::to_string(row) + "\"><c t=\"inlineStr\"><is><t>" + std::to_string(row) +
            "</t></is></c><c t=\"inlineStr\"><is><t>" + out + "</t></is></c></row>";
    ++row;
  }
  const strkit::TranslationFile file = read(workbook(rows));
  ASSERT_EQ(file.error, "");
  ASSERT_EQ(file.entries.size(), cases.size());
  // The last case is left out because its invalid UTF-8 is replaced on writing and cannot come
  // back; it is compared with the replacement characters after the loop.
  for (std::size_t k = 0; k + 1 < cases.size(); ++k) EXPECT_EQ(file.entries[k].source, cases[k].first);
  EXPECT_EQ(file.entries.back().source, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(XlsxWriter, RefusesMoreStringsThanASheetHolds) {
  // 1,048,576 strings and the header: one row more than a sheet can hold.
  const std::uint8_t text[] = {'a'};
  std::size_t written = 0;
  // The sink only counts the bytes and drops them, so a sheet of a million rows is never held here
  // as a whole.
  strkit::XlsxWriter sheet([&](std::string_view b) { return written += b.size(), true; }, "c.bin", 4);
  for (std::uint32_t k = 0; k < 1048576; ++k) sheet.add(RecordView{0, k, 0, 1, text, text});
  // The overflow is checked through `finish`, the only call here whose result is looked at. A
  // sheet has 1,048,576 rows and the header takes one, which leaves the 1,048,575 in the message.
  EXPECT_EQ(sheet.finish(),
            "more strings than the 1048575 rows a sheet holds below its header: export it as PO, JSON Lines or CSV");
}

// A container of `n` strings of every kind the sheet escapes or wraps.
std::vector<std::uint8_t> many_strings(std::size_t n) {
  build::Container c;
  const std::vector<std::string> kinds = {"plain", "0001", "=HYPERLINK(\"http://x\",\"y\")", " edge ", "a\nb",
                                          std::string("\x01<&>\r", 5), "\x82\xb1\x82\xf1", "_x0041_"};
  std::vector<std::string> strings;
  // The appended index makes every string different and shows which kind it is: string 5 is the
  // one with controls, string 3 the one with edge spaces, string 7 the one that looks like an
  // escape.
  for (std::size_t k = 0; k < n; ++k) strings.push_back(kinds[k % kinds.size()] + std::to_string(k));
  for (const std::string& s : strings) c.add_group({s});
  return build::serialize(c);
}

TEST(StrkitXlsx, ExportIsTheSameBytesWhateverTheThreadsOrTheSystem) {
  TempDir dir;
  // Past one chunk of the sheet, so that chunks deflated apart are joined.
  write_file(dir / "c.bin", many_strings(30000));
  // Each thread count writes to a directory of its own, x1 or x6, so that the second run cannot
  // overwrite the first before they are compared.
  for (const char* threads : {"1", "6"}) {
    const RunResult r = strkit({"export", "--format", "xlsx", "-j", threads, "-o", std::string("x") + threads, "c.bin"},
                               dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string bytes = read_file(dir / "x1/c.bin.xlsx");
  EXPECT_EQ(read_file(dir / "x6/c.bin.xlsx"), bytes);
  if (strkit_is_overridden()) {
    // strkit.exe's bytes are the native build's.
    const RunResult native = run_tool({"export", "--format", "xlsx", "-o", "native", "c.bin"},
                                      {.cwd = dir.path(), .program = STRKIT_BINARY});
    ASSERT_EQ(native.status, 0) << native.err;
    EXPECT_EQ(read_file(dir / "native/c.bin.xlsx"), bytes);
  }

  const strkit::ZipDirectory zip = strkit::read_zip_directory(bytes);
  ASSERT_EQ(zip.error, "");
  std::vector<std::string> names;
  for (const strkit::ZipMember& m : zip.members) names.push_back(m.name);
  // The order is part of the contract: code below and in other tests takes the last member as the
  // sheet.
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/sharedStrings.xml",
                                             "xl/worksheets/sheet1.xml"}));
  const strkit::ZipExtract sheet = strkit::extract_member(bytes, zip.members.back());
  ASSERT_EQ(sheet.error, "");
  // Guards the fixture's size. If the sheet shrank, the comparison of thread counts could pass
  // without any chunks having been joined.
  EXPECT_GT(sheet.bytes.size(), std::size_t{1} << 20);
  // Row 7 holds the record of the controls: every byte of it as written.
  const std::string row7 =
      "<row r=\"7\"><c r=\"A7\" s=\"1\" t=\"s\"><v>9</v></c>"
      "<c r=\"B7\" s=\"1\" t=\"inlineStr\"><is><t>5</t></is></c><c r=\"C7\" s=\"1\" t=\"inlineStr\"><is><t>5</t></is></c>"
      "<c r=\"D7\" s=\"1\" t=\"inlineStr\"><is><t>";
  // Record k is in row k + 2, after the header and counting from 1, so record 5 is in row 7.
  const std::size_t at = sheet.bytes.find(row7);
  ASSERT_NE(at, std::string::npos);
  const std::string rest = sheet.bytes.substr(at + row7.size(), sheet.bytes.find("</row>", at) - at - row7.size());
  // F7 shows the controls in bracket notation with the XML characters escaped, and G7 the raw
  // bytes in hex: 01 3C 26 3E 0D, then 35 for the digit 5. H7 is the empty translation cell, and
  // the 6 in I7 equals the string's length in bytes.
  EXPECT_EQ(rest.substr(rest.find("<c r=\"F7\"")),
            "<c r=\"F7\" s=\"1\" t=\"inlineStr\"><is><t>\xE2\x9F\xA6" "01\xE2\x9F\xA7&lt;&amp;&gt;\xE2\x9F\xA6" "0D"
            "\xE2\x9F\xA7" "5</t></is></c><c r=\"G7\" s=\"1\" t=\"inlineStr\"><is><t>013C263E0D35</t></is></c>"
            "<c r=\"H7\" s=\"1\" t=\"inlineStr\"><is><t></t></is></c>"
            "<c r=\"I7\" s=\"1\" t=\"inlineStr\"><is><t>6</t></is></c>");
  // XML consumers may drop spaces at the edges of a text, so a string with a leading space needs
  // the preserve attribute.
  EXPECT_NE(sheet.bytes.find("<t xml:space=\"preserve\"> edge 3</t>"), std::string::npos);
  EXPECT_NE(sheet.bytes.find("<t>_x005F_x0041_7</t>"), std::string::npos);
  EXPECT_NE(sheet.bytes.find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"),
            std::string::npos);

  // Read back whole: every record, its text as the notation gives it.
  const strkit::TranslationFile file = read(bytes);
  ASSERT_EQ(file.error, "");
  ASSERT_EQ(file.entries.size(), 30000u);
  EXPECT_EQ(file.entries[5].source, "\xE2\x9F\xA6" "01\xE2\x9F\xA7<&>\xE2\x9F\xA6" "0D\xE2\x9F\xA7" "5");
  EXPECT_EQ(file.entries[29999].line, 30001u);
}

TEST(StrkitXlsx, ATranslationTypedIntoTheSheetIsApplied) {
  TempDir dir;
  write_file(dir / "s.bin", read_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin"));
  ASSERT_EQ(strkit({"export", "--format", "xlsx", "-o", "x", "s.bin"}, dir.path()).status, 0);
  // The sheet with a translation in record 3's row ("hajimeru", row 3),
  // zipped again as a spreadsheet would.
  const std::string bytes = read_file(dir / "x/s.bin.xlsx");
  const strkit::ZipDirectory zip = strkit::read_zip_directory(bytes);
  ASSERT_EQ(zip.error, "");
  std::vector<Part> parts;
  for (const strkit::ZipMember& m : zip.members) {
    strkit::ZipExtract x = strkit::extract_member(bytes, m);
    ASSERT_EQ(x.error, "");
    parts.push_back({m.name, x.bytes});
  }
  const std::string empty = "<c r=\"H3\" s=\"1\" t=\"inlineStr\"><is><t></t></is></c>";
  // A reference into `parts`, so both edits below reach the zips built from it. It stays valid
  // only while nothing more is added to the vector.
  std::string& sheet = parts.back().body;
  ASSERT_NE(sheet.find(empty), std::string::npos);
  sheet.replace(sheet.find(empty), empty.size(), "<c r=\"H3\" t=\"inlineStr\"><is><t>Start</t></is></c>");
  write_file(dir / "typed.xlsx", zip_of(parts));
  const RunResult r = strkit({"apply", "s.bin", "typed.xlsx", "-o", "out.bin"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // "hajimeru" takes 8 bytes and "Start" 5, so the new text fits where the old one was and the
  // record does not move.
  EXPECT_EQ(r.out, "record:3: 8 -> 5 bytes, in place at 0x00000019\n1 record changed (1 in place, 0 moved)\n");

  // The same translation as a spreadsheet's number: refused, nothing written.
  sheet.replace(sheet.find("<c r=\"H3\" t=\"inlineStr\"><is><t>Start</t></is></c>"), 49, "<c r=\"H3\"><v>7</v></c>");
  write_file(dir / "number.xlsx", zip_of(parts));
  // A new output name is needed: out.bin exists from the run that succeeded, so only out2.bin can
  // show that nothing was written.
  const RunResult refused = strkit({"apply", "s.bin", "number.xlsx", "-o", "out2.bin"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("number.xlsx: row 3: record:3: its translation's cell holds a number, \"7\", not text"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(dir / "out2.bin"));
}

// The export's workbook of `file` with `translations` typed into their
// records' rows, zipped again as a spreadsheet would.
std::string typed_into(const std::string& xlsx, const std::vector<std::pair<std::uint32_t, std::string>>& translations) {
  const strkit::ZipDirectory zip = strkit::read_zip_directory(xlsx);
  EXPECT_EQ(zip.error, "");
  std::vector<Part> parts;
  for (const strkit::ZipMember& m : zip.members) parts.push_back({m.name, strkit::extract_member(xlsx, m).bytes});
  std::string& sheet = parts.back().body;
  for (const auto& [record, text] : translations) {
    const std::string key = "t=\"inlineStr\"><is><t>" + std::to_string(record) + "</t></is></c>";
    // Stepping back 20 characters lands ahead of the start of the cell that matched; the next C
    // cell is then in the same row, and the last "<row " before it opens that row. The match is by
    // value and not by column, so no earlier cell may hold the same number. That suits the small
    // record numbers used here.
    const std::size_t row = sheet.rfind("<row ", sheet.find("<c r=\"C", sheet.find(key) - 20));
    const std::string empty = "t=\"inlineStr\"><is><t></t></is></c>";
    // The first empty inline cell from the row's start is taken as the translation, so the columns
    // before it must be filled. `text` goes in unescaped and must not contain XML's special
    // characters.
    const std::size_t at = sheet.find(empty, row);
    EXPECT_NE(at, std::string::npos);
    sheet.replace(at, empty.size(), "t=\"inlineStr\"><is><t>" + text + "</t></is></c>");
  }
  return zip_of(parts);
}

TEST(StrkitXlsx, UpdateCarriesASpreadsheetAsItCarriesACsv) {
  TempDir dir;
  build::Container old_c;
  for (const char* s : {"alpha", "bravo", "charlie", "delta", "xray"}) old_c.add_group({s});
  build::Container new_c = old_c;
  // "bravO" has the same length as "bravo", so the pool is patched in place and no offset changes.
  new_c.pool.replace(new_c.records[1].offset, 5, "bravO");
  // "charlie" is dropped and "xray" takes its position, so the translation of record 2 must follow
  // the text and not the index. The right-hand list copies the records before the assignment
  // replaces the vector.
  new_c.records = {old_c.records[0], new_c.records[1], old_c.records[4], old_c.records[3]};
  // Five groups of one record become four, so one count has to go for the counts to match the
  // records.
  new_c.group_counts.pop_back();
  write_file(dir / "v1.bin", build::serialize(old_c));
  write_file(dir / "v2.bin", build::serialize(new_c));
  for (const char* format : {"xlsx", "csv"}) {
    ASSERT_EQ(strkit({"export", "--format", format, "-o", "ex", "v1.bin"}, dir.path()).status, 0);
  }
  const std::vector<std::pair<std::uint32_t, std::string>> work = {{0, "A"}, {1, "B"}, {2, "C"}};
  write_file(dir / "old.xlsx", typed_into(read_file(dir / "ex/v1.bin.xlsx"), work));
  std::string csv = read_file(dir / "ex/v1.bin.csv");
  // Each key is a record's text and its bytes in hex, and the translation column comes right after
  // it. Inserting behind the last comma fills that cell and shifts nothing else.
  for (const auto& [cells, translation] : {std::pair{",alpha,616C706861,", "A"}, std::pair{",bravo,627261766F,", "B"},
                                            std::pair{",charlie,636861726C6965,", "C"}}) {
    const std::size_t at = csv.find(cells);
    ASSERT_NE(at, std::string::npos) << cells;
    csv.insert(at + std::string_view(cells).size(), translation);
  }
  write_file(dir / "old.csv", csv);
  const RunResult x = strkit({"update", "old.xlsx", "v2.bin", "-o", "new.xlsx"}, dir.path());
  const RunResult c = strkit({"update", "old.csv", "v2.bin", "-o", "new.csv"}, dir.path());
  ASSERT_EQ(x.status, 0) << x.err;
  ASSERT_EQ(c.status, 0) << c.err;
  // The report has to be the same for both formats, so it cannot mention the format or the file
  // names.
  EXPECT_EQ(x.out, c.out);
  const strkit::TranslationFile from_x = read(read_file(dir / "new.xlsx"));
  const strkit::TranslationFile from_c = strkit::read_translations(read_file(dir / "new.csv"), strkit::TranslationFormat::csv);
  ASSERT_EQ(from_x.error, "");
  // The sizes are compared with ASSERT because the loop indexes both lists with one counter.
  ASSERT_EQ(from_x.entries.size(), from_c.entries.size());
  for (std::size_t k = 0; k < from_x.entries.size(); ++k) {
    const strkit::TranslationEntry &a = from_x.entries[k], &b = from_c.entries[k];
    SCOPED_TRACE(a.key);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.translation, b.translation);
    EXPECT_EQ(a.fuzzy, b.fuzzy);
    EXPECT_EQ(a.obsolete, b.obsolete);
    EXPECT_EQ(a.previous, b.previous);
  }
  // What the merge kept, and the obsolete translation of the record gone.
  const auto obsolete = std::find_if(from_x.entries.begin(), from_x.entries.end(),
                                     [](const strkit::TranslationEntry& e) { return e.obsolete; });
  // The iterator is dereferenced next, so the test must stop here if no entry is obsolete.
  ASSERT_NE(obsolete, from_x.entries.end());
  EXPECT_EQ(obsolete->source, "charlie");
  EXPECT_EQ(obsolete->translation, "C");
  EXPECT_EQ(from_x.entries[0].translation, "A");
  // A translation cell that a spreadsheet made a number is not carried.
  const std::string numbered = read_file(dir / "ex/v1.bin.xlsx");
  {
    const strkit::ZipDirectory zip = strkit::read_zip_directory(numbered);
    std::vector<Part> parts;
    for (const strkit::ZipMember& m : zip.members) parts.push_back({m.name, strkit::extract_member(numbered, m).bytes});
    std::string& sheet = parts.back().body;
    const std::string empty = "<c r=\"H2\" s=\"1\" t=\"inlineStr\"><is><t></t></is></c>";
    ASSERT_NE(sheet.find(empty), std::string::npos);
    // H2 is the translation cell of record 0. The new cell has no type attribute, which makes its
    // value a number.
    sheet.replace(sheet.find(empty), empty.size(), "<c r=\"H2\"><v>1</v></c>");
    write_file(dir / "numbered.xlsx", zip_of(parts));
  }
  const RunResult refused = strkit({"update", "numbered.xlsx", "v2.bin", "-o", "refused.xlsx"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("numbered.xlsx: row 2: record:0: its translation's cell holds a number"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(dir / "refused.xlsx"));
}

}  // namespace
}  // namespace strdump::testing
