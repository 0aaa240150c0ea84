// The spreadsheet reader (zip, workbook, shared strings, sheet) on arbitrary
// input. Besides never crashing, and never inflating more than a member
// declares:
//   - a refusal is one line;
//   - every entry's record is what its key names, and entries come in row
//     order, after the header row;
//   - what was read, written back as a workbook of inline strings and read
//     again, reads the same: the reader takes what it is given and nothing
//     else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "translations.h"
#include "xlsx.h"
#include "zip.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_xlsx: invariant broken: %s\n", what);
    std::abort();
  }
}

void cell(std::string& out, std::string_view text) {
  out += "<c t=\"inlineStr\"><is><t xml:space=\"preserve\">";
  strkit::append_xlsx_text(out, text);
  out += "</t></is></c>";
}

std::string write_xlsx(const strkit::TranslationFile& file) {
  std::string sheet = "<worksheet><sheetData><row r=\"1\">";
  cell(sheet, "record");
  cell(sheet, "text");
  cell(sheet, "translation");
  sheet += "</row>";
  for (const strkit::TranslationEntry& e : file.entries) {
    sheet += "<row r=\"" + std::to_string(e.line) + "\">";
    cell(sheet, e.key.substr(std::string_view("record:").size()));
    cell(sheet, e.source);
    cell(sheet, e.translation);
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  std::string out;
  strkit::ZipWriter zip([&](std::string_view b) { return out.append(b), true; });
  zip.add("xl/workbook.xml", "<workbook><sheets><sheet r:id=\"a\"/></sheets></workbook>");
  zip.add("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"a\" Target=\"s.xml\"/></Relationships>");
  zip.add("xl/s.xml", sheet);
  check(zip.finish().empty(), "the workbook is written");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const strkit::TranslationFile file = strkit::read_translations(bytes, strkit::TranslationFormat::xlsx);
  check(file.error.find('\n') == std::string::npos, "a refusal is one line");
  if (!file.error.empty()) {
    check(file.entries.empty(), "a refused file has no entries");
    return 0;
  }
  std::size_t last = 1;
  for (const strkit::TranslationEntry& e : file.entries) {
    check(e.record && e.record == strkit::parse_record_key(e.key), "an entry's record is its key's");
    check(e.line > last, "entries come in row order, after the header row");
    last = e.line;
  }
  const strkit::TranslationFile reread = strkit::read_translations(write_xlsx(file), strkit::TranslationFormat::xlsx);
  check(reread.error.empty(), "what was read, written back, reads without error");
  check(reread.entries.size() == file.entries.size(), "what was read, written back, has as many entries");
  for (std::size_t k = 0; k < file.entries.size(); ++k) {
    const strkit::TranslationEntry& a = file.entries[k];
    const strkit::TranslationEntry& b = reread.entries[k];
    check(a.key == b.key && a.record == b.record && a.line == b.line, "an entry's key and row read back");
    check(a.source == b.source, "an entry's source reads back");
    check(a.translation == b.translation, "an entry's translation reads back");
  }
  return 0;
}
