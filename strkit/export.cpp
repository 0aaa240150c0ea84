#include "export.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "export_pipeline.h"
#include "opened.h"
#include "pairing.h"
#include "threads.h"
#include "xlsx.h"

namespace strkit {

namespace fs = std::filesystem;

FileResult export_file(const Input& input, const fs::path& target, strdump::ExportFormat format,
                       const strdump::ExportOptions& options) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  strdump::ExportOptions own = options;
  // '/' between folders on every system, so that a catalogue serves anywhere.
  own.file = portable_path(input.within);
  // Written a block at a time: the file is never held whole.
  OutputFile out;
  std::string failure = out.open(target, input.path);
  strdump::Damage damage;
  if (failure.empty()) {
    strdump::Exporter exporter(format, own);
    const std::span<const std::uint8_t> bytes = opened.container.bytes();
    // Twice the size at which a block is handed on, so that a common
    // entry's room, a bound several times its size, is always there; for a
    // small container, about what its file takes.
    strdump::Buffer block;
    block.reserve_more(std::min<std::size_t>(2 * export_block_size, 4 * bytes.size() + 16384));
    std::string start;
    exporter.start(start);
    block.append(start);
    damage = write_entries(bytes, exporter, format, own, block, out);
    out.write(block.view());
    failure = out.commit();
  }
  note_not_written(target, failure, result);
  note_damage(input, damage, result);
  return result;
}

FileResult export_xlsx_file(const Input& input, const fs::path& target, unsigned threads) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  // Rows are zipped and written as they are made: the sheet is never held whole.
  OutputFile out;
  std::string failure = out.open(target, input.path);
  strdump::Damage damage;
  if (failure.empty()) {
    XlsxWriter sheet([&](std::string_view bytes) { return out.write(bytes); }, display(input.within.generic_string()),
                     threads);
    damage = strdump::walk_records(opened.container.bytes(), [&](const strdump::RecordView& record) {
      sheet.add(record);
      return true;
    });
    const std::string unwritten = sheet.finish();
    // A write that failed is the file's to explain; an archive too large
    // is never given the target's name.
    failure = unwritten.empty() || unwritten == "cannot write" ? out.commit() : unwritten;
  }
  note_not_written(target, failure, result);
  note_damage(input, damage, result);
  return result;
}

int export_command(const ExportArgs& args) {
  // A folder's search leaves out this run's own folder inside it.
  const std::vector<Input> inputs = inputs_of(args.common, {to_path(args.dir)});
  if (inputs.empty()) return no_containers();

  const strdump::ExportFormat format = args.format == "pot"     ? strdump::ExportFormat::pot
                                       : args.format == "jsonl" ? strdump::ExportFormat::jsonl
                                       : args.format == "csv"   ? strdump::ExportFormat::csv
                                       : args.format == "csv-raw" ? strdump::ExportFormat::csv
                                                                  : strdump::ExportFormat::po;
  // csv-raw is the CSV without the spreadsheet guard, under the same name.
  const std::string extension = args.format == "csv-raw" ? "csv" : args.format;
  const fs::path dir = to_path(args.dir);
  // Each container's file under DIR by its name, or by its path under the
  // folder it was found in; two that would land on one file are refused
  // before anything is written.
  std::vector<fs::path> targets;
  std::map<fs::path, const Input*> taken;
  for (const Input& input : inputs) {
    fs::path target = dir / input.within;
    target += "." + extension;
    const auto [at, fresh] = taken.emplace(target.lexically_normal(), &input);
    if (!fresh) {
      return usage_error(display(input.path) + " and " + display(at->second->path) + " would both be exported to " +
                         display(target) + "; export them one folder at a time");
    }
    targets.push_back(target);
  }
  // A file that exists may hold a translator's work: it is replaced only
  // with --force, and an input of this run never is. Either refusal comes
  // before anything is written.
  std::vector<fs::path> existing;
  for (const fs::path& target : targets) {
    std::error_code error;
    if (fs::symlink_status(target, error).type() != fs::file_type::not_found) existing.push_back(target);
  }
  if (!existing.empty()) {
    const std::vector<std::size_t> inputs_hit = inputs_among(existing, inputs);
    std::size_t inputs_refused = 0, replaced_refused = 0;
    std::string lines;
    constexpr std::size_t lines_shown = 10;
    for (std::size_t k = 0; k < existing.size(); ++k) {
      const bool input = inputs_hit[k] != std::string::npos;
      if (!input && args.force) continue;
      if (inputs_refused + replaced_refused < lines_shown) {
        lines += "strkit: " + display(existing[k]) + ": " +
                 (input ? "it is the input " + display(inputs[inputs_hit[k]].path) + "; never written over"
                        : std::string("exists; not replaced")) +
                 "\n";
      }
      ++(input ? inputs_refused : replaced_refused);
    }
    if (inputs_refused + replaced_refused != 0) {
      write_err(lines);
      std::string why = "strkit: export: nothing written: ";
      if (inputs_refused != 0) {
        why += std::to_string(inputs_refused) + (inputs_refused == 1 ? " output is" : " outputs are") +
               " an input of the run; choose another -o folder";
      }
      if (replaced_refused != 0) {
        if (inputs_refused != 0) why += "; ";
        why += std::to_string(replaced_refused) +
               (replaced_refused == 1 ? " file exists (--force replaces it" : " files exist (--force replaces them") +
               "; 'strkit update' brings a translated catalogue to a new version of its container)";
      }
      write_err(why + "\n");
      return exit_failure;
    }
  }
  // Each folder once, here; a failure is reported with each file meant for it.
  const std::map<fs::path, std::string> folder_failures = make_parent_folders(targets);
  strdump::ExportOptions options;
  options.language = args.language;
  options.date = strdump::export_date();
  options.csv_guard = args.format != "csv-raw";
  const Tally tally = run_files(
      inputs, args.common.threads,
      [&](const Input& input) {
        const std::size_t k = static_cast<std::size_t>(&input - inputs.data());
        if (const auto failed = folder_failures.find(targets[k].parent_path()); failed != folder_failures.end()) {
          FileResult result;
          note_not_written(targets[k], failed->second, result);
          return result;
        }
        if (args.format == "xlsx") {
          // One container: its sheet zipped on the threads a run of many would give to files.
          const unsigned threads = args.common.threads != 0 ? args.common.threads : processors();
          return export_xlsx_file(input, targets[k], inputs.size() == 1 ? threads : 1);
        }
        return export_file(input, targets[k], format, options);
      },
      [](FileResult& r) { write_err(r.err); });
  return finish(inputs, tally, "exported");
}

}  // namespace strkit
