// strkit: strdump's listing for many containers at once, in readable text,
// as translation files, and with the encoding checks a translator needs.
// Here: the command line, one function per subcommand for its options; each
// subcommand's body lies in the file of its name.
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "charset.h"
#include "check.h"
#include "dump.h"
#include "export.h"
#include "lint.h"
#include "list.h"
#include "pseudo.h"
#include "pretranslate.h"
#include "strdump/version.h"
#include "subcommand.h"
#include "translate_commands.h"

#ifdef _WIN32
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace strkit {
namespace {

// Set as the new-handler by both entry points, so a failed operator new ends the process here
// instead of throwing std::bad_alloc. It must not return, since operator new would only try again
// and call it once more. It builds no string of its own, and std::_Exit runs no destructors and no
// atexit functions, which could touch data that a command's threads still use.
[[noreturn]] void out_of_memory() {
  std::fputs("strkit: out of memory\n", stderr);
  std::_Exit(3);
}

// A byte as decimal digits or 0x and hex digits, 0 to 255; empty for
// anything else. Never octal, whatever the leading zeros.
std::optional<std::uint8_t> byte_of(std::string_view text) {
  // Decimal unless a prefix says otherwise: "010" gives 10, "0x1F" gives 1 * 16 + 15 = 31.
  int base = 10;
  // More than two characters are needed, so that at least one digit follows the prefix. A bare
  // "0x" stays decimal and is refused below at its 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Without this an empty text would pass the loop untouched and count as 0.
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
    // Tested after each digit, so the value going into the next step is at most 255 and that step
    // yields at most 255 * 16 + 15 = 4095: no length of input can overflow. "256" fails here at 25
    // * 10 + 6, while "0000255" passes.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// The arguments shared by the subcommands that take any number of paths. CLI11 keeps references to
// the fields of `common` and fills them during parsing, so the struct must outlive the app's parse
// call. The same holds for the struct given to each add_ function below.
void add_common(CLI::App& command, Common& common) {
  command.add_option("PATH", common.paths, "Containers, and folders to search for them (recursively)")->required();
  command.add_option("--name", common.name, "In folders, take only files whose name matches GLOB (e.g. '*.bin')")
      ->type_name("GLOB");
  command.add_option("-j,--threads", common.threads, "Threads to work on (default: one per core)")->type_name("N");
}

// The returned pointer belongs to `app`; run keeps it only to ask whether this subcommand was the
// one parsed.
CLI::App* add_dump(CLI::App& app, Common& args) {
  CLI::App* dump = app.add_subcommand("dump", "Write each container's listing, CONTAINER.txt, as strdump does");
  add_common(*dump, args);
  return dump;
}

CLI::App* add_list(CLI::App& app, ListArgs& args) {
  CLI::App* list = app.add_subcommand("list", "Print the listing's lines in UTF-8 (or JSON Lines, CSV); reads only");
  add_common(*list, args.common);
  // A word outside the set fails while parsing, so run answers it as a usage error and
  // list_command is not reached.
  list->add_option("--format", args.format, "text, jsonl, csv or csv-raw (no spreadsheet guard)")
      ->check(CLI::IsMember({"text", "jsonl", "csv", "csv-raw"}));
  list->add_option("-o,--output", args.output, "Write to FILE instead of standard output")->type_name("FILE");
  return list;
}

// The underscore in the variable's name is needed because export is a C++ keyword.
CLI::App* add_export(CLI::App& app, ExportArgs& args) {
  CLI::App* export_ = app.add_subcommand("export", "Write one translation file per container into DIR");
  add_common(*export_, args.common);
  export_->add_option("--format", args.format,
                      "po, pot, jsonl, csv, csv-raw (a .csv without the \"'\" before cells a spreadsheet would "
                      "evaluate), or xlsx (a spreadsheet whose every cell is text)")
      ->check(CLI::IsMember({"po", "pot", "jsonl", "csv", "csv-raw", "xlsx"}));
  export_->add_option("-o,--output", args.dir, "The folder for the files")->type_name("DIR")->required();
  export_->add_option("--language", args.language, "PO: the language translated into (default: en)")
      ->type_name("LANG")
      ->check([](const std::string& value) {
        // A header field's value: a line feed in it would start another field.
        for (const char c : value) {
          // The cast matters where char is signed: a UTF-8 byte such as 0xE3 would be -29 there,
          // below 0x20, and every non-ASCII name would be refused. CLI11 takes a non-empty return
          // as the error's text and an empty one as valid.
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string("a language holds no control characters");
        }
        return std::string();
      });
  export_->add_flag("--force", args.force,
                    "Replace translation files that exist (strkit update carries translations to a new version)");
  return export_;
}

CLI::App* add_check(CLI::App& app, CheckArgs& args) {
  CLI::App* check = app.add_subcommand("check", "Report bytes that other tools or a write-back may mishandle");
  add_common(*check, args.common);
  check->add_flag("--strict", args.strict, "Exit with status 1 for notes too, not only for lossy findings");
  return check;
}

// Translations back into a container, and across its versions.
struct ApplyArgs {
  // Flags and numbers that need no conversion are bound straight into the request. The fields
  // after it hold the words as typed, until run_apply turns them into paths, a byte and the
  // fitting settings.
  ApplyRequest request;
  std::string container, translations, output;
  // Text, not a number, so that byte_of alone decides how it is read and the error can quote what
  // was typed.
  std::string pad = "0";
  std::string wrap, font, width, map;  // fitting.h
  // Stays 0 when --size is not given, and goes to fit_request_of like that.
  double size = 0;
  bool fullwidth = false;
};

// CLI11 hands out positional words in the order the options are declared, so CONTAINER must stay
// before TRANSLATIONS.
CLI::App* add_apply(CLI::App& app, ApplyArgs& args) {
  CLI::App* apply = app.add_subcommand(
      "apply", "Write a translation file's translations into a copy of its container, or a game's catalogues into a copy of the game");
  apply->add_option("CONTAINER", args.container,
                    "The container that the translation file was exported from, or the game folder")->required();
  apply->add_option("TRANSLATIONS", args.translations,
                    "The translation file (.po, .jsonl, .csv or .xlsx), or the folder of catalogues that export wrote for the game")
      ->required();
  apply->add_option("-o,--output", args.output,
                    "The new container; never the input. For a game: the folder of the translated game, outside the game's")
      ->type_name("FILE|DIR")
      ->required();
  apply->add_flag("--changed-only", args.request.changed_only,
                  "For a game: write only the containers that change (a patch), not every container");
  apply->add_option("-j,--threads", args.request.threads, "For a game: threads to work on (default: one per core)")
      ->type_name("N");
  // Without --grow the request keeps its own default; a flag's variable is written only when the
  // flag is given.
  apply->add_flag("--grow", args.request.grow, "Append a translation that does not fit in place at the end of the file");
  apply->add_option("--pad", args.pad,
                    "The byte that fills the rest of a string written in place: 0 to 255, or 0x00 to 0xFF (default: 0)")
      ->type_name("N");
  apply->add_flag("--fuzzy", args.request.fuzzy, "Apply PO entries marked fuzzy too");
  apply->add_flag("--dry-run", args.request.dry_run, "Print the report (for a game, of every container); write nothing");
  apply->add_flag("--allow-code-changes", args.request.allow_code_changes,
                  "Apply translations that drop or add control codes, or change a C format text's directives");
  // Fitting each translation to the game's text box (fitting.h).
  apply->add_option("--map", args.map,
                    "Replace characters by the table FILE of 'CHARACTER<TAB>REPLACEMENT' lines (strkit charset writes one)")
      ->type_name("FILE");
  apply->add_flag("--fullwidth", args.fullwidth,
                  "Write ASCII as its full-width forms (A as 82 60, the space as 81 40), for engines that draw double-byte codes only");
  apply->add_option("--wrap", args.wrap,
                    "Wrap each translation at N cells a line (a double-byte code takes 2); refuse one of more than LINES lines")
      ->type_name("N[:LINES]");
  apply->add_option("--font", args.font, "Wrap by this font's advances instead of cells (TrueType, OpenType, .ttc)")
      ->type_name("FILE");
  apply->add_option("--size", args.size, "With --font: its size in pixels to the em")->type_name("PX");
  apply->add_option("--width", args.width, "With --font: wrap at PX pixels a line; refuse more than LINES lines")
      ->type_name("PX[:LINES]");
  return apply;
}

// Completes the request from the typed words and then starts the work. Both checks come before
// apply_command, so a bad option is reported before any container is touched.
int run_apply(ApplyArgs& args) {
  args.request.container = to_path(args.container);
  args.request.translations = to_path(args.translations);
  args.request.output = to_path(args.output);
  const std::optional<std::uint8_t> pad = byte_of(args.pad);
  if (!pad) {
    return usage_error("--pad: '" + args.pad + "' is not a byte: give 0 to 255 in decimal, or 0x00 to 0xFF in hex");
  }
  args.request.pad = *pad;
  // fit_request_of answers with an error text. An empty one means that the wrap, font, size,
  // width, map and fullwidth options were accepted, and request.fit goes on with the request.
  if (const std::string error = fit_request_of(args.wrap, args.font, args.size, args.width, args.map, args.fullwidth,
                                               args.request.fit);
      !error.empty()) {
    return usage_error(error);
  }
  return apply_command(args.request);
}

// Paths stay plain strings here, since CLI11 fills them; run_diff converts them with to_path.
struct DiffArgs {
  std::string old_container, new_container, format = "text";
  unsigned threads = 0;
};

CLI::App* add_diff(CLI::App& app, DiffArgs& args) {
  CLI::App* diff = app.add_subcommand(
      "diff", "Compare the listed records of two containers, or of two game folders file by file (exit 0 equal, 1 differ, 2 error)");
  diff->add_option("OLD", args.old_container, "The old container, or the old game folder")->required();
  diff->add_option("NEW", args.new_container, "The new container, or the new game folder")->required();
  diff->add_option("--format", args.format, "text or jsonl")->check(CLI::IsMember({"text", "jsonl"}));
  diff->add_option("-j,--threads", args.threads, "For folders: threads to work on (default: one per core)")->type_name("N");
  return diff;
}

int run_diff(const DiffArgs& args) {
  // The option's check leaves only "text" and "jsonl", so one comparison is enough to make the
  // bool. A third format would need more than this.
  return diff_command(to_path(args.old_container), to_path(args.new_container), args.format == "jsonl", args.threads);
}

// As for diff, the words as typed, converted in run_update just before the call.
struct UpdateArgs {
  std::string old_translations, container, output;
  bool moved_fuzzy = false;
  unsigned threads = 0;
};

CLI::App* add_update(CLI::App& app, UpdateArgs& args) {
  CLI::App* update = app.add_subcommand(
      "update", "Carry a catalogue's translations (PO, JSON Lines, CSV or .xlsx) to a new version of its container, or a game's");
  update->add_option("OLD_TRANSLATIONS", args.old_translations,
                     "The catalogue of the old version, or the folder of the old game's catalogues")->required();
  update->add_option("NEW_CONTAINER", args.container, "The new version of the container, or the new game folder")
      ->required();
  update->add_option("-o,--output", args.output,
                     "The new catalogue, in the old one's format; for a game, the folder for the new catalogues")
      ->type_name("FILE|DIR")
      ->required();
  update->add_option("-j,--threads", args.threads, "For a game: threads to work on (default: one per core)")
      ->type_name("N");
  update->add_flag("--moved-fuzzy", args.moved_fuzzy,
                   "Mark a text found under another key fuzzy, as msgmerge does (its key is another place)");
  return update;
}

// The first three arguments all have the same type, so a swapped pair would compile without a
// word: old catalogue, new container, output.
int run_update(const UpdateArgs& args) {
  return update_command(to_path(args.old_translations), to_path(args.container), to_path(args.output),
                        args.moved_fuzzy, args.threads);
}

// Declares the common options itself instead of calling add_common, because this subcommand takes
// one path and not a list of them. The values still land in a Common.
CLI::App* add_pseudo(CLI::App& app, PseudoArgs& args) {
  CLI::App* pseudo = app.add_subcommand("pseudo", "Write a test build of a container (or of a folder's) before it is translated");
  // The field is a list, which CLI11 would let take any number of words; expected(1) holds it to
  // one, so a second path is a usage error.
  pseudo->add_option("PATH", args.common.paths, "A container, or a folder to search for them (recursively)")
      ->required()
      ->expected(1);
  pseudo->add_option("--name", args.common.name, "In a folder, take only files whose name matches GLOB (e.g. '*.bin')")
      ->type_name("GLOB");
  pseudo->add_option("-j,--threads", args.common.threads, "Threads to work on (default: one per core)")->type_name("N");
  pseudo->add_option("-o,--output", args.output,
                     "The new container (into it when a folder); for a folder, the folder of the new ones at the "
                     "same paths; never an input")
      ->type_name("OUT")
      ->required();
  // There is no set of allowed words here, as grow=P% carries a number of the user's choice;
  // pseudo_command receives the mode as typed.
  pseudo->add_option("--mode", args.mode,
                     "id: each string its record number in full-width digits (#012); fill: each string filled to its byte length; "
                     "grow=P%: each string P % longer, moved to the end of the file")
      ->type_name("MODE")
      ->required();
  pseudo->add_flag("--keep-codes", args.keep_codes, "id and fill: leave every control code (a run of byte notation) where it was");
  return pseudo;
}

// An empty `map_auto` means that the option was not given; run_charset relies on that.
struct CharsetArgs {
  std::vector<std::string> translations;
  std::string map_auto, output;
};

CLI::App* add_charset(CLI::App& app, CharsetArgs& args) {
  CLI::App* charset = app.add_subcommand(
      "charset", "List the characters that translations need beyond their sources and code page 932, with counts");
  charset->add_option("TRANSLATIONS", args.translations, "Translation files (.po, .jsonl, .csv or .xlsx), and folders of them")->required();
  // The value may be left out, and CLI11 then stores the default string. So a bare --map-auto
  // yields "F040-F9FC", while leaving the option away keeps the field empty: two cases that
  // run_charset tells apart.
  charset->add_option("--map-auto", args.map_auto,
                      "Give each a double-byte code of FIRST-LAST, in code point order, as a map for apply --map "
                      "(default: F040-F9FC, the user-defined area)")
      ->type_name("FIRST-LAST")
      ->expected(0, 1)
      ->default_str("F040-F9FC");
  charset->add_option("-o,--output", args.output, "With --map-auto: the map file to write")->type_name("MAP");
  return charset;
}

int run_charset(const CharsetArgs& args) {
  CharsetRequest request;
  for (const std::string& path : args.translations) request.translations.push_back(to_path(path));
  // True when exactly one of the two was given: a range with no file to write, or a file with
  // nothing to put in it. Both or neither pass.
  if (args.map_auto.empty() != args.output.empty()) return usage_error("--map-auto and -o MAP go together");
  if (!args.map_auto.empty()) {
    // Parsed only when a range is there, so an empty result below can mean nothing but a malformed
    // one.
    request.map_auto = strdump::parse_code_range(args.map_auto);
    if (!request.map_auto) {
      return usage_error("--map-auto: '" + args.map_auto +
                         "' is not FIRST-LAST: two double-byte codes in hex, lead bytes 81-9F or E0-FC and trail bytes "
                         "40-7E or 80-FC, e.g. F040-F9FC");
    }
    request.output = to_path(args.output);
  }
  return charset_command(request);
}

// Binds everything straight into LintArgs, so no function of its own stands between the parser and
// lint_command: a value that needs converting is still text when it arrives there.
CLI::App* add_lint(CLI::App& app, LintArgs& args) {
  CLI::App* lint = app.add_subcommand(
      "lint", "Check translation files against their containers: codes, fit, line lengths, characters, consistency");
  lint->add_option("CONTAINER", args.containers, "A container, or a folder of them (searched recursively)")->required();
  lint->add_option("TRANSLATIONS", args.translations,
                   "Its translation files (.po, .jsonl, .csv), or folders of them laid out as export writes them")
      ->required();
  lint->add_option("--name", args.name, "In a folder, take only containers whose name matches GLOB")->type_name("GLOB");
  lint->add_option("-j,--threads", args.threads, "Threads to work on (default: one per core)")->type_name("N");
  lint->add_option("--format", args.format, "text, jsonl, or junit (JUnit XML for CI)")
      ->check(CLI::IsMember({"text", "jsonl", "junit"}));
  lint->add_flag("--strict", args.strict, "Exit with status 1 for warnings too, not only for errors");
  lint->add_flag("--grow", args.grow, "Judge the fit as apply --grow does: a longer translation may be appended");
  // Kept as one word, since the part after the colon is optional: "40" and "40:3" are both taken
  // by the parser.
  lint->add_option("--columns", args.columns, "Each line at most N cells (and at most LINES lines) as the game draws them")
      ->type_name("N[:LINES]");
  lint->add_flag("--count-codes", args.count_codes, "--columns: a control code takes its bytes' cells, not none");
  lint->add_option("--font", args.font, "A TrueType or OpenType font: measures --width, and its coverage is the character list")
      ->type_name("FILE");
  lint->add_option("--size", args.size, "--font's size in pixels to the em")->type_name("PX");
  lint->add_option("--width", args.width, "Each line at most PX pixels wide in --font (and at most LINES lines)")
      ->type_name("PX[:LINES]");
  lint->add_option("--charset", args.charset,
                   "A UTF-8 file of the characters the game can show: any other in a translation is an error")
      ->type_name("FILE");
  lint->add_option("--language", args.language,
                   "The language translated into, for leftover kana and kanji (default: the PO header's Language)")
      ->type_name("LANG");
  return lint;
}

// `request` takes what CLI11 can store directly; the other fields need run_pretranslate to carry
// them over.
struct PretranslateArgs {
  PretranslateRequest request;
  std::string catalogue, output;
  std::vector<std::string> memories;
  // In seconds. run_pretranslate copies it over the request's own value on every run, so this is
  // the default that counts.
  double timeout = 300;
};

CLI::App* add_pretranslate(CLI::App& app, PretranslateArgs& args) {
  CLI::App* pre = app.add_subcommand(
      "pretranslate", "Fill a catalogue's untranslated entries from a program of yours, or earlier catalogues, as fuzzy");
  pre->add_option("CATALOGUE", args.catalogue, "The exported catalogue (.po or .jsonl)")->required();
  pre->add_option("-o,--output", args.output, "The filled catalogue, of the same format; may be CATALOGUE itself")
      ->type_name("FILE")
      ->required();
  // The whole command line is one argument to strkit, so it has to be quoted in the shell;
  // otherwise its further words would be parsed as strkit's own.
  pre->add_option("--command", args.request.command,
                  "The program that translates, and its arguments, run without a shell: blanks separate words, "
                  "'...' or \"...\" hold blanks; JSON Lines {key, text} in, {key, translation} out")
      ->type_name("'PROG ARGS'");
  pre->add_option("--tm", args.memories, "Earlier catalogues whose translations fill entries of the very same text")
      ->type_name("OLD");
  pre->add_flag("--trust-tm", args.request.trust_memory, "Take --tm's matches as translated, not fuzzy");
  pre->add_flag("--grow", args.request.grow, "Accept a translation over its budget, noted in its comment, for apply --grow");
  // PositiveNumber refuses 0 and negative numbers while parsing, for the two options after this
  // one as well.
  pre->add_option("--batch", args.request.batch, "Entries per run of the program (default: 1000)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  pre->add_option("--max-failures", args.request.max_failures,
                  "Stop after N failed runs: a non-zero exit, output that is not answers, or a timeout (default: 3)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  pre->add_option("--timeout", args.timeout, "Stop a run of the program after SECONDS, and what it started (default: 300)")
      ->type_name("SECONDS")
      ->check(CLI::PositiveNumber);
  return pre;
}

// Checks that there is a source of translations, then completes the request and starts the work.
int run_pretranslate(PretranslateArgs& args) {
  // CLI11 sees two options that may each be left out; that at least one is needed has to be tested
  // by hand.
  if (args.request.command.empty() && args.memories.empty()) {
    return usage_error("pretranslate: give --command, --tm, or both");
  }
  args.request.catalogue = to_path(args.catalogue);
  args.request.output = to_path(args.output);
  for (const std::string& m : args.memories) args.request.memories.push_back(to_path(m));
  args.request.timeout = args.timeout;
  return pretranslate_command(args.request);
}

// Declares every subcommand, parses the words once and starts the one command that they name; the
// result is the process's exit status. `args` is a copy of its own because a word may be put in
// front and the order is reversed before parsing.
int run(std::vector<std::string> args) {
  CLI::App app{"strkit: the strings of string-table containers, for people and translators.\n"
               "A container given without a subcommand is dumped, as strdump would."};
  app.name("strkit");
  app.set_version_flag("--version", "strkit " STRDUMP_VERSION_STRING);
  // Exactly one subcommand has to be named, or parsing fails; the chain of tests at the end builds
  // on that.
  app.require_subcommand(1);
  // An option that a subcommand does not know is an error there, and is not tried on the main
  // program's options. It is set before the subcommands are added, since they take it over from
  // their parent when created.
  app.fallthrough(false);

  // The argument structs live in this function's frame, beside `app`, because its options point
  // into them until the commands have run.
  Common dump_args;
  CLI::App* dump = add_dump(app, dump_args);
  ListArgs list_args;
  CLI::App* list = add_list(app, list_args);
  ExportArgs export_args;
  CLI::App* export_ = add_export(app, export_args);
  CheckArgs check_args;
  // The pointer is not kept: check is what remains when no other subcommand was parsed.
  add_check(app, check_args);
  ApplyArgs apply_args;
  CLI::App* apply = add_apply(app, apply_args);
  DiffArgs diff_args;
  CLI::App* diff = add_diff(app, diff_args);
  UpdateArgs update_args;
  CLI::App* update = add_update(app, update_args);
  PseudoArgs pseudo_args;
  CLI::App* pseudo = add_pseudo(app, pseudo_args);
  CharsetArgs charset_args;
  CLI::App* charset = add_charset(app, charset_args);
  LintArgs lint_args;
  CLI::App* lint = add_lint(app, lint_args);
  PretranslateArgs pretranslate_args;
  CLI::App* pretranslate = add_pretranslate(app, pretranslate_args);

  // A path where the subcommand goes means dump: files dropped on the
  // program arrive that way.
  const auto is_subcommand = [&](const std::string& word) {
    // An empty filter makes CLI11 return every declared subcommand; at this point none has been
    // parsed. Taking the names from `app` means that a new subcommand is recognised without a
    // second list.
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == word) return true;
    }
    return false;
  };
  // "a.bin b.bin" becomes "dump a.bin b.bin". A first word with a dash is left alone, so --help
  // and --version reach the main program, but "-j 4 a.bin" gets no dump either. A subcommand's
  // name wins over a file of that name: "list" is the command, "./list" is dumped.
  if (!args.empty() && !args[0].empty() && args[0][0] != '-' && !is_subcommand(args[0])) {
    args.insert(args.begin(), "dump");
  }
  // This overload of CLI11's parse takes its words from the back of the vector, so the first word
  // has to stand last: {"dump", "a.bin"} goes in as {"a.bin", "dump"}.
  std::reverse(args.begin(), args.end());
  try {
    // Requests for help and the version arrive as exceptions too, of classes derived from
    // CLI::ParseError. Their handlers must therefore come first; app.exit prints the text and
    // returns 0. What reaches the last handler is a real mistake.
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

  // Exactly one subcommand was parsed, so the order of these tests does not matter. A new
  // subcommand needs a line here, though: without one it would fall through to check_command with
  // empty arguments.
  if (apply->parsed()) return run_apply(apply_args);
  if (diff->parsed()) return run_diff(diff_args);
  if (update->parsed()) return run_update(update_args);
  if (pseudo->parsed()) return pseudo_command(pseudo_args);
  if (charset->parsed()) return run_charset(charset_args);
  if (lint->parsed()) return lint_command(lint_args);
  if (pretranslate->parsed()) return run_pretranslate(pretranslate_args);
  if (dump->parsed()) return dump_command(dump_args);
  if (list->parsed()) return list_command(list_args);
  if (export_->parsed()) return export_command(export_args);
  return check_command(check_args);
}

#ifdef _WIN32
// GetConsoleMode succeeds only for a console's handle, so a stream redirected to a file or a pipe
// gives false. The handle itself is tested first because a process can have no standard stream at
// all.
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
  // Two slots suffice: the call returns the number of processes even when they do not fit, and
  // only a count of exactly 1 matters. On failure it returns 0, which also means no prompt.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1 && on_console(STD_INPUT_HANDLE) && on_console(STD_OUTPUT_HANDLE) &&
         on_console(STD_ERROR_HANDLE);
}

// Meant for after run, when every message is already on the screen. It goes to standard error, and
// _getch takes a single key without Enter.
void wait_when_alone_on_console() {
  if (!alone_on_console()) return;
  write_err("Press any key to close this window.\n");
  _getch();
}

// UTF-16 to UTF-8 in two calls: the first measures, the second writes. The length -1 means up to
// and including the terminating NUL, which is why one byte is taken off: a single kana measures 3
// + 1 = 4 bytes and gives a string of 3.
std::string utf8_of(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
  // Writes `bytes` bytes, one more than the string's size; the last is a NUL that lands on the
  // string's own terminator. An empty argument measures 1 and a failure 0, and both skip this and
  // return an empty string.
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), bytes, nullptr, nullptr);
  return out;
}
#endif

}  // namespace
}  // namespace strkit

