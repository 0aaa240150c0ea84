// A quality gate over translations against their containers: what a
// translator's catalogue would break in the game (control codes, printf
// directives, bytes that do not encode or do not fit, lines too long for a
// text box), what deserves a look (characters the game may not have, one
// text translated two ways, Japanese left in a translation), and how far
// each catalogue has come.
//
// The checks of one catalogue (lint_file) are independent of every other's,
// so a caller may run them on many threads; the checks across a run
// (lint_run) look at all of its catalogues together. lint() does both.
// Findings are values, in a fixed order: by file as given, then by entry,
// then by class.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN

enum class LintClass {
  codes,        // control codes or printf directives dropped or added; line feeds changed (a warning)
  fit,          // the translation does not encode, does not fit its record, or its source is not the container's
  cells,        // a line longer than --columns cells, or more lines than allowed
  width,        // a line wider than the text box in a font's pixels, or more lines than allowed
  characters,   // a character that no source text has, or that the character list lacks
  consistency,  // one source translated two ways, or two sources translated one way
  leftover,     // kana or kanji left in a translation into a language that uses neither
};

enum class LintSeverity { note, warning, error };

struct LintFinding {
  std::string file;  // the catalogue's name as the caller gave it
  std::string key;   // "record:12"; empty for a finding about the whole file
  LintClass kind = LintClass::codes;
  LintSeverity severity = LintSeverity::note;
  std::string detail;
  std::size_t entry = 0;  // the entry's place in its file, from 1; 0 for a finding about the whole file
};

// One entry of a catalogue, as a caller read it from its file.
struct LintEntry {
  std::string key;                      // "record:12"
  std::optional<std::uint32_t> record;  // from the key, when it names one
  std::string source;                   // UTF-8 with the byte notation, as the export wrote it
  std::string translation;              // empty: untranslated
  bool fuzzy = false;
  // A PO entry's c-format (true) or no-c-format (false) flag; unset: the
  // source decides, as the export marks it (is_c_format of strdump/export.h).
  std::optional<bool> c_format = std::nullopt;
};

// A catalogue and the container it was exported from.
struct LintFile {
  std::string file;                         // as findings name it
  std::span<const std::uint8_t> container;  // the container's bytes
  std::vector<LintEntry> entries;
  std::string language;                     // the language translated into ("fr"); empty: unknown
};

// A character's advance in pixels, for the width check.
using LintAdvance = std::function<double(char32_t)>;

struct LintOptions {
  bool grow = false;          // fit: a translation longer than its record may be appended (strkit apply --grow)
  std::size_t columns = 0;    // cells: at most this many cells a line; 0: not checked
  std::size_t column_lines = 0;  // cells: at most this many lines; 0: any number
  bool count_codes = false;   // cells: a run of the notation takes its bytes' cells
  LintAdvance advance;        // width: set to check widths
  double width = 0;           // width: at most this many pixels a line
  std::size_t width_lines = 0;   // width: at most this many lines; 0: any number
  // characters: set to make a character it says no to an error (a character
  // list, a font's coverage); unset, a character that no source text of the
  // run has is a note.
  std::function<bool(char32_t)> charset;
  std::string language;       // overrides every file's language when not empty
};

// Entries of one catalogue by state; obsolete entries are not given.
struct LintProgress {
  std::size_t translated = 0;    // with a translation, not fuzzy
  std::size_t fuzzy = 0;         // with a translation, fuzzy
  std::size_t untranslated = 0;  // without one
  [[nodiscard]] std::size_t total() const { return translated + fuzzy + untranslated; }
};

// What the checks across a run need of one catalogue, made by lint_file
// (on the caller's threads) so that little is left for lint_run.
struct LintDigest {
  std::vector<char32_t> source_characters;  // of every source, each once
  // Each entry's translation's characters (controls aside), each once, in
  // text order: entry k's are [starts[k], starts[k + 1]).
  std::vector<char32_t> translation_characters;
  std::vector<std::uint32_t> starts;
  std::vector<std::size_t> source_hashes, translation_hashes;  // by entry
  // The entries that the consistency check compares: translated, not
  // fuzzy, with a source.
  std::vector<std::uint32_t> settled;
};
[[nodiscard]] LintDigest lint_digest(const LintFile& file);

struct LintFileReport {
  std::vector<LintFinding> findings;
  LintProgress progress;
  bool container_damaged = false;  // its walk stopped early; entries past it are not found in it
  LintDigest digest;               // for lint_run
};

// The checks of one catalogue: codes, fit, cells, width, leftovers, and
// characters when `options.charset` is set.
[[nodiscard]] LintFileReport lint_file(const LintFile& file, const LintOptions& options);

// The checks across the catalogues of a run: consistency, and characters
// that no source text of the run has (when `options.charset` is unset).
// The run's findings, ordered by file, then entry, then class.
[[nodiscard]] std::vector<LintFinding> lint_run(std::span<const LintFile> files, const LintOptions& options);
// The same with each file's digest made already (`digests` in the order of `files`).
[[nodiscard]] std::vector<LintFinding> lint_run(std::span<const LintFile> files, std::span<const LintDigest> digests,
                                                const LintOptions& options);
// The same in parts, independent of each other, for a caller that runs
// them on threads of its own: lint_run's findings are those of the
// characters, then of the sources' consistency, then of the translations'.
// A consistency part may be cut further into `shards` (by the texts'
// hashes), each in place order; an entry has at most one finding of each
// part, in one shard of it. The characters are shard 0's alone.
enum class LintRunPart { characters, source_consistency, translation_consistency };
[[nodiscard]] std::vector<LintFinding> lint_run_part(LintRunPart part, std::span<const LintFile> files,
                                                     std::span<const LintDigest> digests, const LintOptions& options,
                                                     std::size_t shard = 0, std::size_t shards = 1);

struct LintReport {
  std::vector<LintFinding> findings;  // each file's, in the order of the files, then the run's
  std::vector<LintProgress> progress; // one per file
  std::size_t damaged_containers = 0;
};

// Both, for a caller with everything in hand.
[[nodiscard]] LintReport lint(std::span<const LintFile> files, const LintOptions& options);

[[nodiscard]] std::string_view lint_class_name(LintClass kind);        // "codes", "fit", ...
[[nodiscard]] std::string_view lint_severity_name(LintSeverity severity);  // "note", "warning", "error"

// True when `language` ("ja", "zh_TW", "ko") is written with kana or kanji;
// false for every other, and for an empty one.
[[nodiscard]] bool language_uses_kanji_or_kana(std::string_view language);

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
