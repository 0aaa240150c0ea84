#include "translations.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "strdump/po.h"
#include "xlsx.h"

namespace strkit {
namespace {

// The views point into `bytes`, which must outlive them. Blank lines are kept, so index + 1 is the
// line number in the file; a final line feed adds no empty line: "a\r\n\nb\n" gives "a", "", "b".
std::vector<std::string_view> split_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Must come before the step below: npos + 1 wraps to 0, which would remove nothing and loop
    // forever on a last line without a line feed.
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view without_bom(std::string_view bytes) {
  // substr clamps, so shorter input is fine. Left in place, the mark would become part of the
  // first CSV cell, and a first column name would not match.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

// --- PO ---------------------------------------------------------------

// The PO module's model, as the entries that apply and check use.
TranslationFile read_po(std::string_view bytes) {
  TranslationFile file;
  // The entries carry no comments: not read, which spares most of the
  // reader's allocations (a game's apply reads thousands of catalogues).
  strdump::po::ReadResult read = strdump::po::read(bytes, strdump::po::ReadOptions{false});
  if (!read.error.empty()) {
    file.error = std::move(read.error);
    return file;
  }
  if (read.catalogue.header) file.header = strdump::po::header_text(read.catalogue.fields);
  file.entries.reserve(read.catalogue.entries.size());
  for (strdump::po::Entry& e : read.catalogue.entries) {
    TranslationEntry entry;
    entry.key = e.context.value_or(std::string());
    entry.record = parse_record_key(entry.key);
    entry.source = std::move(e.source);
    entry.translation = std::move(e.translation);
    entry.fuzzy = e.fuzzy;
    entry.obsolete = e.obsolete;
    entry.flags = std::move(e.flags);
    entry.previous = std::move(e.previous_source);
    entry.line = e.line;
    file.entries.push_back(std::move(entry));
  }
  return file;
}

// --- JSON Lines -------------------------------------------------------

// The JSON reader's reason without its tag ("[json.exception.parse_error.101]
// parse error at line 1, ") or the position it gives within the line.
std::string json_reason(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (const std::size_t tag = what.find("] "); tag != std::string_view::npos) what.remove_prefix(tag + 2);
  if (const std::size_t at = what.find("at line 1, "); at != std::string_view::npos) what.remove_prefix(at + 11);
  return std::string(what);
}

TranslationFile read_jsonl(std::string_view bytes) {
  TranslationFile file;
  const std::vector<std::string_view> lines = split_lines(without_bom(bytes));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (trim(lines[n]).empty()) continue;
    const auto fail = [&](std::string_view why) {
      file.error = "line " + std::to_string(n + 1) + ": " + std::string(why);
    };
    if (const std::size_t bad = strdump::po::invalid_utf8_at(lines[n]); bad != std::string_view::npos) {
      return fail("column " + std::to_string(bad + 1) + ": not UTF-8, as JSON must be"), file;
    }
    nlohmann::json object;
    try {
      object = nlohmann::json::parse(lines[n]);
    } catch (const nlohmann::json::exception& e) {
      return fail("not valid JSON: " + json_reason(e)), file;
    }
    if (!object.is_object()) return fail("not a JSON object, one per line, as exported"), file;
    TranslationEntry entry;
    entry.line = n + 1;
    const auto record = object.find("record");
    if (record == object.end()) return fail("no \"record\" field"), file;
    if (!record->is_number_unsigned() || record->get<std::uint64_t>() > 0xFFFFFFFFu) {
      return fail("\"record\" is not a record number (a whole number from 0 to 4294967295)"), file;
    }
    entry.record = static_cast<std::uint32_t>(record->get<std::uint64_t>());
    entry.key = "record:" + std::to_string(*entry.record);
    // The source text is how an entry is checked against its container:
    // without it, every entry would look stale.
    if (object.find("text") == object.end()) return fail("no \"text\" field, the record's text as exported"), file;
    for (const auto& [name, target] : {std::pair{"text", &entry.source}, std::pair{"translation", &entry.translation}}) {
      const auto field = object.find(name);
      if (field == object.end()) continue;
      if (!field->is_string()) return fail(std::string("\"") + name + "\" is not a string"), file;
      *target = field->get<std::string>();
    }
    if (const auto fuzzy = object.find("fuzzy"); fuzzy != object.end() && fuzzy->is_boolean()) {
      entry.fuzzy = fuzzy->get<bool>();
    }
    // What update keeps of a translator's work: the translations that no
    // record took any more, and the source a fuzzy one was made for.
    if (const auto obsolete = object.find("obsolete"); obsolete != object.end() && obsolete->is_boolean()) {
      entry.obsolete = obsolete->get<bool>();
    }
    if (const auto previous = object.find("previous_text"); previous != object.end() && previous->is_string()) {
      entry.previous = previous->get<std::string>();
    }
    file.entries.push_back(std::move(entry));
  }
  return file;
}

// --- CSV --------------------------------------------------------------

// The rows of RFC 4180 text: fields separated by commas, records by CR LF
// (or LF), fields quoted when they hold either, "" for a quote.
bool parse_csv(std::string_view text, std::vector<std::pair<std::size_t, std::vector<std::string>>>& rows,
               std::string& error) {
  std::size_t line = 1, i = 0;
  while (i < text.size()) {
    const std::size_t row_line = line;
    std::vector<std::string> fields;
    for (;;) {
      std::string field;
      // A quote opens a quoted field only as its first character; later in an unquoted field it is
      // plain text.
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i == text.size()) {
            // Names the row's first line, since an unclosed quote takes in everything up to the
            // end of the text.
            error = "line " + std::to_string(row_line) + ": unterminated quoted field";
            return false;
          }
          if (text[i] == '"') {
            // The pair is tested before the closing quote, so "a""b" in quotes reads as a"b.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i++];
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          error = "line " + std::to_string(line) + ": text after a quoted field";
          return false;
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') field += text[i++];
      }
      fields.push_back(std::move(field));
      if (i < text.size() && text[i] == ',') {
        ++i;
        // Goes round again even at the end of the text, so "a," has two fields, the second empty.
        continue;
      }
      break;
    }
    // A line end at the end of the text starts no further row, while an empty line elsewhere
    // becomes a row of one empty field, which read_csv skips.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i, ++line;
    rows.emplace_back(row_line, std::move(fields));
  }
  return true;
}

// A cell without the guard that the export puts before a text a
// spreadsheet would evaluate: exactly one "'" before = + - @ TAB CR or '.
std::string unguarded(std::string_view cell) {
  // "'=1" becomes "=1" and "''a" becomes "'a", but "'tis" and a lone "'" stay whole.
  if (cell.size() >= 2 && cell[0] == '\'' && std::string_view("=+-@\t\r'").find(cell[1]) != std::string_view::npos) {
    cell.remove_prefix(1);
  }
  return std::string(cell);
}

// Whether `cell` is record keys separated by spaces, as the export's
// shared_with column holds them.
bool shared_keys(std::string_view cell) {
  while (true) {
    const std::size_t space = cell.find(' ');
    if (!parse_record_key(cell.substr(0, space))) return false;
    if (space == std::string_view::npos) return true;
    cell.remove_prefix(space + 1);
  }
}

TranslationFile read_csv(std::string_view bytes) {
  TranslationFile file;
  std::vector<std::pair<std::size_t, std::vector<std::string>>> rows;
  if (!parse_csv(without_bom(bytes), rows, file.error)) return file;
  // The columns by the header row's names, in any order; a file without a
  // header row (its first row holds a record number where the export puts
  // it) has the export's columns in the export's order, shared_with last
  // (an export made before it was written has one column fewer).
  std::vector<std::string> names = {"file", "group", "record", "offset", "length", "text", "raw", "translation"};
  constexpr std::size_t export_columns = 9;
  std::size_t first = 0;
  if (!rows.empty()) {
    const std::vector<std::string>& top = rows[0].second;
    std::uint32_t number = 0;
    const bool data = top.size() > 2 && !top[2].empty() &&
                      std::from_chars(top[2].data(), top[2].data() + top[2].size(), number).ptr ==
                          top[2].data() + top[2].size();
    if (std::find(top.begin(), top.end(), "record") != top.end() || !data) {
      names = top;
      first = 1;
    }
  }
  const auto column = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (names[k] == name) return k;
    }
    return std::nullopt;
  };
  const auto record = column("record"), text = column("text"), translation = column("translation");
  const std::optional<std::size_t> shared = first == 1 ? column("shared_with") : std::optional<std::size_t>(8);
  // Columns that update adds when it has fuzzy or obsolete entries to keep.
  const auto fuzzy = column("fuzzy"), obsolete = column("obsolete"), previous = column("previous_text");
  const auto marked = [](std::string_view cell) { return !cell.empty() && cell != "0" && cell != "false"; };
  if (!record || !text || !translation) {
    std::string missing;
    for (const auto& [name, at] : {std::pair{"record", record}, std::pair{"text", text}, std::pair{"translation", translation}}) {
      if (!at) missing += std::string(missing.empty() ? "" : ", ") + "\"" + name + "\"";
    }
    file.error = "line 1: the header row has no " + missing +
                 " column; the first row must name the columns, as the export's does (" +
                 "file,group,record,offset,length,text,raw,translation)";
    return file;
  }
  for (std::size_t r = first; r < rows.size(); ++r) {
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    const std::size_t line = rows[r].first;
    const std::vector<std::string>& fields = rows[r].second;
    if (fields.size() == 1 && fields[0].empty()) continue;
    // A cell deleted or added moves every cell after it into another
    // column: the row is refused rather than read askew.
    if (fields.size() != names.size() && !(first == 0 && fields.size() == export_columns)) {
      file.error = "line " + std::to_string(line) + ": " + std::to_string(fields.size()) + " fields, where the " +
                   (first == 1 ? "header row names " : "export has ") + std::to_string(names.size()) +
                   " columns; a cell was deleted or added";
      return file;
    }
    TranslationEntry entry;
    entry.line = line;
    std::uint32_t number = 0;
    const std::string& digits = fields[*record];
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      // Quoted as JSON quotes it: a cell may hold line feeds and controls.
      file.error = "line " + std::to_string(line) + ": " +
                   nlohmann::json(digits).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                   " in the \"record\" column is not a record number (a whole number from 0 to 4294967295)";
      return file;
    }
    // The export's keys, or nothing: text there is a translation typed
    // one column too far, which would otherwise be left out unseen.
    if (shared && *shared < fields.size() && !fields[*shared].empty() && !shared_keys(fields[*shared])) {
      file.error = "line " + std::to_string(line) + ": " +
                   nlohmann::json(fields[*shared]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                   " in the \"shared_with\" column is not a record key, as the export writes it; "
                   "a translation goes in the \"translation\" column";
      return file;
    }
    entry.record = number;
    entry.key = "record:" + digits;
    entry.source = unguarded(fields[*text]);
    entry.translation = unguarded(fields[*translation]);
    if (fuzzy) entry.fuzzy = marked(fields[*fuzzy]);
    if (obsolete) entry.obsolete = marked(fields[*obsolete]);
    if (previous && !fields[*previous].empty()) entry.previous = unguarded(fields[*previous]);
    file.entries.push_back(std::move(entry));
  }
  return file;
}

