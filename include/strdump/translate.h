// Translations back into a container, and the differences between two
// versions of a container.
//
// apply_translations never changes a byte the translator did not change:
// in fit mode a translation is written over its record's own string and only
// that string's bytes and the record's length field change; in grow mode a
// translation that cannot be written in place is appended at the end of the
// file, followed by a NUL that its length does not count, and only the
// record's offset and length change. No write touches a byte that another
// record reads (its string, or its length and offset fields, wherever they
// lie), the header or the group table, nor a record's own fields with its
// string: fit mode refuses such a translation, grow mode moves it where
// that makes the write safe and refuses it where it does not. Every refusal
// of a run is reported, and when there is one the container is not written.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN

// One translated record: `text` is UTF-8 with the byte notation of
// strdump/text.h. When `source` is set, it must still be the record's text
// as the export wrote it (the byte notation of its bytes).
struct Translation {
  std::uint32_t record = 0;  // its place in the record table, as in the key "record:12"
  std::string text;          // empty: no translation, the record keeps its bytes
  std::optional<std::string> source;
  // Whether the text is C format, whose printf directives must stay: a PO
  // entry's c-format or no-c-format flag. Unset: when the source is C format
  // text as the export marks it (is_c_format of strdump/export.h).
  std::optional<bool> c_format = std::nullopt;
};

struct ApplyOptions {
  bool grow = false;      // append what does not fit in place at the end of the file
  std::uint8_t pad = 0;   // fills the rest of a string's old bytes in fit mode
  // A translation that drops or adds a run of byte notation of its source
  // (a control code), or in C format text changes its printf directives
  // ("%d", "%5.2f", "%%"), is refused unless this is set.
  bool allow_code_changes = false;
};

struct Refusal {
  std::uint32_t record = 0;
  std::string message;  // "record:12 at 0x000003F0: needs 34 bytes, has 29"
};

// A translation applied that deserves a look: a different number of line
// feeds than its source.
struct Warning {
  std::uint32_t record = 0;
  std::string message;  // "record:12 at 0x000003F0: 2 line feeds, its source has 1"
};

struct Change {
  std::uint32_t record = 0;
  std::uint32_t old_offset = 0, new_offset = 0;
  std::int32_t old_length = 0, new_length = 0;
  bool moved = false;  // appended at the end, else written in place
};

struct Applied {
  bool ok = false;
  std::vector<std::uint8_t> bytes;  // the new container, when ok
  std::vector<Change> changes;      // in record order
  std::vector<Refusal> refusals;    // in record order; empty when ok
  std::vector<Warning> warnings;    // in record order
  std::uint64_t grown_by = 0;       // bytes appended, each moved string's NUL too
};

[[nodiscard]] Applied apply_translations(std::span<const std::uint8_t> container,
                                         std::span<const Translation> translations, const ApplyOptions& options);

// The listed records of two versions of a container, compared.
enum class DiffKind { edited, added, removed, moved };

struct DiffEntry {
  DiffKind kind;
  // The record in each version; the side that a kind lacks (old for added,
  // new for removed) is empty.
  std::optional<std::uint32_t> old_record, new_record;
  std::uint32_t old_offset = 0, new_offset = 0;
  std::string old_raw, new_raw;
};

// Records are matched in walk order by their bytes, as a line diff matches
// lines. A match at another offset, and the same bytes found at another
// place in the walk, are moved; in what is left between two matches a record
// of the same place in the record table, or the one record left on each
// side, is edited; the rest is removed or added. Unchanged records are not
// listed. `old_damaged`/`new_damaged` tell whether a version is damaged.
struct Diff {
  std::vector<DiffEntry> entries;
  bool old_damaged = false, new_damaged = false;
};
[[nodiscard]] Diff diff_containers(std::span<const std::uint8_t> old_container,
                                   std::span<const std::uint8_t> new_container);

[[nodiscard]] std::string_view diff_kind_name(DiffKind kind);

// What a translation must keep of its source: the control codes (the runs
// of the byte notation) and, in C format text, the printf directives. An
// engine reads these, and a game breaks or crashes when one goes missing
// or a new one appears. apply_translations refuses such a translation
// unless ApplyOptions::allow_code_changes; tools that check translations
// before they are applied use the same rule.

// The runs of byte notation in `text` ("⟦01⟧"), as written, in text order.
[[nodiscard]] std::vector<std::string_view> notation_runs(std::string_view text);

// The printf directives of `text` as written ("%5.2f", "%%", "%1$s"), in
// text order. A '%' that starts no well-formed directive counts as one of
// what it does start ("%", "% "), as printf reads it too.
[[nodiscard]] std::vector<std::string_view> printf_directives(std::string_view text);

struct CodeCheck {
  std::string refusal;  // the runs and directives dropped and added; empty when none
  std::string warning;  // a different number of line feeds; empty when the same
};

// A translation's bytes checked against its source's, both compared in
// their byte notation (its canonical form, however the translator wrote
// it). Runs always count; directives only when `c_format` says so, and,
// without a word from the catalogue, when the source is C format text as
// the export marks it (is_c_format). Each list compares as a multiset.
[[nodiscard]] CodeCheck check_codes(std::span<const std::uint8_t> source, std::string_view translation,
                                    std::optional<bool> c_format);


STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
