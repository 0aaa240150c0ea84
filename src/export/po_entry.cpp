/*
 * Writes the catalogue header and single entries in two ways that must give the same layout.
 * append_po_entry grows a string and takes the text ready in the byte notation, adding the
 * optional lines where they apply. put_po_entry fills a caller's buffer and makes both the hex and
 * the text from the raw bytes. Both build the same record key, so a change to a label or to the
 * order of lines belongs in both.
 */
#include "export/po_entry.h"

#include <utility>

#include "export/digits.h"
#include "export/hex.h"
#include "po/po.h"
#include "text/notation_text.h"

STRDUMP_NAMESPACE_BEGIN

void append_po_header(std::string& out, ExportFormat format, const ExportOptions& options) {
  const bool po = format == ExportFormat::po;
  po::Catalogue header;
  header.header.emplace();
  // A template's header is marked fuzzy and keeps the placeholder revision date and an empty
  // language; a PO file gets real values.
  header.header->fuzzy = !po;
  for (const auto& [name, value] : {
           std::pair<std::string_view, std::string>{"Project-Id-Version", valid_utf8(options.file)},
           {"POT-Creation-Date", valid_utf8(options.date)},
           {"PO-Revision-Date", po ? valid_utf8(options.date) : std::string("YEAR-MO-DA HO:MI+ZONE")},
           {"Last-Translator", {}},
           {"Language-Team", {}},
           {"Language", po ? valid_utf8(options.language) : std::string()},
           {"MIME-Version", "1.0"},
           {"Content-Type", "text/plain; charset=UTF-8"},
           {"Content-Transfer-Encoding", "8bit"},
           {"X-Generator", "strkit"},
       }) {
    po::set_field(header.fields, name, value);
  }
  out += po::write(header);
}

void append_po_entry(std::string& out, const EntryData& e, std::string_view text) {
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
  if (e.shared_with) append_shared_with(out, "\n#. shared with ", *e.shared_with);
  // The key once more as a location: tools that drop msgctxt, such as a
  // round trip through CSV, keep locations.
  out += "\n#: ";
  out += record_key(e.record);
  out += '\n';
  if (is_c_format(text)) out += "#, c-format\n";
  out += "msgctxt \"";
  out += record_key(e.record);
  out += "\"\n";
  // Here quotes, backslashes and line feeds in the text become PO escapes, which put_po_entry has
  // no step for.
  po::append_string(out, "", "msgid", text);
  out += "msgstr \"\"\n";
}

// Each put call returns the end of what it wrote, where the next one starts. It reads neither
// shared_with nor the text for directives: with no '%' in the raw bytes there can be no c-format
// line.
char* put_po_entry(const EntryData& e, char* const start) {
  const auto length = static_cast<std::uint64_t>(e.length);
  char* p = put_chars(start, "\n#. group ");
  p = put_number(p, e.group);
  p = put_chars(p, ", offset ");
  p = put_hex_offset(p, e.offset);
  p = put_chars(p, ", length ");
  p = put_number(p, length);
  p = put_chars(p, "\n#. budget: ");
  p = put_number(p, length);
  p = put_chars(p, " bytes\n#. raw: ");
  p = put_hex(p, e.raw, e.readable_end);
  p = put_chars(p, "\n#: record:");
  p = put_number(p, e.record);
  p = put_chars(p, "\nmsgctxt \"record:");
  p = put_number(p, e.record);
  p = put_chars(p, "\"\nmsgid \"");
  p = put_notation(e.raw, e.readable_end, p);
  return put_chars(p, "\"\nmsgstr \"\"\n");
}

// Record 7 gives "record:7". put_po_entry spells this prefix out itself, twice, so the three must
// change together.
std::string record_key(std::uint32_t record) {
  std::string key = "record:";
  append_number(key, record);
  return key;
}

// True when the text has at least one directive and each '%' outside a "%%" pair starts a complete
// one. "%-5ld" passes; "%d of 100%" fails at its last '%', and "100%%" alone is false since
// nothing sets `any`.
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
      // Only the same letter doubles: "%lld" takes both, while "%hld" stops at the 'l' and is
      // refused.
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

STRDUMP_NAMESPACE_END
