#include "export/csv_entry.h"

#include "export/digits.h"
#include "export/hex.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// Whether a CSV cell gets the guard of ExportOptions::csv_guard.
bool csv_needs_guard(std::string_view text) {
  // The apostrophe is in the set too, so 'a becomes ''a and stays distinct from a guarded cell.
  return !text.empty() && std::string_view("=+-@\t\r'").find(text.front()) != std::string_view::npos;
}

}  // namespace

void append_csv_field(std::string& out, std::string_view text, bool guard) {
  const bool guarded = guard && csv_needs_guard(text);
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (guarded) out += '\'';
    out += text;
    return;
  }
  out += '"';
  // Inside the quotes, as part of the cell's value: =a,b becomes "'=a,b".
  if (guarded) out += '\'';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_entry(std::string& out, std::string_view file_field, const EntryData& e, std::string_view text,
                      bool guard) {
  out += file_field;
  out += ',';
  append_number(out, e.group);
  out += ',';
  append_number(out, e.record);
  out += ',';
  append_number(out, e.offset);
  out += ',';
  append_number(out, static_cast<std::uint64_t>(e.length));
  out += ',';
  append_csv_field(out, text, guard);
  out += ',';
  append_hex(out, e.raw);
  out += ",,";
  if (e.shared_with) append_shared_with(out, "", *e.shared_with);
  out += "\r\n";
}

STRDUMP_NAMESPACE_END
