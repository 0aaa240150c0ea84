#include "translate_commands.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "export/po_string.h"
#include "files.h"
#include "load.h"
#include "run.h"
#include "strdump/export.h"
#include "strdump/text.h"
#include "strdump/translate.h"
#include "translations.h"

namespace strkit {
namespace {

namespace fs = std::filesystem;
using strdump::append_po_string;

std::string hex_offset(std::uint32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "0x%08X", static_cast<unsigned>(value));
  return digits;
}

void error_line(const fs::path& path, std::string_view reason) {
  write_err("strkit: " + display(path) + ": " + std::string(reason) + "\n");
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A translation file read whole, or its error printed.
std::optional<TranslationFile> read_translation_file(const fs::path& path) {
  const std::optional<TranslationFormat> format = format_of(display(path.filename()));
  if (!format) {
    error_line(path, "not a translation file: its name ends in none of .po, .pot, .jsonl, .csv");
    return std::nullopt;
  }
  const strdump::LoadedContainer loaded = load(path);
  if (loaded.outcome != strdump::LoadOutcome::loaded) {
    error_line(path, loaded.reason);
    return std::nullopt;
  }
  TranslationFile file = read_translations(as_text(loaded.bytes()), *format);
  if (!file.error.empty()) {
    error_line(path, file.error);
    return std::nullopt;
  }
  return file;
}

std::optional<strdump::LoadedContainer> read_container(const fs::path& path) {
  strdump::LoadedContainer loaded = load(path);
  if (loaded.outcome != strdump::LoadOutcome::loaded) {
    error_line(path, loaded.reason);
    return std::nullopt;
  }
  return loaded;
}

// A PO entry's word on C format: JSON Lines and CSV have no flags, and a PO
// entry without either flag leaves it to the source text, as the export does.
std::optional<bool> c_format_flag(const std::vector<std::string>& flags) {
  for (const std::string& flag : flags) {
    if (flag == "c-format") return true;
    if (flag == "no-c-format") return false;
  }
  return std::nullopt;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

int apply_command(const ApplyRequest& request) {
  if (const std::string refusal = refuse_input(request.output, request.container); !refusal.empty()) {
    error_line(request.output, refusal);
    return 1;
  }
  if (const std::string refusal = refuse_input(request.output, request.translations); !refusal.empty()) {
    error_line(request.output, refusal);
    return 1;
  }
  const auto container = read_container(request.container);
  if (!container) return 1;
  const auto file = read_translation_file(request.translations);
  if (!file) return 1;

  std::vector<strdump::Translation> translations;
  std::size_t bad_keys = 0, skipped_fuzzy = 0;
  for (const TranslationEntry& e : file->entries) {
    if (e.obsolete) continue;
    if (!e.record) {
      error_line(request.translations, "line " + std::to_string(e.line) + ": '" + e.key + "' is not a record key");
      ++bad_keys;
      continue;
    }
    // A fuzzy entry's source is still checked: the file must belong to
    // this container.
    const bool skip = e.fuzzy && !request.fuzzy;
    if (skip && !e.translation.empty()) ++skipped_fuzzy;
    translations.push_back(strdump::Translation{*e.record, skip ? std::string() : e.translation, e.source,
                                                c_format_flag(e.flags)});
  }
  const strdump::Applied applied = strdump::apply_translations(
      container->bytes(), translations, strdump::ApplyOptions{request.grow, request.pad, request.allow_code_changes});
  for (const strdump::Refusal& r : applied.refusals) error_line(request.translations, r.message);
  if (!applied.ok || bad_keys != 0) {
    write_err("strkit: " + display(request.output) + ": not written: " +
              plural(applied.refusals.size() + bad_keys, "refusal", "refusals") + "\n");
    return 1;
  }

  std::string report;
  std::size_t moved = 0;
  for (const strdump::Change& c : applied.changes) {
    report += strdump::record_key(c.record) + ": " + std::to_string(c.old_length) + " -> " +
              std::to_string(c.new_length) + " bytes, ";
    report += c.moved ? "moved from " + hex_offset(c.old_offset) + " to " + hex_offset(c.new_offset)
                      : "in place at " + hex_offset(c.old_offset);
    report += '\n';
    if (c.moved) ++moved;
  }
  for (const strdump::Warning& w : applied.warnings) report += "warning: " + w.message + "\n";
  report += plural(applied.changes.size(), "record", "records") + " changed (" +
            std::to_string(applied.changes.size() - moved) + " in place, " + std::to_string(moved) + " moved)";
  if (skipped_fuzzy != 0) report += ", " + plural(skipped_fuzzy, "fuzzy entry", "fuzzy entries") + " skipped";
  report += request.dry_run ? "; dry run, nothing written\n" : "\n";
  if (applied.grown_by != 0) {
    report += "the file grew by " + plural(applied.grown_by, "byte", "bytes") + ", to " +
              std::to_string(applied.bytes.size()) +
              "; header fields that strkit does not read are left as they were\n";
  }
  if (!request.dry_run) {
    const std::string failure = write_whole_file(request.output, as_text(applied.bytes), request.container);
    if (!failure.empty()) {
      error_line(request.output, failure);
      return 1;
    }
  }
  write_out(report);
  return 0;
}

int diff_command(const fs::path& old_path, const fs::path& new_path, bool jsonl) {
  const auto old_container = read_container(old_path);
  if (!old_container) return 2;
  const auto new_container = read_container(new_path);
  if (!new_container) return 2;
  const strdump::Diff diff = strdump::diff_containers(old_container->bytes(), new_container->bytes());
  if (diff.old_damaged) error_line(old_path, "damaged container: only the records that could be read are compared");
  if (diff.new_damaged) error_line(new_path, "damaged container: only the records that could be read are compared");
  std::string out;
  for (const strdump::DiffEntry& e : diff.entries) {
    const std::string old_text = e.old_record ? strdump::to_notation(as_bytes(e.old_raw)) : std::string();
    const std::string new_text = e.new_record ? strdump::to_notation(as_bytes(e.new_raw)) : std::string();
    if (jsonl) {
      nlohmann::ordered_json line;
      line["change"] = std::string(strdump::diff_kind_name(e.kind));
      if (e.old_record) {
        line["old_record"] = *e.old_record;
        line["old_offset"] = e.old_offset;
        line["old_text"] = old_text;
      }
      if (e.new_record) {
        line["new_record"] = *e.new_record;
        line["new_offset"] = e.new_offset;
        line["new_text"] = new_text;
      }
      out += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
      continue;
    }
    const auto side = [](const std::optional<std::uint32_t>& record, std::uint32_t offset) {
      return strdump::record_key(*record) + " at " + hex_offset(offset);
    };
    const auto quoted = [](const std::string& text) {
      return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    out += std::string(strdump::diff_kind_name(e.kind)) + " ";
    switch (e.kind) {
      case strdump::DiffKind::edited:
        out += side(e.old_record, e.old_offset) + ": " + quoted(old_text) + " -> " + quoted(new_text);
        break;
      case strdump::DiffKind::moved:
        out += side(e.old_record, e.old_offset) + " -> " + side(e.new_record, e.new_offset) + ": " + quoted(new_text);
        break;
      case strdump::DiffKind::added:
        out += side(e.new_record, e.new_offset) + ": " + quoted(new_text);
        break;
      case strdump::DiffKind::removed:
        out += side(e.old_record, e.old_offset) + ": " + quoted(old_text);
        break;
    }
    out += '\n';
  }
  if (!write_out(out)) {
    write_err("strkit: standard output: cannot write\n");
    return 2;
  }
  return diff.entries.empty() ? 0 : 1;
}

int update_command(const fs::path& old_path, const fs::path& container_path, const fs::path& output) {
  if (format_of(display(old_path.filename())) != TranslationFormat::po ||
      format_of(display(output.filename())) != TranslationFormat::po) {
    write_err("strkit: update carries PO files: both translation files must end in .po\n");
    return 1;
  }
  for (const fs::path* input : {&old_path, &container_path}) {
    if (const std::string refusal = refuse_input(output, *input); !refusal.empty()) {
      error_line(output, refusal);
      return 1;
    }
  }
  const auto old_file = read_translation_file(old_path);
  if (!old_file) return 1;
  const auto container = read_container(container_path);
  if (!container) return 1;

  // The old entries by source text and by key; obsolete ones stay obsolete
  // unless their text comes back.
  std::multimap<std::string, const TranslationEntry*> by_source;
  std::map<std::string, const TranslationEntry*> by_key;
  for (const TranslationEntry& e : old_file->entries) {
    by_source.emplace(e.source, &e);
    if (!e.obsolete) by_key.emplace(e.key, &e);
  }
  std::string language;
  for (std::string_view rest = old_file->header; !rest.empty();) {
    const std::size_t lf = rest.find('\n');
    const std::string_view field = rest.substr(0, lf);
    if (field.substr(0, 10) == "Language: ") language = std::string(field.substr(10));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }

  strdump::ExportOptions options;
  options.file = display(container_path.filename());
  options.language = language;
  {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
      now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    }
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M+0000", &utc);
    options.date = date;
  }
  strdump::Exporter exporter(strdump::ExportFormat::po, options);
  std::string out;
  exporter.start(out);
  std::set<const TranslationEntry*> used;
  std::size_t kept = 0, fuzzy = 0, fresh = 0;
  const strdump::ContainerRecords records = strdump::read_container(container->bytes());
  // First every unchanged text, wherever it moved; then, for the rest, the
  // old entry under the same key, whose text was edited.
  std::vector<const TranslationEntry*> matches(records.records.size(), nullptr);
  std::vector<bool> previous_of(records.records.size(), false);
  for (std::size_t k = 0; k < records.records.size(); ++k) {
    const strdump::Record& r = records.records[k];
    const std::string key = strdump::record_key(r.record);
    const auto [from, to] = by_source.equal_range(strdump::to_notation(as_bytes(r.raw)));
    const TranslationEntry* match = nullptr;
    for (auto it = from; it != to; ++it) {
      if (used.count(it->second) != 0) continue;
      if (match == nullptr || (it->second->key == key && match->key != key)) match = it->second;
    }
    if (match != nullptr) used.insert(matches[k] = match);
  }
  for (std::size_t k = 0; k < records.records.size(); ++k) {
    if (matches[k] != nullptr) continue;
    const auto it = by_key.find(strdump::record_key(records.records[k].record));
    if (it != by_key.end() && used.count(it->second) == 0 && !it->second->translation.empty()) {
      used.insert(matches[k] = it->second);
      previous_of[k] = true;
    }
  }
  for (std::size_t k = 0; k < records.records.size(); ++k) {
    const strdump::Record& r = records.records[k];
    std::string entry;
    exporter.add(strdump::ExportEntry{r.group, r.record, r.offset, r.length, as_bytes(r.raw)}, entry);
    const TranslationEntry* match = matches[k];
    const bool previous = previous_of[k];
    if (match == nullptr || match->translation.empty()) {
      out += entry;
      ++fresh;
      continue;
    }
    const bool is_fuzzy = previous || match->fuzzy;
    previous ? ++fuzzy : ++kept;
    // The exporter's entry ends with an empty msgstr; its flags line, when
    // there is one, holds c-format.
    entry.resize(entry.size() - std::string_view("msgstr \"\"\n").size());
    if (is_fuzzy) {
      const std::size_t flags = entry.find("\n#, ");
      if (flags != std::string::npos) entry.insert(flags + 4, "fuzzy, ");
      else entry.insert(entry.find("\nmsgctxt ") + 1, "#, fuzzy\n");
    }
    if (previous) {
      std::string old;
      append_po_string(old, "#| ", "msgid", match->source);
      entry.insert(entry.find("\nmsgctxt ") + 1, old);
    }
    append_po_string(entry, "", "msgstr", match->translation);
    out += entry;
  }
  std::size_t obsolete = 0;
  for (const TranslationEntry& e : old_file->entries) {
    if (used.count(&e) != 0 || e.translation.empty()) continue;
    ++obsolete;
    out += "\n";
    if (e.fuzzy) out += "#, fuzzy\n";
    append_po_string(out, "#~ ", "msgctxt", e.key);
    append_po_string(out, "#~ ", "msgid", e.source);
    append_po_string(out, "#~ ", "msgstr", e.translation);
  }
  if (const std::string failure = write_whole_file(output, out); !failure.empty()) {
    error_line(output, failure);
    return 1;
  }
  write_out(plural(kept, "translation", "translations") + " kept, " + std::to_string(fuzzy) + " fuzzy, " +
            std::to_string(fresh) + " untranslated, " + std::to_string(obsolete) + " obsolete\n");
  if (records.damage.any()) {
    error_line(container_path, strdump::describe(records.damage) + "; its other records were carried");
    return 1;
  }
  return 0;
}

}  // namespace strkit
