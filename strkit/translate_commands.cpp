#include "translate_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "files.h"
#include "load.h"
#include "po_merge.h"
#include "run.h"
#include "strdump/export.h"
#include "strdump/po.h"
#include "strdump/text.h"
#include "strdump/translate.h"
#include "translations.h"

namespace strkit {
namespace {

namespace fs = std::filesystem;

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
    error_line(path, "not a translation file: its name ends in none of .po, .pot, .jsonl, .csv, .xlsx");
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

// The value of a cell that a spreadsheet reads as a number ("007", "1e3",
// "-2.50", "1,000"); nullopt for any other text.
std::optional<double> number_of(std::string_view cell) {
  std::string digits;
  bool any_digit = false;
  for (const char c : cell) {
    if (c >= '0' && c <= '9') any_digit = true;
    else if (std::string_view("+-.eE,").find(c) == std::string_view::npos) return std::nullopt;
    if (c != ',') digits += c;
  }
  if (!any_digit) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(digits.c_str(), &end);
  if (end != digits.c_str() + digits.size()) return std::nullopt;
  return value;
}

// How a spreadsheet that opened and saved a CSV made `cell` of the
// container's `text`; empty when the difference is another.
std::string spreadsheet_change(std::string_view cell, std::string_view text) {
  std::string lf;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') continue;
    lf += cell[i];
  }
  const bool crlf = lf.size() != cell.size();
  if (crlf && lf == text) return "its line feeds came back as CR LF";
  const auto quoted = [](std::string_view t) {
    return nlohmann::json(t).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string change;
  const std::optional<double> was = number_of(text), now = number_of(lf);
  if (was && now && std::abs(*was - *now) <= 1e-5 * std::max(std::abs(*was), std::abs(*now))) {
    change = "the number " + quoted(text) + " came back as " + quoted(lf);
  } else if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
    change = "the formula " + quoted(text) + " came back evaluated, as " + quoted(lf);
  } else {
    return {};
  }
  return crlf ? change + ", its line feeds as CR LF" : change;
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

  // A CSV or spreadsheet that a spreadsheet opened and saved comes back
  // with texts that are the container's as a spreadsheet rewrites them:
  // said as such, not as a new version of the container.
  std::map<std::uint32_t, std::string> listed_texts;
  const TranslationFormat format = *format_of(display(request.translations.filename()));
  if (format == TranslationFormat::csv || format == TranslationFormat::xlsx) {
    for (const strdump::Record& r : strdump::read_container(container->bytes()).records) {
      listed_texts.emplace(r.record, strdump::to_notation(as_bytes(r.raw)));
    }
  }
  std::vector<strdump::Translation> translations;
  std::size_t bad_keys = 0, skipped_fuzzy = 0, spreadsheet = 0;
  for (const TranslationEntry& e : file->entries) {
    if (e.obsolete) continue;
    if (!e.record) {
      error_line(request.translations, place_of(e, format) + ": '" + e.key + "' is not a record key");
      ++bad_keys;
      continue;
    }
    if (const auto text = listed_texts.find(*e.record); text != listed_texts.end() && text->second != e.source) {
      if (const std::string change = spreadsheet_change(e.source, text->second); !change.empty()) {
        error_line(request.translations, place_of(e, format) + ": " + e.key + ": " + change);
        ++spreadsheet;
        continue;
      }
    }
    // A translation that a spreadsheet took for a number (or a formula)
    // may no longer be what was typed ("0001" saved as 1): never applied.
    if (!e.translation_not_text.empty()) {
      error_line(request.translations,
                 place_of(e, format) + ": " + e.key + ": its translation's cell holds " + e.translation_not_text +
                     ", " + nlohmann::json(e.translation).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                     ", not text: format the cell as text and type the translation again");
      ++spreadsheet;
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
  if (spreadsheet != 0) {
    error_line(request.translations,
               "changed by a spreadsheet, not by a new version of the container (strkit update will not help): "
               "export it again and open it with every column as text, or edit it in a text editor");
  }
  if (!applied.ok || bad_keys != 0 || spreadsheet != 0) {
    write_err("strkit: " + display(request.output) + ": not written: " +
              plural(applied.refusals.size() + bad_keys + spreadsheet, "refusal", "refusals") + "\n");
    return 1;
  }

  std::string report;
  std::size_t moved = 0;
  for (const strdump::Change& c : applied.changes) {
    report += strdump::record_key(c.record) + ": " + std::to_string(c.old_length) + " -> " +
              std::to_string(c.new_length) + " bytes, ";
    report += c.moved ? "moved from " + strdump::hex_offset(c.old_offset) + " to " + strdump::hex_offset(c.new_offset)
                      : "in place at " + strdump::hex_offset(c.old_offset);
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
      return strdump::record_key(*record) + " at " + strdump::hex_offset(offset);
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

int update_command(const fs::path& old_path, const fs::path& container_path, const fs::path& output,
                   bool moved_fuzzy) {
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
  const auto old_bytes = read_container(old_path);
  if (!old_bytes) return 1;
  const strdump::po::ReadResult old_file = strdump::po::read(as_text(old_bytes->bytes()));
  if (!old_file.error.empty()) {
    error_line(old_path, old_file.error);
    return 1;
  }
  const auto container = read_container(container_path);
  if (!container) return 1;

  // The new version's entries as export writes them, in the old file's
  // language, read back through the same reader.
  strdump::ExportOptions options;
  options.file = display(container_path.filename());
  if (const std::string* language = strdump::po::find_field(old_file.catalogue.fields, "Language")) {
    options.language = *language;
  }
  options.date = strdump::export_date();
  const strdump::ContainerExport fresh_export =
      strdump::export_container(container->bytes(), strdump::ExportFormat::po, options);
  const strdump::po::ReadResult fresh = strdump::po::read(fresh_export.bytes);
  if (!fresh.error.empty()) {
    error_line(container_path, "its export cannot be read back: " + fresh.error);
    return 1;
  }
  const Merged merged = merge_catalogues(old_file.catalogue, fresh.catalogue, options.date, moved_fuzzy);
  if (const std::string failure = write_whole_file(output, strdump::po::write(merged.catalogue)); !failure.empty()) {
    error_line(output, failure);
    return 1;
  }
  write_out(plural(merged.kept, "translation", "translations") + " kept, " + std::to_string(merged.fuzzy) +
            " fuzzy, " + std::to_string(merged.untranslated) + " untranslated, " + std::to_string(merged.obsolete) +
            " obsolete\n");
  if (fresh_export.damage.any()) {
    error_line(container_path, strdump::describe(fresh_export.damage) + "; its other records were carried");
    return 1;
  }
  return 0;
}

}  // namespace strkit
