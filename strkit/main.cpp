// strkit: strdump's listing for many containers at once, in readable text,
// as translation files, and with the encoding checks a translator needs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "translate_commands.h"

#ifdef _WIN32
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace strkit {
namespace {

namespace fs = std::filesystem;

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

[[noreturn]] void out_of_memory() {
  std::fputs("strkit: out of memory\n", stderr);
  std::_Exit(3);
}

fs::path to_path(const std::string& utf8) {
#ifdef _WIN32
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return fs::path(utf8);
#endif
}

int usage_error(std::string_view what) {
  write_err("strkit: " + std::string(what) + "\nRun 'strkit --help' for the subcommands and their options.\n");
  return exit_usage;
}

// The PO header's date: SOURCE_DATE_EPOCH when set, for reproducible files,
// else now; in UTC.
std::string header_date() {
  std::time_t when = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    when = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  }
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &when);
#else
  gmtime_r(&when, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", &utc);
  return text;
}

// A byte as decimal digits or 0x and hex digits, 0 to 255; empty for
// anything else. Never octal, whatever the leading zeros.
std::optional<std::uint8_t> byte_of(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * static_cast<unsigned>(base) + digit;
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

struct Common {
  std::vector<std::string> paths;
  std::string name;
  unsigned threads = 0;
};

void add_common(CLI::App& command, Common& common) {
  command.add_option("PATH", common.paths, "Containers, and folders to search for them (recursively)")->required();
  command.add_option("--name", common.name, "In folders, take only files whose name matches GLOB (e.g. '*.bin')")
      ->type_name("GLOB");
  command.add_option("-j,--threads", common.threads, "Threads to work on (default: one per core)")->type_name("N");
}

std::vector<Input> inputs_of(const Common& common, const std::vector<fs::path>& outputs) {
  std::vector<fs::path> paths;
  for (const std::string& path : common.paths) paths.push_back(to_path(path));
  return collect_inputs(paths, common.name, outputs);
}

int finish(const std::vector<Input>& inputs, const Tally& tally, std::string_view verb) {
  if (inputs.size() > 1) write_err(summary(tally, verb) + "\n");
  return tally.damaged + tally.unreadable + tally.not_written == 0 ? exit_ok : exit_failure;
}

int run(std::vector<std::string> args) {
  CLI::App app{"strkit: the strings of string-table containers, for people and translators.\n"
               "A container given without a subcommand is dumped, as strdump would."};
  app.name("strkit");
  app.set_version_flag("--version", "strkit " STRDUMP_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);

  Common common;
  CLI::App* dump = app.add_subcommand("dump", "Write each container's listing, CONTAINER.txt, as strdump does");
  add_common(*dump, common);

  CLI::App* list = app.add_subcommand("list", "Print the listing's lines in UTF-8 (or JSON Lines, CSV); reads only");
  add_common(*list, common);
  std::string list_format = "text";
  std::string list_output;
  list->add_option("--format", list_format, "text, jsonl, csv or csv-raw (no spreadsheet guard)")
      ->check(CLI::IsMember({"text", "jsonl", "csv", "csv-raw"}));
  list->add_option("-o,--output", list_output, "Write to FILE instead of standard output")->type_name("FILE");

  CLI::App* export_ = app.add_subcommand("export", "Write one translation file per container into DIR");
  add_common(*export_, common);
  std::string export_format = "po";
  std::string export_dir;
  std::string language = "en";
  export_->add_option("--format", export_format,
                      "po, pot, jsonl, csv, or csv-raw: a .csv without the \"'\" before cells a spreadsheet would evaluate")
      ->check(CLI::IsMember({"po", "pot", "jsonl", "csv", "csv-raw"}));
  export_->add_option("-o,--output", export_dir, "The folder for the files")->type_name("DIR")->required();
  export_->add_option("--language", language, "PO: the language translated into (default: en)")
      ->type_name("LANG")
      ->check([](const std::string& value) {
        // A header field's value: a line feed in it would start another field.
        for (const char c : value) {
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string("a language holds no control characters");
        }
        return std::string();
      });
  bool export_force = false;
  export_->add_flag("--force", export_force,
                    "Replace translation files that exist (strkit update carries translations to a new version)");

  CLI::App* check = app.add_subcommand("check", "Report bytes that other tools or a write-back may mishandle");
  add_common(*check, common);
  bool strict = false;
  check->add_flag("--strict", strict, "Exit with status 1 for notes too, not only for lossy findings");

  // Translations back into a container, and across its versions.
  ApplyRequest apply_request;
  std::string apply_container, apply_translations, apply_output;
  std::string apply_pad = "0";
  CLI::App* apply = app.add_subcommand("apply", "Write a translation file's translations into a copy of its container");
  apply->add_option("CONTAINER", apply_container, "The container that the translation file was exported from")->required();
  apply->add_option("TRANSLATIONS", apply_translations, "The translation file (.po, .jsonl or .csv)")->required();
  apply->add_option("-o,--output", apply_output, "The new container; never the input")->type_name("FILE")->required();
  apply->add_flag("--grow", apply_request.grow, "Append a translation that does not fit in place at the end of the file");
  apply->add_option("--pad", apply_pad,
                    "The byte that fills the rest of a string written in place: 0 to 255, or 0x00 to 0xFF (default: 0)")
      ->type_name("N");
  apply->add_flag("--fuzzy", apply_request.fuzzy, "Apply PO entries marked fuzzy too");
  apply->add_flag("--dry-run", apply_request.dry_run, "Print the report; write nothing");
  apply->add_flag("--allow-code-changes", apply_request.allow_code_changes,
                  "Apply translations that drop or add control codes, or change a C format text's directives");

  std::string diff_old, diff_new, diff_format = "text";
  CLI::App* diff = app.add_subcommand("diff", "Compare the listed records of two containers (exit 0 equal, 1 differ, 2 error)");
  diff->add_option("OLD", diff_old, "The old container")->required();
  diff->add_option("NEW", diff_new, "The new container")->required();
  diff->add_option("--format", diff_format, "text or jsonl")->check(CLI::IsMember({"text", "jsonl"}));

  std::string update_old, update_container, update_output;
  CLI::App* update = app.add_subcommand("update", "Carry a PO file's translations to a new version of its container");
  update->add_option("OLD_TRANSLATIONS", update_old, "The PO file of the old version")->required();
  update->add_option("NEW_CONTAINER", update_container, "The new version of the container")->required();
  update->add_option("-o,--output", update_output, "The new PO file")->type_name("FILE")->required();
  bool moved_fuzzy = false;
  update->add_flag("--moved-fuzzy", moved_fuzzy,
                   "Mark a text found under another key fuzzy, as msgmerge does (its key is another place)");

  // A path where the subcommand goes means dump: files dropped on the
  // program arrive that way.
  const auto is_subcommand = [&](const std::string& word) {
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == word) return true;
    }
    return false;
  };
  if (!args.empty() && !args[0].empty() && args[0][0] != '-' && !is_subcommand(args[0])) {
    args.insert(args.begin(), "dump");
  }
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  if (apply->parsed()) {
    apply_request.container = to_path(apply_container);
    apply_request.translations = to_path(apply_translations);
    apply_request.output = to_path(apply_output);
    const std::optional<std::uint8_t> pad = byte_of(apply_pad);
    if (!pad) {
      return usage_error("--pad: '" + apply_pad + "' is not a byte: give 0 to 255 in decimal, or 0x00 to 0xFF in hex");
    }
    apply_request.pad = *pad;
    return apply_command(apply_request);
  }
  if (diff->parsed()) return diff_command(to_path(diff_old), to_path(diff_new), diff_format == "jsonl");
  if (update->parsed()) return update_command(to_path(update_old), to_path(update_container), to_path(update_output), moved_fuzzy);

  // A folder's search leaves out this run's own outputs inside it: list's
  // file, export's folder.
  std::vector<fs::path> outputs;
  if (list->parsed() && !list_output.empty()) outputs.push_back(to_path(list_output));
  if (export_->parsed()) outputs.push_back(to_path(export_dir));
  const std::vector<Input> inputs = inputs_of(common, outputs);
  if (inputs.empty()) {
    write_err("strkit: no containers found\n");
    return exit_failure;
  }

  if (dump->parsed()) {
    const Tally tally = run_files(inputs, common.threads, dump_file, [](FileResult& r) { write_err(r.err); });
    return finish(inputs, tally, "listed");
  }

  if (list->parsed()) {
    const ListFormat format = list_format == "jsonl"     ? ListFormat::jsonl
                              : list_format == "csv"     ? ListFormat::csv
                              : list_format == "csv-raw" ? ListFormat::csv_raw
                                                         : ListFormat::text;
    const bool prefix = inputs.size() > 1;
    const fs::path output = to_path(list_output);
    OutputFile file;
    if (!list_output.empty()) {
      for (const Input& input : inputs) {
        std::error_code error;
        if (fs::equivalent(input.path, output, error)) {
          write_err("strkit: " + display(output) + ": refusing to write over the input itself\n");
          return exit_failure;
        }
      }
      if (const std::string failure = file.open(output); !failure.empty()) {
        write_err("strkit: " + display(output) + ": " + failure + "\n");
        return exit_failure;
      }
    }
    bool out_failed = false;
    // Standard output, or the file of -o.
    const std::function<void(std::string_view)> put = [&](std::string_view text) {
      if (text.empty() || out_failed) return;
      out_failed = list_output.empty() ? !write_out(text) : !file.write(text);
    };
    if (format == ListFormat::csv || format == ListFormat::csv_raw) put(csv_header_row);
    const auto emit = [&](FileResult& r) {
      write_err(r.err);
      put(r.out);
      r.out.clear();
      r.out.shrink_to_fit();
    };
    // One container: its lines go out as they are made, never held whole.
    const bool stream = inputs.size() == 1;
    const bool terminal = list_output.empty() && out_is_terminal();
    const Tally tally = run_files(inputs, common.threads, [&](const Input& input) {
      return list_file(input, format, prefix, stream ? &put : nullptr, terminal);
    }, emit);
    int status = finish(inputs, tally, "listed");
    if (!list_output.empty()) {
      const std::string failure = file.commit();
      if (!failure.empty()) {
        write_err("strkit: " + display(output) + ": " + failure + "\n");
        status = exit_failure;
      }
    } else if (out_failed) {
      write_err("strkit: standard output: cannot write\n");
      status = exit_failure;
    }
    return status;
  }

  if (export_->parsed()) {
    const strdump::ExportFormat format = export_format == "pot"     ? strdump::ExportFormat::pot
                                         : export_format == "jsonl" ? strdump::ExportFormat::jsonl
                                         : export_format == "csv"   ? strdump::ExportFormat::csv
                                         : export_format == "csv-raw" ? strdump::ExportFormat::csv
                                                                    : strdump::ExportFormat::po;
    // csv-raw is the CSV without the spreadsheet guard, under the same name.
    const std::string extension = export_format == "csv-raw" ? "csv" : export_format;
    const fs::path dir = to_path(export_dir);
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
        if (!input && export_force) continue;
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
    // Each folder once, here. A folder that cannot be made is reported with
    // each file meant for it, by its own reason: the file's creation would
    // only say that there is no such folder.
    std::set<fs::path> folders;
    std::map<fs::path, std::string> folder_failures;
    for (const fs::path& target : targets) {
      if (target.has_parent_path() && folders.insert(target.parent_path()).second) {
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) folder_failures[target.parent_path()] = "cannot create its folder: " + error.message();
      }
    }
    strdump::ExportOptions options;
    options.language = language;
    options.date = header_date();
    options.csv_guard = export_format != "csv-raw";
    const Tally tally = run_files(
        inputs, common.threads,
        [&](const Input& input) {
          const std::size_t k = static_cast<std::size_t>(&input - inputs.data());
          if (const auto failed = folder_failures.find(targets[k].parent_path()); failed != folder_failures.end()) {
            FileResult result;
            note_not_written(targets[k], failed->second, result);
            return result;
          }
          return export_file(input, targets[k], format, options);
        },
        [](FileResult& r) { write_err(r.err); });
    return finish(inputs, tally, "exported");
  }

  // check
  std::vector<std::uint64_t> counts(finding_class_count(), 0);
  bool out_failed = false;
  const Tally tally = run_files(inputs, common.threads, check_file, [&](FileResult& r) {
    write_err(r.err);
    if (!out_failed && !r.out.empty()) out_failed = !write_out(r.out);
    for (std::size_t k = 0; k < r.counts.size(); ++k) counts[k] += r.counts[k];
  });
  std::string line = "findings:";
  bool failing = false;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] == 0) continue;
    if (line.size() > 9) line += ',';
    line += " " + std::to_string(counts[k]) + " " + std::string(finding_class_name(k)) +
            (finding_class_is_lossy(k) ? " (lossy)" : " (note)");
    if (finding_class_is_lossy(k) || strict) failing = true;
  }
  if (line.size() == 9) line += " none";
  write_out(line + "\n");
  const int status = finish(inputs, tally, "checked");
  return failing || out_failed ? exit_failure : status;
}

#ifdef _WIN32
bool on_console(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Started from Explorer (files dropped on it), the program is alone on its
// console, which closes with it, and all three standard streams are that
// console. Anything redirected means a script, which a prompt would hang; a
// second process on the console (a shell) keeps the window open anyway.
bool alone_on_console() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1 && on_console(STD_INPUT_HANDLE) && on_console(STD_OUTPUT_HANDLE) &&
         on_console(STD_ERROR_HANDLE);
}

void wait_when_alone_on_console() {
  if (!alone_on_console()) return;
  write_err("Press any key to close this window.\n");
  _getch();
}

std::string utf8_of(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), bytes, nullptr, nullptr);
  return out;
}
#endif

}  // namespace
}  // namespace strkit

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::set_new_handler(strkit::out_of_memory);
  // The same bytes as on every other system, LF line ends included, when
  // redirected; a console gets wide text (run.cpp).
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(strkit::utf8_of(argv[i]));
  const int status = strkit::run(std::move(args));
  strkit::wait_when_alone_on_console();
  return status;
}
#else
int main(int argc, char** argv) {
  std::set_new_handler(strkit::out_of_memory);
  return strkit::run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