// --- spreadsheets ----------------------------------------------------

// What a cell holds that is no text, for messages.
std::string_view kind_name(CellKind kind) {
  switch (kind) {
    case CellKind::text: break;
    case CellKind::number: return "a number";
    case CellKind::boolean: return "a truth value";
    case CellKind::error: return "an error value";
    case CellKind::date: return "a date";
    case CellKind::formula: return "a formula";
  }
  return {};
}

// The first sheet: its first row names the columns, as the export's does,
// in any order; a cell left empty is an empty text. A cell that the
// spreadsheet made a number (or a formula, a date) is taken by the text it
// saved, which apply compares with the container's.
TranslationFile read_xlsx(std::string_view bytes) {
  TranslationFile file;
  std::optional<std::uint32_t> record, text, translation, fuzzy, obsolete, previous;
  bool header = false;
  const std::string error = read_xlsx_rows(bytes, [&](const XlsxRow& row) {
    const auto at = [&](std::string why) {
      file.error = "row " + std::to_string(row.number) + ": " + why;
      return false;
    };
    if (!header) {
      header = true;
      for (const XlsxCell& cell : row.cells) {
        if (cell.text == "record" && !record) record = cell.column;
        if (cell.text == "text" && !text) text = cell.column;
        if (cell.text == "translation" && !translation) translation = cell.column;
        // Columns that update adds when it has fuzzy or obsolete entries to keep.
        if (cell.text == "fuzzy" && !fuzzy) fuzzy = cell.column;
        if (cell.text == "obsolete" && !obsolete) obsolete = cell.column;
        if (cell.text == "previous_text" && !previous) previous = cell.column;
      }
      if (!record || !text || !translation) {
        std::string missing;
        for (const auto& [name, column] :
             {std::pair{"record", record}, std::pair{"text", text}, std::pair{"translation", translation}}) {
          if (!column) missing += std::string(missing.empty() ? "" : ", ") + "\"" + name + "\"";
        }
        return at("the header row has no " + missing +
                  " column; the first row must name the columns, as the export's does");
      }
      return true;
    }
    const auto cell_of = [&](std::uint32_t column) -> const XlsxCell* {
      for (const XlsxCell& cell : row.cells) {
        if (cell.column == column) return &cell;
      }
      return nullptr;
    };
    const XlsxCell* key = cell_of(*record);
    const std::string digits = key != nullptr ? key->text : std::string();
    std::uint32_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        (key->kind != CellKind::text && key->kind != CellKind::number)) {
      return at(nlohmann::json(digits).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                " in the \"record\" column is not a record number (a whole number from 0 to 4294967295)");
    }
    TranslationEntry entry;
    entry.line = row.number;
    entry.record = number;
    entry.key = "record:" + digits;
    if (const XlsxCell* source = cell_of(*text)) entry.source = source->text;
    if (const XlsxCell* target = cell_of(*translation)) {
      entry.translation = target->text;
      entry.translation_not_text = std::string(kind_name(target->kind));
    }
    const auto marked = [&](const std::optional<std::uint32_t>& column) {
      const XlsxCell* c = column ? cell_of(*column) : nullptr;
      return c != nullptr && !c->text.empty() && c->text != "0" && c->text != "false" && c->text != "FALSE";
    };
    entry.fuzzy = marked(fuzzy);
    entry.obsolete = marked(obsolete);
    if (const XlsxCell* old = previous ? cell_of(*previous) : nullptr; old != nullptr && !old->text.empty()) {
      entry.previous = old->text;
    }
    file.entries.push_back(std::move(entry));
    return true;
  });
  if (!error.empty()) file.error = error;
  if (!file.error.empty()) file.entries.clear();
  return file;
}

}  // namespace

