// The work of each subcommand on one container.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"
#include "strdump/export.h"

namespace strkit {

// dump: writes PATH.txt, the listing that strdump writes.
FileResult dump_file(const Input& input);

enum class ListFormat { text, jsonl, csv, csv_raw };  // csv_raw: no spreadsheet guard
// list: the lines for standard output, each prefixed with "PATH:" when
// `prefix` is set (text only; the other formats name the file in a field).
// With a `sink`, the text lines go there block by block as they are made,
// and the result holds none of them. For a `terminal`, the text's control
// characters but TAB and LF (ESC, CR, ...) are written in the byte
// notation, so that the game's data cannot drive the terminal.
FileResult list_file(const Input& input, ListFormat format, bool prefix,
                     const std::function<void(std::string_view)>* sink = nullptr, bool terminal = false);
// The first line of a CSV listing.
inline constexpr std::string_view csv_header_row = "file,group,record,offset,length,text,raw,translation\r\n";

// Notes an output that could not be written, for `failure` (empty when it
// was): its line on standard error, and the file counted as not written.
void note_not_written(const std::filesystem::path& target, const std::string& failure, FileResult& result);

// export: writes `target`, the container's translation file, in a folder
// that the caller has made.
FileResult export_file(const Input& input, const std::filesystem::path& target, strdump::ExportFormat format,
                       const strdump::ExportOptions& options);

// check: one line per finding, bytes of one class side by side in a record
// being one finding; counts by class in FileResult::counts.
FileResult check_file(const Input& input);
// The classes of check's findings, in the order of its summary.
std::size_t finding_class_count();
std::string_view finding_class_name(std::size_t k);
bool finding_class_is_lossy(std::size_t k);

// For the check's tests: every record of the record table (listed or not,
// read from the file itself) and every listed record past it whose span
// shares a byte with that of another, and one of those others.
struct Overlap {
  std::uint32_t record;
  std::uint32_t other;
};
std::vector<Overlap> overlapping_records(std::span<const std::uint8_t> container);

}  // namespace strkit