#ifdef _WIN32
// The wide entry point, because the arguments of a plain main come in the system's code page and
// would lose the characters it lacks. From here on they are UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::set_new_handler(strkit::out_of_memory);
  // The same bytes as on every other system, LF line ends included, when
  // redirected; a console gets wide text (run.cpp).
  _setmode(_fileno(stdout), _O_BINARY);
  // Set before run, so that no output is written while a stream still turns LF into CR LF.
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(strkit::utf8_of(argv[i]));
  // The status is kept while the window waits for its key, and returned unchanged afterwards.
  const int status = strkit::run(std::move(args));
  strkit::wait_when_alone_on_console();
  return status;
}
#else
int main(int argc, char** argv) {
  // First of all, so that even building the argument list is covered.
  std::set_new_handler(strkit::out_of_memory);
#ifdef __GLIBC__
  // The commands' threads allocate side by side, each in a heap of its
  // own, and every growth (or trim) of one takes the lock that every page
  // fault of the process waits on. Growing in large steps, and never
  // trimming, keeps them out of each other's way.
  mallopt(M_TOP_PAD, 64 << 20);
  // The values are in bytes: 64 << 20 is 64 MiB added to each growth, 256 << 20 is the 256 MiB of
  // free memory at a heap's top before it is given back. Both are set before run, while there is
  // still only this thread.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  // Leaves out the program's name and passes the other arguments on byte for byte.
  return strkit::run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
