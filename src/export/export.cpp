// Translation files of one container. Every writer takes the text in the
// byte notation, so a string that holds a line feed followed by something
// that looks like a listing line stays one entry: PO escapes it as \n, JSON
// as \n, CSV keeps it inside a quoted field.
#include "strdump/export.h"

#include <cstdio>

#include "container/container_view.h"
#include "container/record_walk.h"
#include "export/po_string.h"
#include "strdump/text.h"

namespace strdump {
namespace {

using Entry = ExportEntry;

constexpr char hex_digits[] = "0123456789ABCDEF";

void append_hex(std::string& out, std::span<const std::uint8_t> raw) {
  const std::size_t at = out.size();
  out.resize(at + 2 * raw.size());
  char* p = out.data() + at;
  for (const std::uint8_t byte : raw) {
    *p++ = hex_digits[byte >> 4];
    *p++ = hex_digits[byte & 15];
  }
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(p, static_cast<std::size_t>(end - p));
}

void append_offset(std::string& out, std::uint32_t offset) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "0x%08X", static_cast<unsigned>(offset));
  out.append(digits, static_cast<std::size_t>(n));
}

// Valid UTF-8 of `text`, each malformed byte as U+FFFD: a file name on a
// system whose names are bytes need not be UTF-8, and every format here is.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (b < 0x80) n = 1;
    else if ((b & 0xE0) == 0xC0) n = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0) n = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0) n = 4, min = 0x10000;
    bool ok = n != 0 && i + n <= text.size();
    char32_t c = n == 0 ? 0 : static_cast<char32_t>(n == 1 ? b : b & (0x7Fu >> n));
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<std::uint8_t>(text[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = c << 6 | static_cast<char32_t>(t & 0x3Fu);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))) ok = false;
    if (ok) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// --- PO ---------------------------------------------------------------


void append_po_header(std::string& out, ExportFormat format, const ExportOptions& options) {
  const bool po = format == ExportFormat::po;
  if (!po) out += "#, fuzzy\n";
  out += "msgid \"\"\nmsgstr \"\"\n";
  std::string fields;
  fields += "Project-Id-Version: " + valid_utf8(options.file) + "\n";
  fields += "POT-Creation-Date: " + options.date + "\n";
  fields += "PO-Revision-Date: " + (po ? options.date : std::string("YEAR-MO-DA HO:MI+ZONE")) + "\n";
  fields += "Last-Translator: \n";
  fields += "Language-Team: \n";
  fields += "Language: " + (po ? options.language : std::string()) + "\n";
  fields += "MIME-Version: 1.0\n";
  fields += "Content-Type: text/plain; charset=UTF-8\n";
  fields += "Content-Transfer-Encoding: 8bit\n";
  fields += "X-Generator: strkit\n";
  std::string_view rest = fields;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\n') + 1;
    append_po_quoted(out, rest.substr(0, cut));
    out += '\n';
    rest.remove_prefix(cut);
  }
}

void append_po_entry(std::string& out, const Entry& e, std::string_view text) {
  out += "\n#. group ";
  append_number(out, e.group);
  out += ", offset ";
  append_offset(out, e.offset);
  out += ", length ";
  append_number(out, static_cast<std::uint64_t>(e.length));
  out += "\n#. budget: ";
  append_number(out, static_cast<std::uint64_t>(e.length));
  out += " bytes\n#. raw: ";
  append_hex(out, e.raw);
  // The key once more as a location: tools that drop msgctxt, such as a
  // round trip through CSV, keep locations.
  out += "\n#: ";
  out += record_key(e.record);
  out += '\n';
  if (is_c_format(text)) out += "#, c-format\n";
  out += "msgctxt \"";
  out += record_key(e.record);
  out += "\"\n";
  append_po_string(out, "", "msgid", text);
  out += "msgstr \"\"\n";
}

// --- JSON Lines -------------------------------------------------------

// Whether a byte needs an escape in a JSON string.
bool json_special(unsigned char b) { return b < 0x20 || b == '"' || b == '\\' || b == 0x7F; }

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain runs go in at once: the text is mostly plain.
    std::size_t j = i;
    while (j < text.size() && !json_special(static_cast<unsigned char>(text[j]))) ++j;
    out.append(text.data() + i, j - i);
    if (j == text.size()) break;
    const auto b = static_cast<unsigned char>(text[j]);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex_digits[b >> 4];
        out += hex_digits[b & 15];
    }
    i = j + 1;
  }
  out += '"';
}

void append_jsonl_entry(std::string& out, std::string_view file_json, const Entry& e, std::string_view text) {
  out += "{\"file\":";
  out += file_json;
  out += ",\"group\":";
  append_number(out, e.group);
  out += ",\"record\":";
  append_number(out, e.record);
  out += ",\"offset\":";
  append_number(out, e.offset);
  out += ",\"length\":";
  append_number(out, static_cast<std::uint64_t>(e.length));
  out += ",\"text\":";
  append_json_string(out, text);
  out += ",\"raw\":\"";
  append_hex(out, e.raw);
  out += "\",\"translation\":\"\"}\n";
}

