/*
 * Carries translations between catalogues and binary containers: applies a catalogue to a
 * container, compares two containers, and brings a catalogue over to a new container. Each job has
 * a command function, which tells folders from single files, hands folder runs on and turns the
 * outcome into an exit status, and a worker for one pair. The workers print nothing: messages,
 * report and listing gather in a result struct, and the caller decides when they reach the
 * terminal. Applying leaves the write to its caller, while updating writes the output itself as
 * its last fallible step.
 */
#include "translate_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "catalogue_formats.h"
#include "files.h"
#include "fitting.h"
#include "load.h"
#include "pairing.h"
#include "po_merge.h"
#include "run.h"
#include "strdump/export.h"
#include "strdump/po.h"
#include "strdump/text.h"
#include "strdump/translate.h"
#include "translate_one.h"
#include "translations.h"

namespace strkit {
namespace {

namespace fs = std::filesystem;

// Goes to standard error at once, so it suits the command functions, which handle one pair.
// Workers append error_text_line's result to their err instead.
void error_line(const fs::path& path, std::string_view reason) {
  write_err("strkit: " + display(path) + ": " + std::string(reason) + "\n");
}

// A view of the same memory, not a copy: the loaded bytes must outlive whatever reads the text.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The reverse of as_text, under the same condition: the text has to stay alive and unchanged while
// the span is in use.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Appends the reason to `err` on failure and leaves `err` alone on success, so a worker can
// collect messages from several reads. It checks only that the load succeeded, not what the bytes
// hold, which is why update_one can read a catalogue through it too.
std::optional<strdump::LoadedContainer> read_container(const fs::path& path, std::string& err) {
  strdump::LoadedContainer loaded = load(path);
  if (loaded.outcome != strdump::LoadOutcome::loaded) {
    err += error_text_line(path, loaded.reason);
    return std::nullopt;
  }
  return loaded;
}

// For the commands: the same read, with its message written straight away. The caller has only the
// exit status left to choose.
std::optional<strdump::LoadedContainer> read_container(const fs::path& path) {
  std::string err;
  std::optional<strdump::LoadedContainer> loaded = read_container(path, err);
  write_err(err);
  return loaded;
}

// A PO entry's word on C format: JSON Lines and CSV have no flags, and a PO
// entry without either flag leaves it to the source text, as the export does.
std::optional<bool> c_format_flag(const std::vector<std::string>& flags) {
  // The first of the two flags in the list decides when an entry carries both.
  for (const std::string& flag : flags) {
    if (flag == "c-format") return true;
    if (flag == "no-c-format") return false;
  }
  return std::nullopt;
}

// Zero takes the plural form: "0 records", "1 record", "2 records".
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
    // Commas are dropped as thousands separators wherever they stand, so "1,000" is parsed as
    // 1000.
    if (c != ',') digits += c;
  }
  if (!any_digit) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(digits.c_str(), &end);
  // The whole cell must be consumed. "1-2" passes the character test above, but strtod stops after
  // the 1, so it is no number.
  if (end != digits.c_str() + digits.size()) return std::nullopt;
  return value;
}

// How a spreadsheet that opened and saved a CSV made `cell` of the
// container's `text`; empty when the difference is another.
std::string spreadsheet_change(std::string_view cell, std::string_view text) {
  // The cell with each CR LF reduced to LF. A CR without an LF after it stays, so it still counts
  // as a difference.
  std::string lf;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') continue;
    lf += cell[i];
  }
  // Only a CR before an LF was left out, so a shorter copy proves there was at least one: "a\r\nb"
  // has 4 bytes, its copy 3.
  const bool crlf = lf.size() != cell.size();
  if (crlf && lf == text) return "its line feeds came back as CR LF";
  // As a JSON string, so that line feeds and quotes show as escapes and the message stays on one
  // line. The replace handler matters: by default dump throws on bytes that are not valid UTF-8.
  const auto quoted = [](std::string_view t) {
    return nlohmann::json(t).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string change;
  const std::optional<double> was = number_of(text), now = number_of(lf);
  // The tolerance is relative, for cells shown with few digits: "123456789" saved as "1.23457E+08"
  // differs by 211, within the allowed 1234.57. The test is <= so that "0.00" and "0" match, where
  // both sides are 0. It comes before the formula test because "-2.50" also begins with a formula
  // sign.
  if (was && now && std::abs(*was - *now) <= 1e-5 * std::max(std::abs(*was), std::abs(*now))) {
    change = "the number " + quoted(text) + " came back as " + quoted(lf);
  } else if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
    change = "the formula " + quoted(text) + " came back evaluated, as " + quoted(lf);
  } else {
    // No spreadsheet habit explains the difference. The caller then lets the entry go on with its
    // differing source.
    return {};
  }
  return crlf ? change + ", its line feeds as CR LF" : change;
}

