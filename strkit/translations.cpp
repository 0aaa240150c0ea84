#include "translations.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "po/po.h"

namespace strkit {
namespace {

std::vector<std::string_view> split_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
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
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

// --- PO ---------------------------------------------------------------

// The PO module's model, as the entries that apply and check use.
TranslationFile read_po(std::string_view bytes) {
  TranslationFile file;
  strdump::po::ReadResult read = strdump::po::read(bytes);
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
    entry.line = e.line;
    file.entries.push_back(std::move(entry));
  }
  return file;
}

// --- JSON Lines -------------------------------------------------------

TranslationFile read_jsonl(std::string_view bytes) {
  TranslationFile file;
  const std::vector<std::string_view> lines = split_lines(without_bom(bytes));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (trim(lines[n]).empty()) continue;
    const auto fail = [&](std::string_view why) {
      file.error = "line " + std::to_string(n + 1) + ": " + std::string(why);
    };
    const nlohmann::json object = nlohmann::json::parse(lines[n], nullptr, false);
    if (object.is_discarded() || !object.is_object()) return fail("not a JSON object"), file;
    TranslationEntry entry;
    entry.line = n + 1;
    const auto record = object.find("record");
    if (record == object.end() || !record->is_number_unsigned() || record->get<std::uint64_t>() > 0xFFFFFFFFu) {
      return fail("no record number"), file;
    }
    entry.record = static_cast<std::uint32_t>(record->get<std::uint64_t>());
    entry.key = "record:" + std::to_string(*entry.record);
    for (const auto& [name, target] : {std::pair{"text", &entry.source}, std::pair{"translation", &entry.translation}}) {
      const auto field = object.find(name);
      if (field == object.end()) continue;
      if (!field->is_string()) return fail(std::string("\"") + name + "\" is not a string"), file;
      *target = field->get<std::string>();
    }
    if (const auto fuzzy = object.find("fuzzy"); fuzzy != object.end() && fuzzy->is_boolean()) {
      entry.fuzzy = fuzzy->get<bool>();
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
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i == text.size()) {
            error = "line " + std::to_string(row_line) + ": unterminated quoted field";
            return false;
          }
          if (text[i] == '"') {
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
        continue;
      }
      break;
    }
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i, ++line;
    rows.emplace_back(row_line, std::move(fields));
  }
  return true;
}

TranslationFile read_csv(std::string_view bytes) {
  TranslationFile file;
  std::vector<std::pair<std::size_t, std::vector<std::string>>> rows;
  if (!parse_csv(without_bom(bytes), rows, file.error)) return file;
  // The columns by the header row's names; without one, the export's order.
  std::vector<std::string> names = {"file", "group", "record", "offset", "length", "text", "raw", "translation"};
  std::size_t first = 0;
  if (!rows.empty() && !rows[0].second.empty() && rows[0].second[0] == "file") {
    names = rows[0].second;
    first = 1;
  }
  const auto column = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (names[k] == name) return k;
    }
    return std::nullopt;
  };
  const auto record = column("record"), text = column("text"), translation = column("translation");
  if (!record || !translation) {
    file.error = "line 1: no \"record\" or no \"translation\" column";
    return file;
  }
  for (std::size_t r = first; r < rows.size(); ++r) {
    const auto& [line, fields] = rows[r];
    if (fields.size() == 1 && fields[0].empty()) continue;
    TranslationEntry entry;
    entry.line = line;
    const auto field = [&](std::optional<std::size_t> k) { return k && *k < fields.size() ? fields[*k] : std::string(); };
    std::uint32_t number = 0;
    const std::string digits = field(record);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      file.error = "line " + std::to_string(line) + ": no record number";
      return file;
    }
    entry.record = number;
    entry.key = "record:" + digits;
    entry.source = field(text);
    entry.translation = field(translation);
    file.entries.push_back(std::move(entry));
  }
  return file;
}

}  // namespace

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
  return std::nullopt;
}

std::optional<std::uint32_t> parse_record_key(std::string_view key) {
  constexpr std::string_view prefix = "record:";
  if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
  key.remove_prefix(prefix.size());
  std::uint32_t number = 0;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
  if (key.empty() || ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return number;
}

TranslationFile read_translations(std::string_view bytes, TranslationFormat format) {
  switch (format) {
    case TranslationFormat::po: return read_po(bytes);
    case TranslationFormat::jsonl: return read_jsonl(bytes);
    case TranslationFormat::csv: return read_csv(bytes);
  }
  return {};
}

}  // namespace strkit
