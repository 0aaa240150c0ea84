/*
 * Counts the characters that the translations in the named files need and, if a code range is
 * given, writes a map that assigns them codes. Folders are expanded to files, the output is
 * checked against each of them, and all texts are gathered into two pools, sources and
 * translations, before anything is counted. A file that fails ends the run at once, before any
 * list is printed. Once counting is done, the list is printed even if the map then fails.
 */
#include "charset.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "files.h"
#include "load.h"
#include "run.h"
#include "subcommand.h"
#include "translations.h"
#include "utf8.h"

namespace strkit {
namespace {

namespace fs = std::filesystem;

void error_line(const fs::path& path, std::string_view reason) {
  write_err("strkit: " + display(path) + ": " + std::string(reason) + "\n");
}

// At least four uppercase hexadecimal digits, padded with zeros: 0x81 gives 0081.
std::string code_text(unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", code);
  return buf;
}

// The files named, a folder as every translation file below it (a game's
// catalogues as export wrote them), in path order.
std::vector<fs::path> translation_files(const std::vector<fs::path>& arguments, std::string& error) {
  // A file named directly is kept whatever its name, so that charset_command can refuse it aloud;
  // files found in a folder are filtered by format.
  std::vector<fs::path> files;
  for (const fs::path& argument : arguments) {
    std::error_code failure;
    // A failure here is not reported: a path that does not exist is taken for a file, and loading
    // it gives the error.
    if (!fs::is_directory(argument, failure)) {
      files.push_back(argument);
      continue;
    }
    std::vector<fs::path> found;
    fs::recursive_directory_iterator it(argument, failure), end;
    for (; !failure && it != end; it.increment(failure)) {
      if (it->is_regular_file(failure) && format_of(display(it->path().filename()))) found.push_back(it->path());
    }
    if (failure) {
      error = display(argument) + ": " + failure.message();
      return {};
    }
    // Directory order differs between systems. Sorting is done within each folder, so the
    // arguments keep the order they were given in.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

}  // namespace

int charset_command(const CharsetRequest& request) {
  std::string search_error;
  const std::vector<fs::path> paths = translation_files(request.translations, search_error);
  if (!search_error.empty()) {
    write_err("strkit: " + search_error + "\n");
    return exit_failure;
  }
  // Each input is compared with the output before any is read, so that writing the map cannot
  // replace a translation file.
  for (const fs::path& input : paths) {
    if (request.map_auto) {
      if (const std::string refusal = refuse_input(request.output, input); !refusal.empty()) {
        error_line(request.output, refusal);
        return exit_failure;
      }
    }
  }
  // Fuzzy entries too: they are applied with --fuzzy, and a translator's
  // draft needs its characters as much.
  std::vector<std::string> sources, translations;
  for (const fs::path& path : paths) {
    const std::optional<TranslationFormat> format = format_of(display(path.filename()));
    if (!format) {
      error_line(path, "not a translation file: its name ends in none of .po, .pot, .jsonl, .csv, .xlsx");
      return exit_failure;
    }
    const strdump::LoadedContainer loaded = load(path);
    if (loaded.outcome != strdump::LoadOutcome::loaded) {
      error_line(path, loaded.reason);
      return exit_failure;
    }
    // Only a view of what loaded holds, so loaded has to live until the file is parsed.
    const std::span<const std::uint8_t> bytes = loaded.bytes();
    TranslationFile file = read_translations({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, *format);
    if (!file.error.empty()) {
      error_line(path, file.error);
      return exit_failure;
    }
    for (TranslationEntry& e : file.entries) {
      if (e.obsolete) continue;
      sources.push_back(std::move(e.source));
      // An untranslated entry needs no characters, but its source above still counts among those
      // already present.
      if (!e.translation.empty()) translations.push_back(std::move(e.translation));
    }
  }
  // One call over all files: a character found in one file's source also counts for a translation
  // in another.
  const std::vector<strdump::CharCount> needed = strdump::needed_characters(translations, sources);
  std::string out;
  std::size_t uses = 0;
  for (const strdump::CharCount& c : needed) {
    // Room for "U+", the eight digits that 32 bits can take and the final null.
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(c.character));
    std::string character;
    append_utf8(character, c.character);
    out += std::string(number) + "\t" + character + "\t" + std::to_string(c.count) + "\n";
    uses += c.count;
  }
  if (needed.empty()) {
    out += "needed: none\n";
  } else {
    out += "needed: " + std::to_string(needed.size()) + (needed.size() == 1 ? " character, " : " characters, ") +
           std::to_string(uses) + (uses == 1 ? " use\n" : " uses\n");
  }
  // Without a map, needed characters make the status a failure, so a script can tell from it
  // whether anything is left to do.
  if (!request.map_auto) {
    write_out(out);
    return needed.empty() ? exit_ok : exit_failure;
  }
  const strdump::AutoMap map = strdump::auto_char_map(needed, *request.map_auto);
  const std::string range = code_text(request.map_auto->first) + "-" + code_text(request.map_auto->last);
  if (!map.ok) {
    write_out(out);
    error_line(request.output, "not written: " + map.error);
    return exit_failure;
  }
  const std::string table = strdump::char_map_table(
      map.map, "strkit charset --map-auto " + range + ": codes for the characters that code page 932 lacks");
  if (const std::string failure = write_whole_file(request.output, table); !failure.empty()) {
    write_out(out);
    error_line(request.output, failure);
    return exit_failure;
  }
  // Added only after the file is written, so the list does not claim a map that failed.
  out += "wrote " + display(request.output) + ": " + std::to_string(needed.size()) +
         (needed.size() == 1 ? " code of " : " codes of ") + range + "\n";
  write_out(out);
  return exit_ok;
}

}  // namespace strkit