// Each line of `text` after `prefix`.
std::string prefixed(std::string_view prefix, std::string_view text) {
  if (prefix.empty()) return std::string(text);
  std::string out;
  // Each turn takes one line with its LF. A last line without an LF gets the prefix but no LF is
  // added: "x\ny" after "p: " becomes "p: x\np: y", and an empty text stays empty.
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    out += prefix;
    out += text.substr(0, lf == std::string_view::npos ? text.size() : lf + 1);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return out;
}

}  // namespace

std::string error_text_line(const fs::path& path, std::string_view reason) {
  return "strkit: " + display(path) + ": " + std::string(reason) + "\n";
}

// The format comes from the file name alone and is settled before loading, so a file with another
// ending is never read. Each failure adds one line to `err` and gives nullopt; a parse error
// rejects the file as a whole, even if some entries were read.
std::optional<TranslationFile> read_translation_file(const fs::path& path, std::string& err) {
  const std::optional<TranslationFormat> format = format_of(display(path.filename()));
  if (!format) {
    err += error_text_line(path, "not a translation file: its name ends in none of .po, .pot, .jsonl, .csv, .xlsx");
    return std::nullopt;
  }
  const strdump::LoadedContainer loaded = load(path);
  if (loaded.outcome != strdump::LoadOutcome::loaded) {
    err += error_text_line(path, loaded.reason);
    return std::nullopt;
  }
  TranslationFile file = read_translations(as_text(loaded.bytes()), *format);
  if (!file.error.empty()) {
    err += error_text_line(path, file.error);
    return std::nullopt;
  }
  return file;
}

