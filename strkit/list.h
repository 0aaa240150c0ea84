// list: the listing's lines on standard output, in UTF-8 (or JSON Lines,
// CSV); it only reads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "files.h"
#include "run.h"
#include "subcommand.h"

namespace strkit {

enum class ListFormat { text, jsonl, csv, csv_raw };  // csv_raw: no spreadsheet guard
// The lines for standard output, each prefixed with "PATH:" when `prefix`
// is set (text only; the other formats name the file in a field). With a
// `sink`, the text lines go there block by block as they are made, and the
// result holds none of them. For a `terminal`, the text's control
// characters but TAB and LF (ESC, CR, ...) are written in the byte
// notation, so that the game's data cannot drive the terminal.
FileResult list_file(const Input& input, ListFormat format, bool prefix,
                     const std::function<void(std::string_view)>* sink = nullptr, bool terminal = false);
// The first line of a CSV listing.
inline constexpr std::string_view csv_header_row =
    "file,group,record,offset,length,text,raw,translation,shared_with\r\n";

struct ListArgs {
  Common common;
  std::string format = "text";  // text, jsonl, csv or csv-raw
  std::string output;           // the file of -o; empty: standard output
};
// The subcommand; its exit status.
int list_command(const ListArgs& args);

}  // namespace strkit
