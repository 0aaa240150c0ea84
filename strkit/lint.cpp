/*
 * Runs the lint command: pairs containers with translation files, checks the pairs on several
 * threads, and reports the findings as text, JSON lines or JUnit XML. lint_command turns its
 * arguments into options, and pair_up makes the jobs, whose order also numbers the slots for their
 * results. The checks across files start once the jobs are done, since they need the entries and
 * digests of them all. Their findings are then sorted in among each file's own, before anything is
 * counted or written.
 */
#include "lint.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "fitting.h"
#include "font.h"
#include "load.h"
#include "opened.h"
#include "pairing.h"
#include "strdump/lint.h"
#include "threads.h"
#include "translations.h"

namespace strkit {
namespace {

namespace fs = std::filesystem;

// One container and one of its translation files.
struct Job {
  Input container;
  fs::path catalogue;
};

// What one job found, kept for the run's checks and the report.
struct Done {
  strdump::LintFile file;  // its container's bytes are not kept
  strdump::LintFileReport report;
  bool read = false;       // false: the container or the catalogue could not be read
};

// A view, not a copy: the bytes must stay alive as long as the text is used.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The first of the two flags in the list decides. No value means that the entry says neither,
// which is kept apart from a plain no.
std::optional<bool> c_format_flag(const std::vector<std::string>& flags) {
  for (const std::string& flag : flags) {
    if (flag == "c-format") return true;
    if (flag == "no-c-format") return false;
  }
  return std::nullopt;
}

// The Language field of a PO header's msgstr.
std::string header_language(std::string_view header) {
  std::size_t at = 0;
  while (at < header.size()) {
    // The last line may lack its line end, and then runs to the end of the header.
    std::size_t end = header.find('\n', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(at, end - at);
    // The colon is part of the comparison, so a Language-Team line does not match. "Language: de"
    // followed by a carriage return gives "de".
    if (line.substr(0, 9) == "Language:") {
      line.remove_prefix(9);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
      return std::string(line);
    }
    at = end + 1;
  }
  return {};
}

// Each container with each of its translation files: a file given with a
// single container; in a folder, the file that export would have written
// there for the container (its place below its own folder plus .po, .pot,
// .jsonl or .csv), for a folder of containers by pair_catalogues. Empty,
// with `error` set, for a request that cannot be; `unmatched` gets each
// container without a file, and each file without a container.
// `containers`: the single container, or for a folder empty, to be
// filled with the containers the folder's search finds.
std::vector<Job> pair_up(const fs::path& container_path, std::vector<Input>& containers,
                         const std::vector<fs::path>& translations, const std::string& name_glob, std::string& error,
                         std::vector<std::string>& unmatched) {
  std::error_code ec;
  const bool container_is_folder = fs::is_directory(container_path, ec);
  // Runs parallel to `containers`: found[k] holds the translation files of containers[k], and must
  // grow whenever that list does.
  std::vector<std::vector<fs::path>> found(containers.size());
  // By the path's own text: each search makes the same paths alike, and
  // paths compare part by part, slowly.
  std::unordered_map<fs::path::string_type, std::size_t> place;
  bool searched = !container_is_folder;
  for (const fs::path& t : translations) {
    const fs::file_status status = fs::status(t, ec);
    if (ec || status.type() == fs::file_type::not_found) {
      error = display(t) + ": no such file or folder";
      return {};
    }
    if (status.type() != fs::file_type::directory) {
      if (container_is_folder) {
        error = display(t) + ": a translation file goes with one container; give a folder of them for a folder";
        return {};
      }
      found[0].push_back(t);
      continue;
    }
    if (!container_is_folder) {
      // A file is taken for each suffix that has one, not just the first. The suffix is added to
      // the whole name: a container at res/app.exe is looked for as res/app.exe.po, not
      // res/app.po.
      for (const std::string_view suffix : catalogue_suffixes()) {
        fs::path candidate = t / containers[0].within;
        candidate += std::string(suffix);
        if (fs::is_regular_file(candidate, ec)) found[0].push_back(candidate);
      }
      continue;
    }
    // Each folder's search leaves out the translation folders inside it.
    const Pairing pairing = pair_catalogues(container_path, t, name_glob, translations);
    if (!pairing.error.empty()) {
      error = pairing.error;
      return {};
    }
    // The first translation folder settles the list of containers and their indexes; later folders
    // only add files to it. The index is taken before the push, so it is that of the container
    // about to be added.
    if (!searched) {
      for (const Paired& p : pairing.files) {
        place.emplace(p.container.path.native(), containers.size());
        containers.push_back(p.container);
      }
      found.resize(containers.size());
      searched = true;
    }
    for (const Paired& p : pairing.files) {
      const auto k = place.find(p.container.path.native());
      if (k == place.end()) continue;
      if (!p.catalogue.empty()) found[k->second].push_back(p.catalogue);
      // Rival files for the same container are linted too, each as a job of its own, after the one
      // the pairing chose.
      for (const fs::path& rival : p.rivals) found[k->second].push_back(rival);
    }
    for (const fs::path& lone : pairing.lone_catalogues) {
      unmatched.push_back(display_portable(lone) + ": no container for it");
    }
  }
  std::vector<Job> jobs;
  for (std::size_t k = 0; k < containers.size(); ++k) {
    // Judged only after the last translation path, since a container missing from one folder may
    // have its file in another.
    if (found[k].empty()) unmatched.push_back(display_portable(containers[k].path) + ": no translation file for it");
    for (const fs::path& catalogue : found[k]) jobs.push_back(Job{containers[k], catalogue});
  }
  return jobs;
}

// Gives FILE:KEY: CLASS (SEVERITY): DETAIL. A finding about the whole file has an empty key, and
// loses the key together with its colon. It appends to the caller's string so that a long report
// is built in one buffer.
void append_finding_line(std::string& line, const strdump::LintFinding& f) {
  line += f.file;
  line += ':';
  if (!f.key.empty()) {
    line += f.key;
    line += ':';
  }
  line += ' ';
  line += strdump::lint_class_name(f.kind);
  line += " (";
  line += strdump::lint_severity_name(f.severity);
  line += "): ";
  line += f.detail;
  line += '\n';
}

std::string finding_line(const strdump::LintFinding& f) {
  std::string line;
  append_finding_line(line, f);
  return line;
}

// A file without entries counts as complete, which also avoids dividing by zero. One decimal,
// rounded: 1 of 3 is 33.3%, and 9999 of 10000 already shows as 100.0%.
std::string percent(std::size_t part, std::size_t whole) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.1f%%", whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return digits;
}

std::string progress_line(std::string_view name, const strdump::LintProgress& p) {
  return std::string(name) + ": " + std::to_string(p.translated) + " translated, " + std::to_string(p.fuzzy) +
         " fuzzy, " + std::to_string(p.untranslated) + " untranslated (" + percent(p.translated, p.total()) +
         " translated)\n";
}

// Without an indent the object stays on one line, as JSON lines need. Malformed UTF-8 in a key or
// detail is replaced; the library's default would throw instead.
std::string json_line(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Text for XML 1.0: markup escaped, and what XML cannot carry at all (C0
// controls, malformed UTF-8) replaced by U+FFFD.
std::string xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      switch (lead) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': case '\n': out += static_cast<char>(lead); break;
        default: if (lead < 0x20 || lead == 0x7F) out += "\xEF\xBF\xBD"; else out += static_cast<char>(lead);
      }
      ++at;
      continue;
    }
    // The length that the lead byte announces, 0 where it can start no character: a continuation
    // byte, 0xC0 and 0xC1, which begin only overlong forms, and 0xF5 upwards, past U+10FFFF.
    const std::size_t n = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    bool ok = n != 0 && at + n <= text.size();
    // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. The bytes C3 A9 give 3, then 3 << 6 | 0x29, which is U+00E9.
    char32_t c = ok ? static_cast<char32_t>(lead & (0x7F >> n)) : 0;
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[at + k]);
      ok = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    // Well-formed bytes can still spell something XML refuses: overlong forms, surrogates, and
    // U+FFFE and U+FFFF.
    ok = ok && !(n == 3 && c < 0x800) && !(n == 4 && (c < 0x10000 || c > 0x10FFFF)) && !(c >= 0xD800 && c < 0xE000) &&
         c != 0xFFFE && c != 0xFFFF;
    if (!ok) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so that good text right after a broken character survives: E2
      // 82 followed by 'a' gives two replacements and then the 'a'.
      ++at;
      continue;
    }
    out.append(text.substr(at, n));
    at += n;
  }
  return out;
}

