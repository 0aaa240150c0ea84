#include "translations.h"

#include <charconv>

#include <nlohmann/json.hpp>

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

// The string of a quoted PO line, its escapes resolved; false when malformed.
bool unquote_po(std::string_view quoted, std::string& out) {
  quoted = trim(quoted);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  quoted = quoted.substr(1, quoted.size() - 2);
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == quoted.size()) return false;
    switch (const char e = quoted[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '"': case '\\': case '\'': case '?': out += e; break;
      default:
        if (e >= '0' && e <= '7') {
          int value = 0;
          for (int k = 0; k < 3 && i < quoted.size() && quoted[i] >= '0' && quoted[i] <= '7'; ++k, ++i) {
            value = value * 8 + (quoted[i] - '0');
          }
          --i;
          out += static_cast<char>(value);
        } else {
          return false;
        }
    }
  }
  return true;
}

TranslationFile read_po(std::string_view bytes) {
  TranslationFile file;
  const std::vector<std::string_view> lines = split_lines(without_bom(bytes));
  TranslationEntry entry;
  bool has_msgid = false, has_msgctxt = false, pending = false;
  std::string* current = nullptr;  // the string a continuation line extends
  std::string ignored;
  const auto finish = [&] {
    if (has_msgid) {
      if (!has_msgctxt && entry.source.empty() && !entry.obsolete) {
        file.header = entry.translation;
      } else {
        entry.record = parse_record_key(entry.key);
        file.entries.push_back(std::move(entry));
      }
    }
    entry = TranslationEntry{};
    has_msgid = has_msgctxt = pending = false;
    current = nullptr;
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = trim(lines[n]);
    const auto fail = [&](std::string_view why) {
      file.error = "line " + std::to_string(n + 1) + ": " + std::string(why);
    };
    bool obsolete = false;
    if (line.substr(0, 2) == "#~") {
      obsolete = true;
      line = trim(line.substr(2));
      if (line.substr(0, 1) == "|") continue;  // an obsolete entry's previous text
    }
    if (line.empty()) {
      if (!obsolete) finish();
      continue;
    }
    if (line[0] == '#') {
      // A comment after a string starts the next entry.
      if (has_msgid) finish();
      if (line.substr(0, 2) == "#,") {
        std::string_view flags = line.substr(2);
        while (!flags.empty()) {
          const std::size_t comma = flags.find(',');
          const std::string_view flag = trim(flags.substr(0, comma));
          if (flag == "fuzzy") entry.fuzzy = true;
          else if (!flag.empty()) entry.flags.emplace_back(flag);
          if (comma == std::string_view::npos) break;
          flags.remove_prefix(comma + 1);
        }
      }
      if (entry.line == 0) entry.line = n + 1;
      pending = true;
      continue;
    }
    if (line[0] == '"') {
      if (current == nullptr) return fail("a string that continues nothing"), file;
      if (!unquote_po(line, *current)) return fail("malformed string"), file;
      continue;
    }
    const std::size_t space = line.find_first_of(" \t");
    const std::string_view keyword = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);
    if ((keyword == "msgctxt" || (keyword == "msgid" && !has_msgctxt)) && has_msgid) finish();
    if (entry.line == 0) entry.line = n + 1;
    entry.obsolete = entry.obsolete || obsolete;
    pending = true;
    if (keyword == "msgctxt") {
      has_msgctxt = true;
      current = &entry.key;
    } else if (keyword == "msgid") {
      has_msgid = true;
      current = &entry.source;
    } else if (keyword == "msgstr" || keyword == "msgstr[0]") {
      if (!has_msgid) return fail("msgstr without msgid"), file;
      current = &entry.translation;
    } else if (keyword == "msgid_plural" || keyword.substr(0, 7) == "msgstr[") {
      ignored.clear();
      current = &ignored;
    } else {
      return fail("unknown keyword '" + std::string(keyword) + "'"), file;
    }
    if (!unquote_po(rest, *current)) return fail("malformed string"), file;
  }
  if (pending) finish();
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
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    const std::size_t line = rows[r].first;
    const std::vector<std::string>& fields = rows[r].second;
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