std::string place_of(const TranslationEntry& entry, TranslationFormat format) {
  return (format == TranslationFormat::xlsx ? "row " : "line ") + std::to_string(entry.line);
}

std::optional<TranslationFormat> format_of(std::string_view name) {
  const auto ends = [&](std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (std::size_t k = 0; k < suffix.size(); ++k) {
      char c = name[name.size() - suffix.size() + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != suffix[k]) return false;
    }
    return true;
  };
  if (ends(".po") || ends(".pot")) return TranslationFormat::po;
  if (ends(".jsonl") || ends(".json")) return TranslationFormat::jsonl;
  if (ends(".csv")) return TranslationFormat::csv;
  if (ends(".xlsx")) return TranslationFormat::xlsx;
  return std::nullopt;
}

std::optional<std::uint32_t> parse_record_key(std::string_view key) {
  constexpr std::string_view prefix = "record:";
  if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
  key.remove_prefix(prefix.size());
  std::uint32_t number = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
  // Refuses a bare "record:", trailing characters as in "record:12a", and numbers past 4294967295.
  if (key.empty() || ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return number;
}

TranslationFile read_translations(std::string_view bytes, TranslationFormat format) {
  switch (format) {
    case TranslationFormat::po: return read_po(bytes);
    case TranslationFormat::jsonl: return read_jsonl(bytes);
    case TranslationFormat::csv: return read_csv(bytes);
    case TranslationFormat::xlsx: return read_xlsx(bytes);
  }
  return {};
}

}  // namespace strkit