// --- CSV --------------------------------------------------------------

void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_entry(std::string& out, std::string_view file_csv, const Entry& e, std::string_view text) {
  out += file_csv;
  out += ',';
  append_number(out, e.group);
  out += ',';
  append_number(out, e.record);
  out += ',';
  append_number(out, e.offset);
  out += ',';
  append_number(out, static_cast<std::uint64_t>(e.length));
  out += ',';
  append_csv_field(out, text);
  out += ',';
  append_hex(out, e.raw);
  out += ",\r\n";
}

}  // namespace

void append_po_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '"';
}

void append_po_string(std::string& out, std::string_view prefix, std::string_view keyword,
                      std::string_view text) {
  out += prefix;
  out += keyword;
  out += ' ';
  const std::size_t first_lf = text.find('\n');
  if (first_lf == std::string_view::npos || first_lf + 1 == text.size()) {
    append_po_quoted(out, text);
    out += '\n';
    return;
  }
  out += "\"\"\n";
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t cut = lf == std::string_view::npos ? text.size() : lf + 1;
    out += prefix;
    append_po_quoted(out, text.substr(0, cut));
    out += '\n';
    text.remove_prefix(cut);
  }
}

std::string record_key(std::uint32_t record) {
  std::string key = "record:";
  append_number(key, record);
  return key;
}

bool is_c_format(std::string_view text) {
  bool any = false;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while ((i = text.find('%', i)) != std::string_view::npos) {
    ++i;
    if (at(i) == '%') {
      ++i;
      continue;
    }
    // No space flag: "100% sure" is prose, not "% s".
    while (at(i) != '\0' && std::string_view("-+#0'").find(at(i)) != std::string_view::npos) ++i;
    if (at(i) == '*') ++i;
    else while (digit(at(i))) ++i;
    if (at(i) == '.') {
      ++i;
      if (at(i) == '*') ++i;
      else while (digit(at(i))) ++i;
    }
    if (at(i) == 'h' || at(i) == 'l') {
      const char size = at(i++);
      if (at(i) == size) ++i;
    } else if (at(i) != '\0' && std::string_view("Ljzt").find(at(i)) != std::string_view::npos) {
      ++i;
    }
    if (at(i) == '\0' || std::string_view("diouxXeEfFgGaAcsp").find(at(i)) == std::string_view::npos) return false;
    ++i;
    any = true;
  }
  return any;
}

Exporter::Exporter(ExportFormat format, const ExportOptions& options) : format_(format), options_(options) {
  const std::string file = valid_utf8(options.file);
  if (format == ExportFormat::jsonl) append_json_string(file_field_, file);
  if (format == ExportFormat::csv) append_csv_field(file_field_, file);
}

void Exporter::start(std::string& out) const {
  switch (format_) {
    case ExportFormat::po:
    case ExportFormat::pot:
      append_po_header(out, format_, options_);
      break;
    case ExportFormat::jsonl:
      break;
    case ExportFormat::csv:
      if (options_.csv_header) out += "\xEF\xBB\xBF" "file,group,record,offset,length,text,raw,translation\r\n";
      break;
  }
}

void Exporter::add(const ExportEntry& e, std::string& out) {
  text_.clear();
  append_notation(e.raw, text_);
  switch (format_) {
    case ExportFormat::po:
    case ExportFormat::pot:
      append_po_entry(out, e, text_);
      break;
    case ExportFormat::jsonl:
      append_jsonl_entry(out, file_field_, e, text_);
      break;
    case ExportFormat::csv:
      append_csv_entry(out, file_field_, e, text_);
      break;
  }
}

std::string export_records(std::span<const Record> records, ExportFormat format, const ExportOptions& options) {
  Exporter exporter(format, options);
  std::string out;
  exporter.start(out);
  for (const Record& r : records) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(r.raw.data());
    exporter.add(ExportEntry{r.group, r.record, r.offset, r.length, {raw, r.raw.size()}}, out);
  }
  return out;
}

ContainerExport export_container(std::span<const std::uint8_t> container, ExportFormat format,
                                 const ExportOptions& options) {
  Exporter exporter(format, options);
  ContainerExport result;
  // Raw hex and text, about three bytes per string byte, and the fields: one
  // block grown rarely rather than copied at every doubling.
  result.bytes.reserve(container.size() * 4);
  exporter.start(result.bytes);
  result.damage = walk_records(ContainerView{container}, [&](const SelectedRecord& r) {
    exporter.add(ExportEntry{r.group, r.index, r.offset, r.length, r.bytes}, result.bytes);
    return true;
  });
  return result;
}

}  // namespace strdump
