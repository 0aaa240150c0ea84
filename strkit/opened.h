// A container loaded for a subcommand's work on it, and the lines that say
// what went wrong with it or its output.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "files.h"
#include "run.h"
#include "strdump/strdump.h"

namespace strkit {

// Loads the input; when it cannot, the result says so and `ok` is false.
struct Opened {
  strdump::LoadedContainer container;
  FileResult result;
  bool ok = false;
};
Opened open_input(const Input& input);

// "strkit: PATH: REASON" and a line feed.
std::string message(const Input& input, std::string_view reason);

// Notes the damage the walk met, if any: the file counts as damaged.
void note_damage(const Input& input, const strdump::Damage& damage, FileResult& result);

// Notes an output that could not be written, for `failure` (empty when it
// was): its line on standard error, and the file counted as not written.
void note_not_written(const std::filesystem::path& target, const std::string& failure, FileResult& result);

}  // namespace strkit
