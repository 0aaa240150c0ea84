// The entries pretranslate fills, and the checks a draft must pass: the
// program sees each byte-notation run as a numbered token, and what it
// answers must keep them, the line feeds, a strict encoding and the budget.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strkit {

// The byte notation's brackets, and the token's, in UTF-8: ⟦ ⟧ ⟪ ⟫. No code
// page 932 text holds a token's bracket, so a token never meets real text.
constexpr std::string_view run_open = "\xE2\x9F\xA6", run_close = "\xE2\x9F\xA7";
constexpr std::string_view token_open = "\xE2\x9F\xAA", token_close = "\xE2\x9F\xAB";

// Where an entry of an export-shaped PO file lies in it (po_in_place.h).
struct PoSpan {
  std::size_t begin = 0;         // its first line
  std::size_t notes_at = 0;      // after its translator comments, where notes go
  std::size_t flags_begin = 0;   // its "#," line, or where one would go (flags_end equal)
  std::size_t flags_end = 0;
  std::size_t msgstr_begin = 0;  // its msgstr line
  std::size_t end = 0;           // after its last line's line feed
  std::string_view flags;        // the flags but fuzzy, as written ("c-format, x")
};

// A source's runs of byte notation, and the source with each as a token.
struct Tokens {
  std::string text;
  std::vector<std::string> runs;  // token 1 first
};

// One untranslated entry, and what it became.
struct Item {
  PoSpan span;                        // its place in an export-shaped PO file
  std::size_t entry = 0;              // its place among the catalogue's entries (the model's, or lines)
  std::size_t line = 0;               // its first line, its key when it has no context
  std::string key;
  std::string_view source;            // in the catalogue's bytes, or in texts its reader keeps
  std::optional<std::size_t> budget;  // bytes, as the export wrote them
  std::optional<bool> c_format;       // a PO entry's c-format or no-c-format flag
  bool keyed_by_line = false;         // "line:N"
  bool clashes = false;               // its source holds a token's bracket (tokenize)
  bool filled = false;
  bool fuzzy = true;
  std::unique_ptr<Tokens> tokens;     // when its source has runs
  std::string translation;
  std::string_view origin;            // the first note of its comment: where the draft came from
  std::string note;                   // a second one, when the draft needs --grow
};

// The text the program is given: the source itself when it has no runs.
inline std::string_view sent(const Item& item) { return item.tokens ? std::string_view(item.tokens->text) : item.source; }

// "⟪n⟫".
std::string token(std::size_t n);

// Fills the item's tokens; false (and `clashes`) when its source
// holds a token's bracket itself (a hand-made catalogue), which would make
// its tokens ambiguous.
bool tokenize(Item& item);

// An answer's text with its tokens back as the runs they stand for; empty
// `why` when it keeps the entry's tokens and line feeds, holds no control
// character or notation of its own, encodes strictly and fits its budget
// (or, with `grow`, would fit with --grow: `note` says so).
struct Checked {
  std::string text, why, note;
};
Checked check(const Item& item, std::string_view answer, bool grow);

// An earlier catalogue's translation in the tokens of the entry's source:
// each of its runs as the token of an equal run of the source not yet
// taken. Runs that match none stay, and check() refuses them.
std::string in_tokens(const Item& item, std::string_view text);

// The budget an extracted comment gives ("budget: 48 bytes"), if it gives one.
std::optional<std::size_t> comment_budget(std::string_view comment);

// `text` as a JSON string, what is not UTF-8 replaced.
std::string json_quoted(std::string_view text);
// The same, appended to `out`; `utf8` when the text is known to be UTF-8
// (it came from a file read as such).
void append_json_quoted(std::string& out, std::string_view text, bool utf8 = false);

// An answer line of the common shape, an object of string members holding
// "key" and "translation" once each, read without the JSON library; false
// for anything else, which the library then reads (and judges). The key
// and translation are seen in the line, or in the scratch strings when
// they hold escapes.
struct Answer {
  std::string_view key, translation;
  std::string key_scratch, translation_scratch, name_scratch, other_scratch;
};
bool quick_answer(std::string_view line, Answer& answer);

}  // namespace strkit
