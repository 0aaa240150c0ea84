// export: one translation file per container, written into a folder.
#pragma once

#include <filesystem>
#include <string>

#include "files.h"
#include "run.h"
#include "strdump/export.h"
#include "subcommand.h"

namespace strkit {

// Writes `target`, the container's translation file, in a folder that the
// caller has made.
FileResult export_file(const Input& input, const std::filesystem::path& target, strdump::ExportFormat format,
                       const strdump::ExportOptions& options);

// The same as a spreadsheet, its sheet zipped by up to `threads` threads.
FileResult export_xlsx_file(const Input& input, const std::filesystem::path& target, unsigned threads);

struct ExportArgs {
  Common common;
  std::string format = "po";  // po, pot, jsonl, csv, csv-raw or xlsx
  std::string dir;            // -o
  std::string language = "en";
  bool force = false;  // replace translation files that exist
};
// The subcommand; its exit status.
int export_command(const ExportArgs& args);

}  // namespace strkit
