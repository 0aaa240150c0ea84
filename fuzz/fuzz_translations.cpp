// A translation file reader on arbitrary input; built once per format, the
// format named by FUZZ_FORMAT (po, jsonl or csv). Besides never crashing:
//   - a refusal is one line;
//   - every entry's record is what its key names, and entries come in file
//     order, each at a line of the input;
//   - what was read, written back by an independent writer of the format
//     and read again, reads the same: the reader takes what it is given and
//     nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "translations.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_translations: invariant broken: %s\n", what);
    std::abort();
  }
}

// A PO entry's flags without the white space around them, which a flag line
// cannot carry at its end (a CR before the line feed); without empty ones,
// and without one that is then "fuzzy", which is no flag but the mark.
std::vector<std::string> flag_words(const std::vector<std::string>& flags) {
  std::vector<std::string> words;
  for (const std::string& flag : flags) {
    const std::size_t first = flag.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) continue;
    std::string word = flag.substr(first, flag.find_last_not_of(" \t\r\n\v\f") + 1 - first);
    if (word != "fuzzy") words.push_back(std::move(word));
  }
  return words;
}

// PO strings with every byte but printable ASCII as an octal escape.
void put_po(std::string& out, std::string_view prefix, std::string_view keyword, std::string_view text) {
  out += prefix;
  out += keyword;
  out += " \"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    }
  }
  out += "\"\n";
}

std::string write_po(const strkit::TranslationFile& file) {
  std::string out;
  put_po(out, "", "msgid", "");
  put_po(out, "", "msgstr", file.header);
  for (const strkit::TranslationEntry& e : file.entries) {
    out += '\n';
    const std::vector<std::string> flags = flag_words(e.flags);
    if (e.fuzzy || !flags.empty()) {
      out += "#,";
      if (e.fuzzy) out += " fuzzy,";
      for (const std::string& flag : flags) out += " " + flag + ",";
      out.back() = '\n';
    }
    const std::string_view prefix = e.obsolete ? "#~ " : "";
    put_po(out, prefix, "msgctxt", e.key);
    put_po(out, prefix, "msgid", e.source);
    put_po(out, prefix, "msgstr", e.translation);
  }
  return out;
}

std::string write_jsonl(const strkit::TranslationFile& file) {
  std::string out;
  for (const strkit::TranslationEntry& e : file.entries) {
    nlohmann::ordered_json line;
    line["record"] = *e.record;
    line["text"] = e.source;
    line["translation"] = e.translation;
    line["fuzzy"] = e.fuzzy;
    line["obsolete"] = e.obsolete;
    out += line.dump() + "\n";
  }
  return out;
}

// Quoted, and guarded as the export guards a cell that a spreadsheet would
// evaluate (or that begins with the guard itself): one leading "'".
void put_csv(std::string& out, std::string_view field) {
  out += '"';
  if (!field.empty() && std::string_view("=+-@\t\r'").find(field[0]) != std::string_view::npos) out += '\'';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string write_csv(const strkit::TranslationFile& file) {
  std::string out = "file,group,record,offset,length,text,raw,translation,fuzzy,obsolete\r\n";
  for (const strkit::TranslationEntry& e : file.entries) {
    out += "f,0,";
    put_csv(out, e.key.substr(std::string_view("record:").size()));
    out += ",0,0,";
    put_csv(out, e.source);
    out += ",,";
    put_csv(out, e.translation);
    out += e.fuzzy ? ",1" : ",";
    out += e.obsolete ? ",1" : ",";
    out += "\r\n";
  }
  return out;
}

constexpr strkit::TranslationFormat format = strkit::TranslationFormat::FUZZ_FORMAT;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const strkit::TranslationFile file = strkit::read_translations(bytes, format);
  check(file.error.find('\n') == std::string::npos, "a refusal is one line");
  if (!file.error.empty()) return 0;

  std::size_t lines = 1;
  for (const char c : bytes) lines += c == '\n';
  std::size_t last = 0;
  for (const strkit::TranslationEntry& e : file.entries) {
    check(e.record == strkit::parse_record_key(e.key), "an entry's record is its key's");
    check(format == strkit::TranslationFormat::po || e.record, "a JSON Lines or CSV entry has a record");
    check(e.line >= 1 && e.line <= lines, "an entry starts at a line of the input");
    check(e.line >= last, "entries come in file order");
    last = e.line;
  }

  std::string again;
  switch (format) {
    case strkit::TranslationFormat::po: again = write_po(file); break;
    case strkit::TranslationFormat::jsonl: again = write_jsonl(file); break;
    case strkit::TranslationFormat::csv: again = write_csv(file); break;
    case strkit::TranslationFormat::xlsx: return 0;  // fuzz_xlsx's
  }
  const strkit::TranslationFile reread = strkit::read_translations(again, format);
  check(reread.error.empty(), "what was read, written back, reads without error");
  check(reread.entries.size() == file.entries.size(), "what was read, written back, has as many entries");
  if (format == strkit::TranslationFormat::po) check(reread.header == file.header, "the header reads back");
  for (std::size_t k = 0; k < file.entries.size(); ++k) {
    const strkit::TranslationEntry& a = file.entries[k];
    const strkit::TranslationEntry& b = reread.entries[k];
    check(a.key == b.key && a.record == b.record, "an entry's key reads back");
    check(a.source == b.source, "an entry's source reads back");
    check(a.translation == b.translation, "an entry's translation reads back");
    check(a.fuzzy == b.fuzzy, "an entry's fuzzy flag reads back");
    check(a.obsolete == b.obsolete && flag_words(a.flags) == flag_words(b.flags), "an entry's flags read back");
  }
  return 0;
}