OneApplied apply_one(const ApplyRequest& request, std::span<const std::uint8_t> container, TranslationFile file,
                     Fitting* fitting, std::string_view prefix) {
  OneApplied one;
  const fs::path& translations = request.translations;
  // Hides the function of the same name, so that messages here land in one.err instead of going to
  // standard error.
  const auto error_line = [&](const fs::path& path, std::string_view reason) {
    one.err += error_text_line(path, reason);
  };

  // A CSV or spreadsheet that a spreadsheet opened and saved comes back
  // with texts that are the container's as a spreadsheet rewrites them:
  // said as such, not as a new version of the container.
  std::map<std::uint32_t, std::string> listed_texts;
  const TranslationFormat format = *format_of(display(translations.filename()));
  if (format == TranslationFormat::csv || format == TranslationFormat::xlsx) {
    // The container's own texts by record, in the notation that e.source is compared with. Only
    // the two spreadsheet formats need them; for the others the map stays empty and the lookup
    // below finds nothing.
    for (const strdump::Record& r : strdump::read_container(container).records) {
      listed_texts.emplace(r.record, strdump::to_notation(as_bytes(r.raw)));
    }
  }
  std::vector<strdump::Translation> entries;
  std::size_t bad_keys = 0, skipped_fuzzy = 0, spreadsheet = 0, unfit = 0;
  std::set<std::uint32_t> wrapped;  // whose line feeds the wrap changed: no warning of it
  for (TranslationEntry& e : file.entries) {
    // Comes before the key check, so an obsolete entry with an unusable key is not counted as a
    // refusal.
    if (e.obsolete) continue;
    if (!e.record) {
      error_line(translations, place_of(e, format) + ": '" + e.key + "' is not a record key");
      ++bad_keys;
      continue;
    }
    // Only a source that differs from the container's text is examined. If no spreadsheet habit
    // accounts for it, the entry is kept with its source as it is, for apply_translations to
    // judge.
    if (const auto text = listed_texts.find(*e.record); text != listed_texts.end() && text->second != e.source) {
      if (const std::string change = spreadsheet_change(e.source, text->second); !change.empty()) {
        error_line(translations, place_of(e, format) + ": " + e.key + ": " + change);
        ++spreadsheet;
        continue;
      }
    }
    // A translation that a spreadsheet took for a number (or a formula)
    // may no longer be what was typed ("0001" saved as 1): never applied.
    if (!e.translation_not_text.empty()) {
      error_line(translations,
                 place_of(e, format) + ": " + e.key + ": its translation's cell holds " + e.translation_not_text +
                     ", " + nlohmann::json(e.translation).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                     ", not text: format the cell as text and type the translation again");
      ++spreadsheet;
      continue;
    }
    // A fuzzy entry's source is still checked: the file must belong to
    // this container.
    const bool skip = e.fuzzy && !request.fuzzy;
    // An untranslated fuzzy entry loses nothing by being passed over, so the report does not count
    // it.
    if (skip && !e.translation.empty()) ++skipped_fuzzy;
    // A skipped entry goes on with an empty translation instead of being dropped, so its source
    // still reaches the check. From here on `text` holds the translation; e.translation may have
    // been moved from.
    std::string text = skip ? std::string() : std::move(e.translation);
    // A translation left as its source is the game's own text: it stays as it is.
    if (fitting != nullptr && !text.empty() && text != e.source && fitting->any()) {
      Fitted fitted = fit_translation(text, *fitting);
      if (!fitted.ok) {
        error_line(translations, e.key + ": " + fitted.reason);
        ++unfit;
        continue;
      }
      const auto line_feeds = [](std::string_view t) { return std::count(t.begin(), t.end(), '\n'); };
      // Notes a record only when the translation had as many line feeds as its source and the
      // fitting altered that. With 1 in both and 2 after fitting, the mismatch is the wrap's
      // doing; if the translator had typed 2 against 1, the record is not noted and its warnings
      // stay.
      if (line_feeds(fitted.text) != line_feeds(text) && line_feeds(text) == line_feeds(e.source)) {
        wrapped.insert(*e.record);
      }
      text = std::move(fitted.text);
    }
    entries.push_back(strdump::Translation{*e.record, std::move(text), std::move(e.source), c_format_flag(e.flags)});
  }
  // Runs even when entries were refused above, so that refusals found here are shown in the same
  // run.
  strdump::Applied applied = strdump::apply_translations(
      container, entries, strdump::ApplyOptions{request.grow, request.pad, request.allow_code_changes});
  for (const strdump::Refusal& r : applied.refusals) error_line(request.translations, r.message);
  if (spreadsheet != 0) {
    error_line(request.translations,
               "changed by a spreadsheet, not by a new version of the container (strkit update will not help): "
               "export it again and open it with every column as text, or edit it in a text editor");
  }
  // All or nothing: one refused entry is enough to withhold the whole output. The count adds up
  // every kind, so 2 refusals from apply_translations and 1 bad key are told as "3 refusals".
  if (!applied.ok || bad_keys != 0 || spreadsheet != 0 || unfit != 0) {
    one.err += "strkit: " + display(request.output) + ": not written: " +
               plural(applied.refusals.size() + bad_keys + spreadsheet + unfit, "refusal", "refusals") + "\n";
    return one;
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
  for (const strdump::Warning& w : applied.warnings) {
    // Leaves out every warning of a record in `wrapped`, whatever the warning is about.
    if (wrapped.count(w.record) == 0) report += "warning: " + w.message + "\n";
  }
  // In place is what remains after the moved ones: 5 changes with 2 moved read "5 records changed
  // (3 in place, 2 moved)".
  report += plural(applied.changes.size(), "record", "records") + " changed (" +
            std::to_string(applied.changes.size() - moved) + " in place, " + std::to_string(moved) + " moved)";
  if (skipped_fuzzy != 0) report += ", " + plural(skipped_fuzzy, "fuzzy entry", "fuzzy entries") + " skipped";
  report += request.dry_run ? "; dry run, nothing written\n" : "\n";
  if (applied.grown_by != 0) {
    report += "the file grew by " + plural(applied.grown_by, "byte", "bytes") + ", to " +
              std::to_string(applied.bytes.size()) +
              "; header fields that strkit does not read are left as they were\n";
  }
  one.ok = true;
  // The sizes are compared first because this form of std::equal reads as many bytes from the
  // container as the result has, and would run past the end of a shorter one.
  one.changed = applied.bytes.size() != container.size() ||
                !std::equal(applied.bytes.begin(), applied.bytes.end(), container.begin());
  // Has to follow the comparison and the size in the report, since the move takes the bytes away.
  one.bytes = std::move(applied.bytes);
  one.report = prefixed(prefix, report);
  return one;
}

int apply_command(const ApplyRequest& request) {
  // With an error code, a path that does not exist counts as no folder instead of throwing, and
  // the read below reports it.
  std::error_code error;
  if (fs::is_directory(request.container, error)) return apply_folder(request);
  // The output is checked against both inputs before either is read, so a refused path ends the
  // command with nothing loaded or written.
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
  std::string err;
  auto file = read_translation_file(request.translations, err);
  write_err(err);
  if (!file) return 1;
  std::optional<Fitting> fitting = open_fitting(request.fit);
  if (!fitting) return 1;
  // The container's bytes are passed as a view, so `container` must live through this call. The
  // catalogue is moved in and cannot be used afterwards.
  const OneApplied one = apply_one(request, container->bytes(), std::move(*file), &*fitting);
  write_err(one.err);
  if (!one.ok) return 1;
  // A dry run differs only here: it goes through the same checks and prints the same report, and
  // can end with status 1 for the same refusals.
  if (!request.dry_run) {
    const std::string failure = write_whole_file(request.output, as_text(one.bytes), request.container);
    if (!failure.empty()) {
      error_line(request.output, failure);
      return 1;
    }
  }
  write_out(one.report);
  return 0;
}

// Turns the differences found by strdump::diff_containers into output, one line for each: a JSON
// object with `jsonl`, otherwise readable text. `name`, when given, marks each line with the
// container it belongs to, which is needed once the lines of several are printed together. A
// damaged side adds a message and the comparison goes on.
OneDiff diff_one(std::span<const std::uint8_t> old_bytes, std::span<const std::uint8_t> new_bytes,
                 const fs::path& old_path, const fs::path& new_path, bool jsonl, const std::optional<std::string>& name) {
  OneDiff one;
  const strdump::Diff diff = strdump::diff_containers(old_bytes, new_bytes);
  if (diff.old_damaged) {
    one.err += error_text_line(old_path, "damaged container: only the records that could be read are compared");
  }
  if (diff.new_damaged) {
    one.err += error_text_line(new_path, "damaged container: only the records that could be read are compared");
  }
  std::string& out = one.out;
  const std::string prefix = name ? *name + ": " : std::string();
  for (const strdump::DiffEntry& e : diff.entries) {
    // An added record has no old side and a removed one no new side; the text of the absent side
    // is left empty and is not printed.
    const std::string old_text = e.old_record ? strdump::to_notation(as_bytes(e.old_raw)) : std::string();
    const std::string new_text = e.new_record ? strdump::to_notation(as_bytes(e.new_raw)) : std::string();
    if (jsonl) {
      // The ordered type keeps the keys as they are set here; plain nlohmann::json would sort them
      // by name.
      nlohmann::ordered_json line;
      if (name) line["file"] = *name;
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
    // Reads the record without testing it, so each case below may call it only for a side that its
    // kind of change has.
    const auto side = [](const std::optional<std::uint32_t>& record, std::uint32_t offset) {
      return strdump::record_key(*record) + " at " + strdump::hex_offset(offset);
    };
    const auto quoted = [](const std::string& text) {
      return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    out += prefix + std::string(strdump::diff_kind_name(e.kind)) + " ";
    switch (e.kind) {
      case strdump::DiffKind::edited:
        out += side(e.old_record, e.old_offset) + ": " + quoted(old_text) + " -> " + quoted(new_text);
        break;
      case strdump::DiffKind::moved:
        // Both places but one text, the new one; an edit shows both texts but only the old place.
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
  one.differ = !diff.entries.empty();
  return one;
}

int diff_command(const fs::path& old_path, const fs::path& new_path, bool jsonl, unsigned threads) {
  std::error_code error;
  // A missing path counts as no folder here, so a folder beside a missing path gets the message
  // about a folder and a non-folder.
  const bool old_dir = fs::is_directory(old_path, error), new_dir = fs::is_directory(new_path, error);
  if (old_dir && new_dir) return diff_folders(old_path, new_path, jsonl, threads);
  if (old_dir || new_dir) {
    write_err("strkit: diff compares two containers or two folders: " + display(old_dir ? old_path : new_path) +
              " is a folder, " + display(old_dir ? new_path : old_path) + " is not\n");
    return 2;
  }
  const auto old_container = read_container(old_path);
  // Errors give 2 in this command because 1 already means that the containers differ.
  if (!old_container) return 2;
  const auto new_container = read_container(new_path);
  if (!new_container) return 2;
  const OneDiff one = diff_one(old_container->bytes(), new_container->bytes(), old_path, new_path, jsonl);
  write_err(one.err);
  // A listing that could not be written in full must not pass for an answer, so this takes
  // precedence over the 0 or 1 below.
  if (!write_out(one.out)) {
    write_err("strkit: standard output: cannot write\n");
    return 2;
  }
  return one.differ ? 1 : 0;
}

// Reads the old catalogue, makes a fresh one from the container, merges the two and writes the
// result in `format`. Without `old_path` the merge starts from an empty catalogue, which gives a
// first one. Any failure before the write returns with `ok` unset and the output not yet written.
// `file` is the name the new header gives the container.
OneUpdated update_one(const std::optional<fs::path>& old_path, const fs::path& container_path, const fs::path& output,
                      TranslationFormat format, const std::string& file, bool moved_fuzzy, std::string_view prefix) {
  OneUpdated one;
  // The old catalogue is optional, so its pointer may be null and is passed over; the container is
  // checked in either case.
  for (const fs::path* input : {old_path ? &*old_path : nullptr, &container_path}) {
    if (input == nullptr) continue;
    if (const std::string refusal = refuse_input(output, *input); !refusal.empty()) {
      one.err += error_text_line(output, refusal);
      return one;
    }
  }
  strdump::po::Catalogue old_catalogue;
  if (old_path) {
    const auto old_bytes = read_container(*old_path, one.err);
    if (!old_bytes) return one;
    const std::optional<TranslationFormat> old_format = format_of(display(old_path->filename()));
    // The old file's own ending decides how it is read; `format` is used only when the ending is
    // unknown.
    OldCatalogue old_file = read_catalogue(as_text(old_bytes->bytes()), old_format.value_or(format));
    if (!old_file.error.empty()) {
      one.err += error_text_line(*old_path, old_file.error);
      return one;
    }
    old_catalogue = std::move(old_file.catalogue);
  }
  const auto container = read_container(container_path, one.err);
  if (!container) return one;

  // The new version's entries as export writes them, in the old file's
  // language, read back through the same reader.
  strdump::ExportOptions options;
  options.file = file;
  // There are three cases: a Language field is carried over, a catalogue without a header gets
  // "en", and one whose header lacks the field leaves the option at its default, so no language is
  // made up for it.
  if (const std::string* language = strdump::po::find_field(old_catalogue.fields, "Language")) {
    options.language = *language;
  } else if (!old_catalogue.header) {
    options.language = "en";  // as export writes a catalogue that has none yet
  }
  options.date = strdump::export_date();
  // PO whatever `format` is: the merge works on catalogues, and the writer for the wanted format
  // takes over only after it.
  const strdump::ContainerExport fresh_export =
      strdump::export_container(container->bytes(), strdump::ExportFormat::po, options);
  const strdump::po::ReadResult fresh = strdump::po::read(fresh_export.bytes);
  if (!fresh.error.empty()) {
    one.err += error_text_line(container_path, "its export cannot be read back: " + fresh.error);
    return one;
  }
  Merged merged = merge_catalogues(old_catalogue, fresh.catalogue, options.date, moved_fuzzy);
  // A header that names the container, with '\' as earlier Windows builds
  // wrote it, names it as the export does now.
  if (const std::string* project = strdump::po::find_field(merged.catalogue.fields, "Project-Id-Version")) {
    // Both names must convert before they are compared, as the results are used directly. A header
    // that names something else is left as it is, and so is one that already matches.
    if (*project != file && from_portable(*project).has_value() && from_portable(file).has_value() &&
        portable_path(*from_portable(*project)) == portable_path(*from_portable(file))) {
      strdump::po::set_field(merged.catalogue.fields, "Project-Id-Version", file);
    }
  }
  const WrittenCatalogue written = catalogue_writer(format)(merged, container->bytes(), options);
  if (!written.error.empty()) {
    one.err += error_text_line(container_path, written.error);
    return one;
  }
  if (const std::string failure = write_whole_file(output, written.bytes); !failure.empty()) {
    one.err += error_text_line(output, failure);
    return one;
  }
  // Set only once the file is written, so `ok` means that the output exists in its new state.
  one.ok = true;
  one.report = std::string(prefix) + plural(merged.kept, "translation", "translations") + " kept, " +
               std::to_string(merged.fuzzy) + " fuzzy, " + std::to_string(merged.untranslated) + " untranslated, " +
               std::to_string(merged.obsolete) + " obsolete\n";
  // Damage does not undo the update: the catalogue is already written and `ok` stays true.
  // `damaged` lets the caller tell this from a complete run.
  if (fresh_export.damage.any()) {
    one.damaged = true;
    one.err += error_text_line(container_path, strdump::describe(fresh_export.damage) + "; its other records were carried");
  }
  return one;
}

int update_command(const fs::path& old_path, const fs::path& container_path, const fs::path& output,
                   bool moved_fuzzy, unsigned threads) {
  std::error_code error;
  const bool old_dir = fs::is_directory(old_path, error), new_dir = fs::is_directory(container_path, error);
  if (old_dir && new_dir) return update_folder(old_path, container_path, output, moved_fuzzy, threads);
  if (old_dir || new_dir) {
    write_err("strkit: update takes a catalogue and a container, or a folder of each: " +
              display(old_dir ? old_path : container_path) + " is a folder, " +
              display(old_dir ? container_path : old_path) + " is not\n");
    return 2;
  }
  const std::optional<TranslationFormat> old_format = format_of(display(old_path.filename()));
  const std::optional<TranslationFormat> new_format = format_of(display(output.filename()));
  // Format is judged by file names before anything is read. update_one is given one format for its
  // output, so a differing pair would otherwise be converted without a word.
  if (!old_format || !new_format || *old_format != *new_format) {
    write_err("strkit: update writes the catalogue in the format it was given: both files must end in .po, "
              "both in .jsonl, both in .csv or both in .xlsx\n");
    return 1;
  }
  const OneUpdated one =
      update_one(old_path, container_path, output, *old_format, display(container_path.filename()), moved_fuzzy);
  write_out(one.report);
  write_err(one.err);
  // Status 1 therefore has two meanings: nothing was updated, or the catalogue was written from a
  // damaged container and the message says what was damaged.
  return one.ok && !one.damaged ? 0 : 1;
}

}  // namespace strkit