struct Counts {
  std::size_t errors = 0, warnings = 0, notes = 0;
  void add(const strdump::LintFinding& f) {
    // The conditional picks the counter itself, and the increment applies to it. What is neither
    // error nor warning counts as a note.
    ++(f.severity == strdump::LintSeverity::error ? errors : f.severity == strdump::LintSeverity::warning ? warnings : notes);
  }
};

// Only 1 takes the singular; 0 takes the plural.
std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The JUnit report: a suite per translation file, a case per entry (and
// one for the file itself when a finding concerns it whole); errors, and
// warnings with --strict, are failures; the rest rides in the case's output.
std::string junit(const std::vector<Job>& jobs, const std::vector<Done>& done,
                  const std::vector<strdump::LintFinding>& run_findings, bool strict) {
  // emplace keeps the first job of a name, so when a translation file is listed twice, the run's
  // findings go to its first suite.
  std::map<std::string, std::size_t> job_of;
  for (std::size_t k = 0; k < done.size(); ++k) job_of.emplace(done[k].file.file, k);
  // Findings by key, for each job. The pointers lead into `done` and `run_findings`, so neither
  // may change while the report is built.
  std::vector<std::map<std::string, std::vector<const strdump::LintFinding*>>> by_key(done.size());
  for (std::size_t k = 0; k < done.size(); ++k) {
    for (const strdump::LintFinding& f : done[k].report.findings) by_key[k][f.key].push_back(&f);
  }
  for (const strdump::LintFinding& f : run_findings) {
    if (const auto k = job_of.find(f.file); k != job_of.end()) by_key[k->second][f.key].push_back(&f);
  }
  const auto fails = [&](const strdump::LintFinding& f) {
    return f.severity == strdump::LintSeverity::error || (strict && f.severity == strdump::LintSeverity::warning);
  };
  std::string suites;
  std::size_t all_tests = 0, all_failures = 0;
  for (std::size_t k = 0; k < done.size(); ++k) {
    const std::string name = xml(display_portable(jobs[k].catalogue));
    std::string cases;
    std::size_t tests = 0, failures = 0;
    // Writes one test case with the findings under its key, and adds to the suite's counts.
    // Failures are written at once, while the rest is held back in `others` to follow them in a
    // single output element.
    const auto one_case = [&](const std::string& key) {
      ++tests;
      cases += "    <testcase classname=\"" + name + "\" name=\"" + xml(key.empty() ? "(file)" : key) + "\"";
      const auto found = by_key[k].find(key);
      // No finding under this key: the case is closed at once and passes.
      if (found == by_key[k].end()) {
        cases += "/>\n";
        return;
      }
      cases += ">\n";
      std::string others;
      bool failed = false;
      for (const strdump::LintFinding* f : found->second) {
        if (fails(*f)) {
          failed = true;
          cases += "      <failure type=\"" + std::string(strdump::lint_class_name(f->kind)) + "\" message=\"" +
                   xml(f->detail) + "\">" + xml(finding_line(*f)) + "</failure>\n";
        } else {
          others += finding_line(*f);
        }
      }
      // Counts cases, not findings: an entry with three errors has three failure elements but adds
      // 1 here.
      if (failed) ++failures;
      if (!others.empty()) cases += "      <system-out>" + xml(others) + "</system-out>\n";
      cases += "    </testcase>\n";
    };
    // A job that could not be read still gets a suite, with one case that says so, and does not
    // vanish from the report.
    if (!done[k].read) {
      ++tests;
      ++failures;
      cases += "    <testcase classname=\"" + name + "\" name=\"(file)\">\n      <error message=\"cannot be read\"/>\n    </testcase>\n";
    } else {
      if (by_key[k].count("")) one_case("");
      std::unordered_set<std::string> keys;
      for (const strdump::LintEntry& e : done[k].file.entries) {
        // Entries that share a key share one case, which already carries the findings of them all;
        // a second would repeat them.
        if (keys.insert(e.key).second) one_case(e.key);
      }
    }
    all_tests += tests;
    all_failures += failures;
    suites += "  <testsuite name=\"" + name + "\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
              std::to_string(failures) + "\" errors=\"0\">\n" + cases + "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"strkit lint\" tests=\"" +
         std::to_string(all_tests) + "\" failures=\"" + std::to_string(all_failures) + "\">\n" + suites +
         "</testsuites>\n";
}

}  // namespace

// Returns exit_usage for a request that cannot be carried out, for files that could not be read
// and for output that could not be written; exit_failure when there are errors, or warnings with
// --strict; exit_ok otherwise.
int lint_command(const LintArgs& args) {
  strdump::LintOptions options;
  options.grow = args.grow;
  options.count_codes = args.count_codes;
  options.language = args.language;
  if (!args.columns.empty()) {
    const std::optional<Limit> limit = parse_limit(args.columns);
    if (!limit) return usage_error("--columns: '" + args.columns + "' is not N or N:LINES, each at least 1");
    options.columns = limit->value;
    options.column_lines = limit->lines;
  }
  // These tests come before the font is opened, so that a missing option is named as such and not
  // hidden behind a font error.
  if (!args.width.empty() && args.font.empty()) return usage_error("--width measures with a font: give --font and --size");
  if (args.size != 0 && args.font.empty()) return usage_error("--size is the size of --font: give --font too");
  std::unique_ptr<Font> font;
  std::mutex font_lock;  // the font caches its advances: one caller at a time
  if (!args.font.empty()) {
    if (!args.width.empty() && args.size <= 0) return usage_error("--width needs --size PX, the font's size");
    std::string error;
    // Without --width the font only answers whether it covers a character, which does not depend
    // on the size, so 16 merely satisfies the reader, which refuses sizes of 0 or less.
    font = Font::open(to_path(args.font), args.size > 0 ? args.size : 16, error);
    if (!font) {
      write_err("strkit: " + args.font + ": " + error + "\n");
      return exit_usage;
    }
    if (!args.width.empty()) {
      const std::optional<Limit> limit = parse_limit(args.width);
      if (!limit) return usage_error("--width: '" + args.width + "' is not PX or PX:LINES, each at least 1");
      options.width = static_cast<double>(limit->value);
      options.width_lines = limit->lines;
      // Refers to this call's own font and lock, so the options must not be used after the
      // function returns. The charset check below takes the same lock, as both fill the same
      // cache.
      options.advance = [&](char32_t c) {
        const std::lock_guard<std::mutex> hold(font_lock);
        return font->advance(c);
      };
    }
  }
  std::unordered_set<char32_t> listed_characters;
  const bool have_list = !args.charset.empty();
  if (have_list) {
    const strdump::LoadedContainer loaded = load(to_path(args.charset));
    if (loaded.outcome != strdump::LoadOutcome::loaded) {
      write_err("strkit: " + args.charset + ": " + loaded.reason + "\n");
      return exit_usage;
    }
    // Every character of the file but its line ends; a byte order mark is no character of the list.
    std::u32string characters;
    const std::string_view text = as_text(loaded.bytes());
    for (std::size_t at = 0; at < text.size();) {
      const auto lead = static_cast<unsigned char>(text[at]);
      const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
      // A continuation byte where a character should start, or a character cut off by the end of
      // the file, refuses the whole list.
      if (n == 0 || at + n > text.size()) {
        write_err("strkit: " + args.charset + ": not UTF-8 text\n");
        return exit_usage;
      }
      // A single byte is taken as it is: the mask for n = 1 would be 0x3F, and would turn 'A',
      // 0x41, into 1.
      char32_t c = static_cast<char32_t>(n == 1 ? lead : lead & (0x7F >> n));
      for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
      if (c != '\n' && c != '\r' && c != 0xFEFF) listed_characters.insert(c);
      at += n;
    }
  }
  if (have_list || font) {
    // A character must pass both the list and the font where both are given. The list comes first
    // and needs no lock, since it no longer changes. A list file without characters still counts
    // as a list, and allows none.
    options.charset = [&, have_list](char32_t c) {
      if (have_list && !listed_characters.count(c)) return false;
      if (font) {
        const std::lock_guard<std::mutex> hold(font_lock);
        return font->covers(c);
      }
      return true;
    };
  }

  const fs::path container_path = to_path(args.containers);
  Common common;
  common.paths = {args.containers};
  common.name = args.name;
  common.threads = args.threads;
  std::vector<fs::path> translation_paths;
  for (const std::string& t : args.translations) translation_paths.push_back(to_path(t));
  // A folder's containers are found with its catalogues (pair_catalogues).
  std::error_code ec;
  std::vector<Input> containers;
  // For a folder the list stays empty here, and pair_up fills it.
  if (!fs::is_directory(container_path, ec)) containers = inputs_of(common, translation_paths);
  std::string error;
  std::vector<std::string> unmatched;
  const std::vector<Job> jobs = pair_up(container_path, containers, translation_paths, args.name, error, unmatched);
  // Before the test for no containers: a refused request can leave the list empty too, and its own
  // message says more.
  if (!error.empty()) return usage_error(error);
  if (containers.empty()) {
    no_containers();
    return exit_usage;
  }
  // Only reported: a container or file without a partner does not stop the run or by itself change
  // the exit code.
  for (const std::string& line : unmatched) write_err("strkit: " + line + "\n");
  if (jobs.empty()) {
    write_err("strkit: lint: no translation files found\n");
    return exit_usage;
  }

  // One input per job, so a container with two translation files stands here twice, and is opened
  // for each. The order is that of `jobs`.
  std::vector<Input> inputs;
  inputs.reserve(jobs.size());
  for (const Job& job : jobs) inputs.push_back(job.container);
  // Sized before the threads start, so that each job writes to its own slot without a lock and no
  // slot moves.
  std::vector<Done> done(jobs.size());
  const Tally tally = run_files(
      inputs, args.threads,
      [&](const Input& input) {
        // The job's index comes from where its input lies in the array. This holds only while
        // run_files hands over references to the elements of `inputs` themselves, not to copies.
        const std::size_t k = static_cast<std::size_t>(&input - inputs.data());
        const Job& job = jobs[k];
        Done& d = done[k];
        // Set before the first early return, because jobs are later looked up by this name, those
        // that could not be read included.
        d.file.file = display_portable(job.catalogue);
        Opened opened = open_input(input);
        if (!opened.ok) return std::move(opened.result);
        FileResult result;
        const std::optional<TranslationFormat> format = format_of(display(job.catalogue.filename()));
        if (!format) {
          result.outcome = Outcome::unreadable;
          result.err = "strkit: " + d.file.file + ": not a translation file: its name ends in none of .po, .jsonl, .csv\n";
          return result;
        }
        const strdump::LoadedContainer loaded = load(job.catalogue);
        if (loaded.outcome != strdump::LoadOutcome::loaded) {
          result.outcome = Outcome::unreadable;
          result.err = "strkit: " + d.file.file + ": " + loaded.reason + "\n";
          return result;
        }
        TranslationFile read = read_translations(as_text(loaded.bytes()), *format);
        if (!read.error.empty()) {
          result.outcome = Outcome::unreadable;
          result.err = "strkit: " + d.file.file + ": " + read.error + "\n";
          return result;
        }
        d.file.language = header_language(read.header);
        d.file.entries.reserve(read.entries.size());
        for (TranslationEntry& e : read.entries) {
          // Obsolete entries stop here, so they are neither checked nor counted in the progress.
          if (e.obsolete) continue;
          d.file.entries.push_back(strdump::LintEntry{std::move(e.key), e.record, std::move(e.source),
                                                      std::move(e.translation), e.fuzzy, c_format_flag(e.flags)});
        }
        // Lent to lint_file for this one call: `opened` ends with the lambda, while d.file lives
        // on for the run's checks, so the bytes are let go right after.
        d.file.container = opened.container.bytes();
        d.report = strdump::lint_file(d.file, options);
        d.file.container = {};
        // Set last, so that true means the entries and the report are both in place.
        d.read = true;
        // A damaged container was still linted as far as it goes: its findings stay, and only the
        // outcome differs.
        if (d.report.container_damaged) result.outcome = Outcome::damaged;
        return result;
      },
      [](FileResult& r) { write_err(r.err); });

  // Two parallel lists of the jobs that could be read, so an index here is not a job's index. The
  // files are moved, not copied, and until they are moved back below, `done` must not be asked for
  // their names or entries.
  std::vector<strdump::LintFile> files;
  std::vector<strdump::LintDigest> digests;
  for (Done& d : done) {
    if (!d.read) continue;
    files.push_back(std::move(d.file));
    digests.push_back(std::move(d.report.digest));
  }
  // The run's checks spread over the threads: the characters, and each
  // consistency check cut by its texts' hashes. Each entry has at most one
  // finding of each check, so the per-file sort below puts them in
  // lint_run's order whatever the cuts.
  std::vector<strdump::LintFinding> run_findings;
  {
    // One piece of the run's checks: shard number `shard` out of `shards`. Only the thread that
    // takes the task writes to `found`.
    struct Task {
      strdump::LintRunPart part;
      std::size_t shard, shards;
      std::vector<strdump::LintFinding> found;
    };
    // With --threads 0 the number of processors decides. At least 1 and at most 16: on 32
    // processors that makes 16 workers and 33 tasks, one for the characters and 16 for each
    // consistency check.
    const unsigned workers = std::max(1u, std::min(args.threads != 0 ? args.threads : processors(), 16u));
    const std::size_t shards = workers;
    std::vector<Task> tasks;
    // Not cut up: shard 0 of 1 is the whole check.
    tasks.push_back(Task{strdump::LintRunPart::characters, 0, 1, {}});
    for (const strdump::LintRunPart part :
         {strdump::LintRunPart::source_consistency, strdump::LintRunPart::translation_consistency}) {
      for (std::size_t k = 0; k < shards; ++k) tasks.push_back(Task{part, k, shards, {}});
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      // fetch_add hands each index to one worker alone. `tasks` must keep its size until the join,
      // as the workers hold references into it.
      for (std::size_t k; (k = next.fetch_add(1)) < tasks.size();) {
        Task& t = tasks[k];
        t.found = strdump::lint_run_part(t.part, files, digests, options, t.shard, t.shards);
      }
    };
    Threads helpers;
    // Stops at the first helper that cannot be started. The calling thread works through the same
    // queue below, so the tasks get done even with no helper at all.
    for (unsigned k = 1; k < workers && helpers.start(work); ++k) {
    }
    work();
    // The results may be read only after this, when no helper still writes to them.
    helpers.join();
    // Collected in the order of the tasks and not of their finishing, so the outcome does not
    // depend on timing.
    for (Task& t : tasks) {
      run_findings.insert(run_findings.end(), std::make_move_iterator(t.found.begin()),
                          std::make_move_iterator(t.found.end()));
    }
  }
  {
    // Undoes the move above: the same walk, skipping the same unread jobs, gives each file back to
    // its own slot. It must come before job_of is built, which needs the names.
    std::size_t f = 0;
    for (Done& d : done) {
      if (d.read) d.file = std::move(files[f++]);
    }
  }
  // The run's findings among each file's own, by entry then class, so that
  // all that concerns one entry is read together.
  {
    std::map<std::string, std::size_t> job_of;
    for (std::size_t k = 0; k < done.size(); ++k) job_of.emplace(done[k].file.file, k);
    // Only files that received a finding are sorted again; the others keep the order lint_file
    // gave them.
    std::vector<bool> touched(done.size(), false);
    std::vector<strdump::LintFinding> elsewhere;
    for (strdump::LintFinding& f : run_findings) {
      const auto k = job_of.find(f.file);
      if (k == job_of.end()) {
        // Findings for a name that no job has are kept apart, and the text and JSON reports write
        // them after the files' own.
        elsewhere.push_back(std::move(f));
        continue;
      }
      done[k->second].report.findings.push_back(std::move(f));
      touched[k->second] = true;
    }
    run_findings = std::move(elsewhere);
    for (std::size_t k = 0; k < done.size(); ++k) {
      if (!touched[k]) continue;
      std::stable_sort(done[k].report.findings.begin(), done[k].report.findings.end(),
                       [&](const strdump::LintFinding& a, const strdump::LintFinding& b) {
                         // By entry first, then by class. Findings equal in both keep their order,
                         // since the sort is stable.
                         return a.entry != b.entry ? a.entry < b.entry : a.kind < b.kind;
                       });
    }
  }

  // Counted after the merge, so that a finding counts once: either among its file's own or among
  // those left in run_findings.
  Counts counts;
  strdump::LintProgress total;
  std::string out;
  for (const Done& d : done) {
    for (const strdump::LintFinding& f : d.report.findings) counts.add(f);
    total.translated += d.report.progress.translated;
    total.fuzzy += d.report.progress.fuzzy;
    total.untranslated += d.report.progress.untranslated;
  }
  for (const strdump::LintFinding& f : run_findings) counts.add(f);
  if (args.format == "junit") {
    out = junit(jobs, done, run_findings, args.strict);
  } else if (args.format == "jsonl") {
    // ordered_json writes the fields in the order they are set here, so reordering these lines
    // changes the output.
    const auto finding = [&](const strdump::LintFinding& f) {
      nlohmann::ordered_json j;
      j["type"] = "finding";
      j["file"] = f.file;
      j["key"] = f.key;
      j["class"] = std::string(strdump::lint_class_name(f.kind));
      j["severity"] = std::string(strdump::lint_severity_name(f.severity));
      j["detail"] = f.detail;
      out += json_line(j);
    };
    for (const Done& d : done) {
      for (const strdump::LintFinding& f : d.report.findings) finding(f);
    }
    for (const strdump::LintFinding& f : run_findings) finding(f);
    // A null `file` marks the summary, which has no file name and carries the counts of findings
    // instead.
    const auto progress = [&](const std::string& type, const std::string* file, const strdump::LintProgress& p) {
      nlohmann::ordered_json j;
      j["type"] = type;
      if (file) j["file"] = *file;
      j["translated"] = p.translated;
      j["fuzzy"] = p.fuzzy;
      j["untranslated"] = p.untranslated;
      if (!file) {
        j["errors"] = counts.errors;
        j["warnings"] = counts.warnings;
        j["notes"] = counts.notes;
      }
      out += json_line(j);
    };
    for (const Done& d : done) {
      if (d.read) progress("progress", &d.file.file, d.report.progress);
    }
    progress("summary", nullptr, total);
  } else {
    // An estimate, with 32 bytes a line for the class, severity and punctuation. If it falls
    // short, the string simply grows; it affects speed alone.
    std::size_t size = 0;
    for (const Done& d : done) {
      for (const strdump::LintFinding& f : d.report.findings) size += f.file.size() + f.key.size() + f.detail.size() + 32;
    }
    out.reserve(size);
    for (const Done& d : done) {
      for (const strdump::LintFinding& f : d.report.findings) append_finding_line(out, f);
    }
    for (const strdump::LintFinding& f : run_findings) append_finding_line(out, f);
    std::size_t read = 0;
    for (const Done& d : done) {
      if (!d.read) continue;
      out += progress_line(d.file.file, d.report.progress);
      ++read;
    }
    // With a single file the total would only repeat its line.
    if (read > 1) out += progress_line("total", total);
    out += "lint: " + plural(counts.errors, "error", "errors") + ", " + plural(counts.warnings, "warning", "warnings") +
           ", " + plural(counts.notes, "note", "notes") + "\n";
  }
  // The report goes out in one piece. A failure is remembered for the exit code, and the rest of
  // the command still runs.
  const bool out_failed = !write_out(out);
  if (out_failed) write_err("strkit: standard output: cannot write\n");
  // Goes the way of the messages and not into the report, which thus stays whole for a program
  // that parses it.
  if (jobs.size() > 1) write_err(summary(tally, "linted") + "\n");
  // The run's entries and findings, hundreds of thousands of small blocks,
  // are left for the system to take back when the command ends: freeing
  // them one by one took longer than all the run's checks. Held here, they
  // are reachable, no leak; a later call frees those of the one before.
  // (A raw pointer, as a static's destructor would free them at exit.)
  static std::vector<Done>* left_at_exit = nullptr;
  delete left_at_exit;
  // `done` is empty from here on, so whatever needs the results must come earlier.
  left_at_exit = new std::vector<Done>(std::move(done));
  // Takes precedence over the findings: a run that could not read some file returns exit_usage
  // even when it found errors in others.
  if (tally.unreadable != 0 || out_failed) return exit_usage;
  return counts.errors != 0 || (args.strict && counts.warnings != 0) ? exit_failure : exit_ok;
}

}  // namespace strkit
