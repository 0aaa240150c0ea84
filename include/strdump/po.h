// PO files: one model of their entries and header, one reader and one
// writer, for tools that edit catalogues as gettext's own tools do. The
// export writes its entries through a fast path of its own, with these
// escapes and this header; apply and update read and write through the
// model, never by editing text.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

STRDUMP_NAMESPACE_BEGIN
namespace po {

struct Entry {
  std::optional<std::string> context;            // msgctxt
  std::string source;                            // msgid
  std::optional<std::string> source_plural;      // msgid_plural
  std::string translation;                       // msgstr, or msgstr[0]
  std::vector<std::string> plural_translations;  // msgstr[1], msgstr[2], ...
  bool fuzzy = false;
  std::vector<std::string> flags;                // the #, flags other than fuzzy
  std::vector<std::string> translator_comments;  // "# ..." lines, without "# "
  std::vector<std::string> extracted_comments;   // "#. ..." lines, without "#. "
  std::vector<std::string> references;           // "#: ..." lines, without "#: "
  std::optional<std::string> previous_context;   // #| msgctxt
  std::optional<std::string> previous_source;    // #| msgid
  std::optional<std::string> previous_source_plural;  // #| msgid_plural
  bool obsolete = false;                         // a #~ entry
  std::size_t line = 0;                          // where the entry starts, from 1
};

// One line of the header: "Name: value". A line without a colon keeps its
// text as the value, with an empty name.
struct HeaderField {
  std::string name;
  std::string value;
};

struct Catalogue {
  // The header entry (empty msgid, no context): its comments and flags.
  // Its msgstr is `fields`, which the writer writes in their order.
  std::optional<Entry> header;
  std::vector<HeaderField> fields;
  std::vector<Entry> entries;  // in file order, obsolete ones included
};

struct ReadResult {
  Catalogue catalogue;
  std::string error;  // not empty when the file is malformed: "line 12: ..."
};

// Reads a PO file as msgfmt does: comments of every kind, strings over
// several lines, the C escapes (octal and \x hex included), plural forms,
// obsolete entries with their previous strings. The file must be UTF-8;
// a header that names another charset is refused.
[[nodiscard]] ReadResult read(std::string_view bytes);
// The same, for readers that want the translations alone: with `comments`
// false, the extracted comments (#.) and references (#:) are passed over,
// which spares most of the reader's allocations on an exported file.
struct ReadOptions {
  bool comments = true;
};
[[nodiscard]] ReadResult read(std::string_view bytes, const ReadOptions& options);
// Where `bytes` stops being UTF-8 (no overlong forms, no surrogates, nothing
// past U+10FFFF), or npos: the check the reader makes on each line.
[[nodiscard]] std::size_t invalid_utf8_at(std::string_view bytes);

[[nodiscard]] std::vector<HeaderField> parse_header(std::string_view msgstr);
[[nodiscard]] std::string header_text(const std::vector<HeaderField>& fields);
// The value of the first field so named (case-insensitive), or nullptr.
[[nodiscard]] const std::string* find_field(const std::vector<HeaderField>& fields, std::string_view name);
// Sets the first field so named, or appends it. The value goes through header_value.
void set_field(std::vector<HeaderField>& fields, std::string_view name, std::string_view value);
// A header value that cannot start another field: every control
// character in the byte notation ("a\nb" -> "a<U+27E6>0A<U+27E7>b").
[[nodiscard]] std::string header_value(std::string_view text);

// `text` as one quoted PO string, with gettext's escapes.
void append_quoted(std::string& out, std::string_view text);
// `prefix` (such as "#~ " for an obsolete entry), `keyword` and its string,
// split after each line feed as gettext writes strings of several lines.
void append_string(std::string& out, std::string_view prefix, std::string_view keyword, std::string_view text);
// One entry as gettext writes it: comments, flags, previous strings, then
// the strings.
void append_entry(std::string& out, const Entry& entry);
// The whole file: the header, then each entry after an empty line.
[[nodiscard]] std::string write(const Catalogue& catalogue);

}  // namespace po
STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
