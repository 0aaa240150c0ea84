#include "pretranslate.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "files.h"
#include "load.h"
#include "child_process.h"
#include "run.h"
#include "strdump/export.h"
#include "strdump/po.h"
#include "strdump/text.h"
#include "strdump/translate.h"
#include "translations.h"

namespace strkit {
namespace {

namespace fs = std::filesystem;
namespace po = strdump::po;

// The byte notation's brackets, and the token's, in UTF-8: ⟦ ⟧ ⟪ ⟫. No code
// page 932 text holds a token's bracket, so a token never meets real text.
constexpr std::string_view run_open = "\xE2\x9F\xA6", run_close = "\xE2\x9F\xA7";
constexpr std::string_view token_open = "\xE2\x9F\xAA", token_close = "\xE2\x9F\xAB";

std::string token(std::size_t n) { return std::string(token_open) + std::to_string(n) + std::string(token_close); }

std::string json_quoted(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `text` as json_quoted gives it, appended to `out` without a JSON value in
// between: the JSON library's escapes for UTF-8 text, the library itself for
// anything else (it replaces what is not UTF-8).
void append_json_quoted(std::string& out, std::string_view text) {
  if (po::invalid_utf8_at(text) != std::string_view::npos) {
    out += json_quoted(text);
    return;
  }
  constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t at = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if (b >= 0x20 && b != '"' && b != '\\') continue;
    out.append(text.substr(at, k - at));
    at = k + 1;
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[b >> 4];
        out += hex[b & 15];
    }
  }
  out.append(text.substr(at));
  out += '"';
}

// A JSON string that starts at `at` (its opening quote), unescaped into
// `out`; `at` is left after it. False for what the quick reader leaves to
// the JSON library: \u escapes, control characters, text not UTF-8, or no
// string there.
bool quick_json_string(std::string_view line, std::size_t& at, std::string& out) {
  if (at >= line.size() || line[at] != '"') return false;
  std::size_t k = at + 1, from = k;
  out.clear();
  for (;; ++k) {
    if (k >= line.size()) return false;
    const auto b = static_cast<unsigned char>(line[k]);
    if (b == '"') break;
    if (b < 0x20) return false;
    if (b != '\\') continue;
    out.append(line.substr(from, k - from));
    if (++k >= line.size()) return false;
    switch (line[k]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: return false;
    }
    from = k + 1;
  }
  out.append(line.substr(from, k - from));
  at = k + 1;
  return po::invalid_utf8_at(out) == std::string_view::npos;
}

// An answer line of the common shape, an object of string members holding
// "key" and "translation" once each, read without the JSON library; false
// for anything else, which the library then reads (and judges) as before.
bool quick_answer(std::string_view line, std::string& key, std::string& translation, std::string& scratch) {
  const auto blank = [&](std::size_t& at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r' || line[at] == '\n')) ++at;
  };
  std::size_t at = 0;
  blank(at);
  if (at >= line.size() || line[at++] != '{') return false;
  bool has_key = false, has_translation = false;
  for (;;) {
    blank(at);
    if (!quick_json_string(line, at, scratch)) return false;
    blank(at);
    if (at >= line.size() || line[at++] != ':') return false;
    blank(at);
    if (scratch == "key") {
      if (has_key || !quick_json_string(line, at, key)) return false;
      has_key = true;
    } else if (scratch == "translation") {
      if (has_translation || !quick_json_string(line, at, translation)) return false;
      has_translation = true;
    } else {
      std::string other;
      if (!quick_json_string(line, at, other)) return false;
    }
    blank(at);
    if (at >= line.size()) return false;
    const char c = line[at++];
    if (c == '}') break;
    if (c != ',') return false;
  }
  blank(at);
  return at == line.size() && has_key && has_translation;
}

void error_line(std::string_view who, std::string_view reason) {
  write_err("strkit: " + std::string(who) + ": " + std::string(reason) + "\n");
}

// One untranslated entry, and what it became.
struct Item {
  std::size_t entry = 0;               // its place among the catalogue's entries
  std::string key, source;
  std::optional<std::size_t> budget;   // bytes, as the export wrote them
  std::optional<bool> c_format;        // a PO entry's c-format or no-c-format flag
  std::string tokens;                  // the source with each run as a token, when it has runs
  std::vector<std::string> runs;       // the runs, token 1 first
  bool filled = false;
  bool fuzzy = true;
  std::string translation;
  std::vector<std::string> notes;      // for the entry's comment
};

// The text the program is given: the source itself when it has no runs.
std::string_view sent(const Item& item) { return item.runs.empty() ? std::string_view(item.source) : item.tokens; }

// The source as the program sees it; false when it holds a token's bracket
// itself (a hand-made catalogue), which would make its tokens ambiguous.
bool tokenize(Item& item) {
  const std::string_view s = item.source;
  if (s.find(token_open) != std::string_view::npos || s.find(token_close) != std::string_view::npos) return false;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t open = s.find(run_open, at);
    const std::size_t close = open == std::string_view::npos ? open : s.find(run_close, open);
    if (close == std::string_view::npos) {
      // No run at all: the source is sent as it is, not copied.
      if (!item.runs.empty()) item.tokens.append(s.substr(at));
      break;
    }
    item.tokens.append(s.substr(at, open - at));
    item.runs.emplace_back(s.substr(open, close + run_close.size() - open));
    item.tokens += token(item.runs.size());
    at = close + run_close.size();
  }
  return true;
}

// The printf directives of `text` as apply finds them, sorted: a C format
// text's translation must keep them as a multiset.
std::vector<std::string_view> printf_directives(std::string_view text) {
  std::vector<std::string_view> out = strdump::printf_directives(text);
  std::sort(out.begin(), out.end());
  return out;
}

// An answer's text with its tokens back as the runs they stand for; empty
// `why` when it keeps the entry's tokens and line feeds, holds no control
// character or notation of its own, encodes strictly and fits its budget.
struct Checked {
  std::string text, why, note;
};

Checked check(const Item& item, std::string_view answer, bool grow) {
  Checked c;
  if (answer.empty()) return c.why = "an empty translation", c;
  if (answer.find(run_open) != std::string_view::npos || answer.find(run_close) != std::string_view::npos) {
    return c.why = "it holds byte notation (" + std::string(run_open) + "..." + std::string(run_close) +
                   ") of its own; a code may only come from a token",
           c;
  }
  std::vector<std::size_t> seen(item.runs.size() + 1, 0);
  std::string unknown;
  std::size_t at = 0;
  while (at < answer.size()) {
    const std::size_t open = answer.find(token_open, at);
    const std::size_t stray = answer.find(token_close, at);
    if (stray < open) return c.why = "a " + std::string(token_close) + " without its token", c;
    if (open == std::string_view::npos) {
      c.text.append(answer.substr(at));
      break;
    }
    c.text.append(answer.substr(at, open - at));
    const std::size_t digits = open + token_open.size();
    const std::size_t close = answer.find(token_close, digits);
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(answer.data() + digits, answer.data() + std::min(close, answer.size()), n);
    if (close == std::string_view::npos || ec != std::errc() || end != answer.data() + close) {
      return c.why = "a " + std::string(token_open) + " that starts no token", c;
    }
    if (n == 0 || n > item.runs.size()) {
      unknown += (unknown.empty() ? "" : ", ") + token(n);
    } else {
      ++seen[n];
      c.text += item.runs[n - 1];
    }
    at = close + token_close.size();
  }
  std::string dropped, doubled;
  for (std::size_t n = 1; n < seen.size(); ++n) {
    if (seen[n] == 0) dropped += (dropped.empty() ? "" : ", ") + token(n);
    if (seen[n] > 1) doubled += (doubled.empty() ? "" : ", ") + token(n);
  }
  std::string codes;
  if (!dropped.empty()) codes += "drops " + dropped;
  if (!doubled.empty()) codes += (codes.empty() ? "" : "; ") + ("repeats " + doubled);
  if (!unknown.empty()) codes += (codes.empty() ? "" : "; ") + ("adds " + unknown);
  if (!codes.empty()) return c.why = "its codes differ: it " + codes, c;
  const auto lf = [](std::string_view t) { return std::count(t.begin(), t.end(), '\n'); };
  if (lf(answer) != lf(sent(item))) {
    return c.why = std::to_string(lf(answer)) + " line feeds, its text has " + std::to_string(lf(sent(item))), c;
  }
  for (const char ch : answer) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) {
      return c.why = "it holds the control character " + json_quoted(std::string(1, ch)) + ", which its text has not", c;
    }
  }
  const strdump::Encoded encoded = strdump::from_notation(c.text);
  if (!encoded.ok) return c.why = "column " + std::to_string(encoded.column) + ": " + encoded.reason, c;
  if (item.c_format.value_or(strdump::is_c_format(item.source))) {
    const std::string canonical = strdump::to_notation(
        {reinterpret_cast<const std::uint8_t*>(encoded.bytes.data()), encoded.bytes.size()});
    if (printf_directives(item.source) != printf_directives(canonical)) {
      std::string was, now;
      for (const std::string_view d : printf_directives(item.source)) was += (was.empty() ? "" : " ") + std::string(d);
      for (const std::string_view d : printf_directives(canonical)) now += (now.empty() ? "" : " ") + std::string(d);
      return c.why = "its format directives (" + (now.empty() ? std::string("none") : now) + ") are not its text's (" +
                     was + ")",
             c;
    }
  }
  if (item.budget && encoded.bytes.size() > *item.budget) {
    const std::string sizes =
        "needs " + std::to_string(encoded.bytes.size()) + " bytes, its budget is " + std::to_string(*item.budget);
    if (!grow) return c.why = sizes + " (--grow lets it through, for apply --grow)", c;
    c.note = sizes + ": apply it with --grow";
  }
  return c;
}

// The TM's text in the tokens of the entry's source: each of its runs as the
// token of an equal run of the source not yet taken. Runs that match none
// stay, and check() refuses them.
std::string in_tokens(const Item& item, std::string_view text) {
  std::vector<bool> taken(item.runs.size(), false);
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(run_open, at);
    const std::size_t close = open == std::string_view::npos ? open : text.find(run_close, open);
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const std::string_view run = text.substr(open, close + run_close.size() - open);
    std::size_t k = 0;
    while (k < item.runs.size() && (taken[k] || item.runs[k] != run)) ++k;
    if (k < item.runs.size()) {
      taken[k] = true;
      out += token(k + 1);
    } else {
      out.append(run);
    }
    at = close + run_close.size();
  }
  return out;
}

// --- The catalogue, in its format -------------------------------------

// The budget an extracted comment gives ("budget: 48 bytes"), if it gives one.
std::optional<std::size_t> comment_budget(std::string_view comment) {
  constexpr std::string_view prefix = "budget: ";
  if (comment.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::size_t n = 0;
  const char* first = comment.data() + prefix.size();
  const char* last = comment.data() + comment.size();
  const auto [end, ec] = std::from_chars(first, last, n);
  if (ec == std::errc() && end != first && std::string_view(end, static_cast<std::size_t>(last - end)) == " bytes") {
    return n;
  }
  return std::nullopt;
}

// --- Export-shaped PO, read and written in place -----------------------
//
// The export writes PO exactly as the PO writer would write the model it
// reads back, so such a file need not go through the model: its entries are
// found as spans of the file, untouched ones are copied as they are and only
// filled ones are written anew. Only a file that the model would give back
// byte for byte takes this path (each entry is checked against what the
// writer makes of it); anything else (other layouts, escapes or spacing,
// obsolete or plural entries, previous strings, a byte order mark) goes
// through the model.

struct PoSpan {
  std::size_t begin = 0;        // its first line
  std::size_t notes_at = 0;     // after its translator comments, where notes go
  std::size_t flags_begin = 0;  // its "#," line, or where one would go (flags_end equal)
  std::size_t flags_end = 0;
  std::size_t msgstr_begin = 0; // its msgstr line
  std::size_t end = 0;          // after its last line's line feed
  std::string_view flags;       // the flags but fuzzy, as written ("c-format, x")
};

struct InPlacePo {
  std::string_view bytes;
  std::vector<PoSpan> entries;  // the header not among them
};

// A quoted string that fills the line, with no escapes but those the writer
// writes, appended unquoted to `out`.
bool plain_unquote(std::string_view quoted, std::string& out) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  quoted = quoted.substr(1, quoted.size() - 2);
  std::size_t at = 0;
  while (at < quoted.size()) {
    std::size_t next = at;
    while (next < quoted.size() && quoted[next] != '\\' && quoted[next] != '"') ++next;
    out.append(quoted.substr(at, next - at));
    if (next == quoted.size()) break;
    if (quoted[next] == '"' || next + 1 == quoted.size()) return false;
    switch (quoted[next + 1]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      default: return false;
    }
    at = next + 2;
  }
  return true;
}

// Reads the string of `keyword` that starts the line at `at` (with its
// continuation lines), as the writer would have written it; `at` is left at
// the line after it. False when it is not in the writer's shape.
bool written_string(std::string_view bytes, std::size_t& at, std::size_t& line, std::string_view keyword,
                    std::string& text, std::string& scratch) {
  const std::size_t begin = at;
  std::size_t lf = bytes.find('\n', at);
  if (lf == std::string_view::npos) return false;
  std::string_view first = bytes.substr(at, lf - at);
  if (first.size() <= keyword.size() || first.substr(0, keyword.size()) != keyword || first[keyword.size()] != ' ') {
    return false;
  }
  text.clear();
  if (!plain_unquote(first.substr(keyword.size() + 1), text)) return false;
  at = lf + 1;
  ++line;
  while (at < bytes.size() && bytes[at] == '"') {
    lf = bytes.find('\n', at);
    if (lf == std::string_view::npos || !plain_unquote(bytes.substr(at, lf - at), text)) return false;
    at = lf + 1;
    ++line;
  }
  scratch.clear();
  po::append_string(scratch, "", keyword, text);
  return scratch == bytes.substr(begin, at - begin);
}

// A comment line as the writer writes it: the mark alone, or the mark, one
// space and a text with no blank at either end.
bool written_comment(std::string_view line, std::size_t mark) {
  if (line.size() == mark) return true;
  if (line.size() < mark + 2 || line[mark] != ' ') return false;
  const char first = line[mark + 1], last = line.back();
  return first != ' ' && first != '\t' && last != ' ' && last != '\t' && last != '\r';
}

// The untranslated entries of an export-shaped file, or nullopt when the
// file is not in that shape (the model then reads it).
std::optional<InPlacePo> read_in_place(std::string_view bytes, std::vector<Item>& items) {
  InPlacePo po_file;
  po_file.bytes = bytes;
  if (bytes.empty() || bytes.back() != '\n' || bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (po::invalid_utf8_at(bytes) != std::string_view::npos) return std::nullopt;
  std::string context, source, translation, scratch;
  // An exported entry takes some 250 bytes; growing by doubling costs more.
  po_file.entries.reserve(bytes.size() / 256);
  items.reserve(bytes.size() / 256);
  std::size_t at = 0, line = 1;
  bool first = true;
  while (at < bytes.size()) {
    if (!first) {
      // One empty line between entries, none after the last.
      if (bytes[at] != '\n' || at + 1 == bytes.size()) return std::nullopt;
      ++at;
      ++line;
    }
    PoSpan span;
    span.begin = at;
    const std::size_t first_line = line;
    std::optional<std::size_t> budget;
    std::optional<bool> c_format;
    bool flagged = false;
    int rank = 0;  // comments in the writer's order: translator, extracted, references, flags
    span.notes_at = at;
    span.flags_begin = span.flags_end = std::string_view::npos;
    while (at < bytes.size() && bytes[at] == '#') {
      const std::size_t lf = bytes.find('\n', at);
      const std::string_view text = bytes.substr(at, lf - at);
      const char kind = text.size() > 1 ? text[1] : ' ';
      const int this_rank = kind == '.' ? 1 : kind == ':' ? 2 : kind == ',' ? 3 : kind == ' ' ? 0 : -1;
      if (this_rank < rank || (this_rank == 3 && flagged) || !written_comment(text, this_rank == 0 ? 1 : 2)) {
        return std::nullopt;
      }
      rank = this_rank;
      if (rank == 0) span.notes_at = lf + 1;
      if (rank == 1 && !budget && text.size() > 3) budget = comment_budget(text.substr(3));
      if (rank == 3) {
        flagged = true;
        span.flags_begin = at;
        span.flags_end = lf + 1;
        std::string_view flags = text.substr(std::min<std::size_t>(3, text.size()));
        // "#," alone the writer never writes: it holds no flag.
        if (flags.empty()) return std::nullopt;
        if (flags.substr(0, 5) == "fuzzy" && (flags.size() == 5 || flags.substr(5, 2) == ", ")) {
          flags.remove_prefix(std::min<std::size_t>(7, flags.size()));
        }
        span.flags = flags;
        // Each flag as the writer joins them: ", " between, no blank at
        // either end, and no other fuzzy.
        std::string_view rest = flags;
        while (!rest.empty()) {
          const std::size_t comma = rest.find(',');
          const std::string_view flag = rest.substr(0, comma);
          if (flag.empty() || flag == "fuzzy" || flag.front() == ' ' || flag.front() == '\t' || flag.back() == ' ' ||
              flag.back() == '\t') {
            return std::nullopt;
          }
          if (flag == "c-format") c_format = true;
          if (flag == "no-c-format") c_format = false;
          if (comma == std::string_view::npos) break;
          if (rest.substr(comma, 2) != ", " || comma + 2 == rest.size()) return std::nullopt;
          rest.remove_prefix(comma + 2);
        }
      }
      at = lf + 1;
      ++line;
    }
    if (rank < 1) span.notes_at = at;
    if (!flagged) span.flags_begin = span.flags_end = at;
    const bool has_context = bytes.substr(at, 8) == "msgctxt ";
    if (has_context && !written_string(bytes, at, line, "msgctxt", context, scratch)) return std::nullopt;
    if (!written_string(bytes, at, line, "msgid", source, scratch)) return std::nullopt;
    span.msgstr_begin = at;
    if (!written_string(bytes, at, line, "msgstr", translation, scratch)) return std::nullopt;
    span.end = at;
    if (first) {
      first = false;
      // The header: small and of many forms, so the model checks it (and
      // its charset) whole.
      if (has_context || !source.empty()) return std::nullopt;
      const po::ReadResult header = po::read(bytes.substr(0, at));
      if (!header.error.empty() || po::write(header.catalogue) != bytes.substr(0, at)) return std::nullopt;
      continue;
    }
    const std::size_t index = po_file.entries.size();
    po_file.entries.push_back(span);
    if (!translation.empty() || source.empty()) continue;
    Item item;
    item.entry = index;
    item.key = has_context ? context : "line:" + std::to_string(first_line);
    item.source = source;
    item.budget = budget;
    item.c_format = c_format;
    items.push_back(std::move(item));
  }
  if (first) return std::nullopt;
  // A key given twice is filled once, at its first entry.
  std::unordered_set<std::string_view> keys(items.size() * 2);
  std::vector<bool> again(items.size(), false);
  bool any_again = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (!keys.insert(items[k].key).second) again[k] = any_again = true;
  }
  if (any_again) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (again[k]) continue;
      if (kept != k) items[kept] = std::move(items[k]);
      ++kept;
    }
    items.resize(kept);
  }
  return po_file;
}

// Writes the file with its filled entries written anew and the rest copied,
// in blocks that a thread of the output's own stores while the next is made;
// empty, or why it failed.
std::string write_in_place(const fs::path& output, const InPlacePo& po_file, const std::vector<Item>& items) {
  constexpr std::size_t block_size = std::size_t{1} << 20;
  const std::string_view bytes = po_file.bytes;
  OutputFile out;
  if (std::string failure = out.open(output); !failure.empty()) return failure;
  strdump::Buffer block;
  block.reserve_more(2 * block_size);
  std::string piece;
  const auto put = [&](std::string_view text) {
    // Long untouched runs go in a block's worth at a time.
    while (!text.empty()) {
      const std::size_t n = std::min(text.size(), 2 * block_size - block.size());
      block.append(text.substr(0, n));
      text.remove_prefix(n);
      if (block.size() >= block_size) {
        out.write_behind(block);
        block.reserve_more(2 * block_size);
      }
    }
  };
  std::size_t at = 0;
  for (const Item& item : items) {
    if (!item.filled) continue;
    const PoSpan& span = po_file.entries[item.entry];
    put(bytes.substr(at, span.notes_at - at));
    piece.clear();
    for (const std::string& note : item.notes) {
      piece += '#';
      if (!note.empty()) {
        piece += ' ';
        piece += note;
      }
      piece += '\n';
    }
    put(piece);
    put(bytes.substr(span.notes_at, span.flags_begin - span.notes_at));
    piece.clear();
    if (item.fuzzy || !span.flags.empty()) {
      piece += "#,";
      if (item.fuzzy) piece += " fuzzy";
      if (!span.flags.empty()) {
        piece += item.fuzzy ? ", " : " ";
        piece += span.flags;
      }
      piece += '\n';
    }
    put(piece);
    put(bytes.substr(span.flags_end, span.msgstr_begin - span.flags_end));
    piece.clear();
    po::append_string(piece, "", "msgstr", item.translation);
    put(piece);
    at = span.end;
  }
  put(bytes.substr(at));
  out.write_behind(block);
  return out.commit();
}

struct JsonLine {
  std::string text;     // as read, without its line end
  std::string ending;   // "\n", "\r\n" or nothing
  std::optional<nlohmann::ordered_json> object;
};

struct Catalogue {
  TranslationFormat format = TranslationFormat::po;
  strdump::LoadedContainer file;       // its bytes, which in_place refers to
  std::optional<InPlacePo> in_place;   // an export-shaped PO file, with its untranslated entries
  std::vector<Item> in_place_items;
  po::Catalogue po;                    // any other PO file
  std::vector<JsonLine> lines;
};


std::optional<std::size_t> po_budget(const po::Entry& e) {
  for (const std::string& comment : e.extracted_comments) {
    if (const auto n = comment_budget(comment)) return n;
  }
  return std::nullopt;
}

// The entries to fill: untranslated, not obsolete, not plural, with a key
// of their own.
std::vector<Item> untranslated(Catalogue& cat) {
  if (cat.in_place) return std::move(cat.in_place_items);
  std::vector<Item> items;
  std::unordered_map<std::string, bool> keys;
  const auto add = [&](Item item) {
    if (!keys.emplace(item.key, true).second) return;
    items.push_back(std::move(item));
  };
  if (cat.format == TranslationFormat::po) {
    for (std::size_t k = 0; k < cat.po.entries.size(); ++k) {
      const po::Entry& e = cat.po.entries[k];
      if (e.obsolete || e.source_plural || !e.translation.empty() || e.source.empty()) continue;
      Item item;
      item.entry = k;
      item.key = e.context ? *e.context : "line:" + std::to_string(e.line);
      item.source = e.source;
      item.budget = po_budget(e);
      for (const std::string& flag : e.flags) {
        if (flag == "c-format") item.c_format = true;
        if (flag == "no-c-format") item.c_format = false;
      }
      add(std::move(item));
    }
    return items;
  }
  for (std::size_t k = 0; k < cat.lines.size(); ++k) {
    if (!cat.lines[k].object) continue;
    const nlohmann::ordered_json& o = *cat.lines[k].object;
    const auto record = o.find("record"), text = o.find("text"), translation = o.find("translation");
    if (record == o.end() || !record->is_number_unsigned() || text == o.end() || !text->is_string()) continue;
    if (translation != o.end() && (!translation->is_string() || !translation->get_ref<const std::string&>().empty())) {
      continue;
    }
    Item item;
    item.entry = k;
    item.key = "record:" + std::to_string(record->get<std::uint64_t>());
    item.source = text->get<std::string>();
    if (item.source.empty()) continue;
    if (const auto length = o.find("length"); length != o.end() && length->is_number_unsigned()) {
      item.budget = length->get<std::size_t>();
    }
    add(std::move(item));
  }
  return items;
}

std::optional<Catalogue> read_catalogue(const fs::path& path, std::string& error) {
  const std::optional<TranslationFormat> format = format_of(display(path.filename()));
  if (!format) return error = "not a translation file: its name ends in none of .po, .pot, .jsonl", std::nullopt;
  if (*format == TranslationFormat::csv) {
    error = "a CSV file has no place to mark an entry fuzzy, so apply would write an unreviewed draft: "
            "export the container as PO or JSON Lines for pretranslate";
    return std::nullopt;
  }
  Catalogue cat;
  cat.file = load(path);
  const strdump::LoadedContainer& loaded = cat.file;
  if (loaded.outcome != strdump::LoadOutcome::loaded) return error = loaded.reason, std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(loaded.bytes().data()), loaded.bytes().size());
  cat.format = *format;
  if (cat.format == TranslationFormat::po) {
    cat.in_place = read_in_place(bytes, cat.in_place_items);
    if (cat.in_place) return cat;
    cat.in_place_items.clear();
    po::ReadResult read = po::read(bytes);
    if (!read.error.empty()) return error = read.error, std::nullopt;
    cat.po = std::move(read.catalogue);
    return cat;
  }
  // JSON Lines: each line kept as it is unless an entry of it is filled.
  const TranslationFile checked = read_translations(bytes, cat.format);
  if (!checked.error.empty()) return error = checked.error, std::nullopt;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    JsonLine line;
    const std::size_t lf = rest.find('\n');
    std::string_view text = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    line.ending = lf == std::string_view::npos ? "" : "\n";
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
      line.ending = "\r" + line.ending;
    }
    line.text = std::string(text);
    std::string_view body = text;
    if (cat.lines.empty() && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    if (body.find_first_not_of(" \t") != std::string_view::npos) line.object = nlohmann::ordered_json::parse(body);
    cat.lines.push_back(std::move(line));
  }
  return cat;
}

std::string written(Catalogue& cat, const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (!item.filled) continue;
    if (cat.format == TranslationFormat::po) {
      po::Entry& e = cat.po.entries[item.entry];
      e.translation = item.translation;
      e.fuzzy = item.fuzzy;
      for (const std::string& note : item.notes) e.translator_comments.push_back(note);
      continue;
    }
    JsonLine& line = cat.lines[item.entry];
    nlohmann::ordered_json& o = *line.object;
    o["translation"] = item.translation;
    if (item.fuzzy) o["fuzzy"] = true;
    std::string comment;
    for (const std::string& note : item.notes) comment += (comment.empty() ? "" : "; ") + note;
    o["comment"] = comment;
    const bool bom = &line == &cat.lines.front() && line.text.substr(0, 3) == "\xEF\xBB\xBF";
    line.text = (bom ? "\xEF\xBB\xBF" : "") + o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (cat.format == TranslationFormat::po) return po::write(cat.po);
  std::string out;
  for (const JsonLine& line : cat.lines) out += line.text + line.ending;
  return out;
}

// --- Earlier catalogues ------------------------------------------------

struct Match {
  std::string translation;
  std::string file;
};

bool read_memories(const std::vector<fs::path>& paths, std::unordered_map<std::string, Match>& matches) {
  for (const fs::path& path : paths) {
    const std::optional<TranslationFormat> format = format_of(display(path.filename()));
    if (!format) {
      error_line(display(path), "not a translation file: its name ends in none of .po, .pot, .jsonl, .csv");
      return false;
    }
    const strdump::LoadedContainer loaded = load(path);
    if (loaded.outcome != strdump::LoadOutcome::loaded) {
      error_line(display(path), loaded.reason);
      return false;
    }
    const TranslationFile file = read_translations(
        std::string_view(reinterpret_cast<const char*>(loaded.bytes().data()), loaded.bytes().size()), *format);
    if (!file.error.empty()) {
      error_line(display(path), file.error);
      return false;
    }
    // The first file, and in it the first entry, that translates a text
    // gives its translation; a draft still fuzzy gives none.
    for (const TranslationEntry& e : file.entries) {
      if (e.fuzzy || e.translation.empty() || e.source.empty()) continue;
      matches.emplace(e.source, Match{e.translation, display(path.filename())});
    }
  }
  return true;
}

// The program as its comment and messages name it: its file name, without
// the ".exe" of Windows, so that a catalogue reads the same from every system.
std::string program_name(std::string_view word) {
#ifdef _WIN32
  const std::size_t slash = word.find_last_of("/\\");
#else
  const std::size_t slash = word.find_last_of('/');
#endif
  if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
  if (word.size() > 4) {
    std::string tail(word.substr(word.size() - 4));
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == ".exe") word.remove_suffix(4);
  }
  return std::string(word);
}

// 2 as "2", 0.5 as "0.5".
std::string seconds_text(double seconds) {
  if (seconds == static_cast<double>(static_cast<long long>(seconds))) {
    return std::to_string(static_cast<long long>(seconds));
  }
  return nlohmann::json(seconds).dump();
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}


// --- The program ---------------------------------------------------------

// One batch through the program: the entries it answered well are filled;
// false when the run failed (it could not start, exited otherwise than
// with 0, was stopped, or wrote a line that is not an answer).
struct BatchResult {
  bool failed = false;
  bool fatal = false;  // it cannot be started at all
};

BatchResult run_batch(const std::vector<std::string>& words, std::vector<Item*>& batch, std::size_t number,
                      const PretranslateRequest& request, std::size_t& refused) {
  BatchResult result;
  const std::string who = program_name(words[0]);
  std::string input;
  std::size_t size = 0;
  for (const Item* item : batch) size += item->key.size() + sent(*item).size() + 20;
  input.reserve(size + size / 8);
  for (const Item* item : batch) {
    input += "{\"key\":";
    append_json_quoted(input, item->key);
    input += ",\"text\":";
    append_json_quoted(input, sent(*item));
    input += "}\n";
  }
  // The entry a key answers: most programs answer in order, so the one
  // after the last answered is tried first, and a map of the batch's keys
  // is made only for a program that does not. Keys are unique in a run.
  std::vector<bool> answered(batch.size(), false);
  std::size_t answers = 0, next = 0;
  std::unordered_map<std::string_view, std::size_t> by_key;
  const auto answered_entry = [&](std::string_view key) -> std::optional<std::size_t> {
    std::size_t k = next;
    if (k >= batch.size() || batch[k]->key != key) {
      if (by_key.empty()) {
        by_key.reserve(batch.size());
        for (std::size_t n = 0; n < batch.size(); ++n) by_key.emplace(batch[n]->key, n);
      }
      const auto found = by_key.find(key);
      if (found == by_key.end()) return std::nullopt;
      k = found->second;
    }
    if (answered[k]) return std::nullopt;
    answered[k] = true;
    ++answers;
    next = k + 1;
    return k;
  };
  const std::string by_program = "pretranslated by " + who;
  const std::string which = "batch " + std::to_string(number) + " (" + batch.front()->key +
                            (batch.size() > 1 ? " to " + batch.back()->key : "") + ")";
  const ChildRun run = run_child(words, input, request.timeout);
  if (!run.started) {
    error_line(who, "cannot run: " + run.error);
    result.failed = result.fatal = true;
    return result;
  }
  std::string_view rest = run.output;
  std::size_t line_number = 0, bad_lines = 0;
  std::string key, translation, scratch;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    ++line_number;
    // A line cut off by a stop is not an answer, but no fault of the line.
    if (lf == std::string_view::npos && run.timed_out) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // The first bad line of a run is shown; a program that writes nothing
    // but bad lines would otherwise bury the messages that matter.
    const auto malformed = [&](std::string_view why) {
      if (bad_lines++ == 0) {
        error_line(who, which + ": line " + std::to_string(line_number) + " of its output: " + std::string(why));
      }
      result.failed = true;
    };
    if (!quick_answer(line, key, translation, scratch)) {
      nlohmann::json answer;
      try {
        answer = nlohmann::json::parse(line);
      } catch (const nlohmann::json::exception&) {
        malformed("not JSON");
        continue;
      }
      const auto key_member = answer.find("key");
      const auto translation_member = answer.find("translation");
      if (!answer.is_object() || key_member == answer.end() || !key_member->is_string() ||
          translation_member == answer.end() || !translation_member->is_string()) {
        malformed("not an object with the strings \"key\" and \"translation\"");
        continue;
      }
      key = key_member->get<std::string>();
      translation = translation_member->get<std::string>();
    }
    const std::optional<std::size_t> entry = answered_entry(key);
    if (!entry) {
      malformed(json_quoted(key) + " is no key of the batch, or was answered before");
      continue;
    }
    Item& it = *batch[*entry];
    Checked c = check(it, translation, request.grow);
    if (!c.why.empty()) {
      error_line(display(request.catalogue), it.key + ": refused: " + c.why);
      ++refused;
      continue;
    }
    it.filled = true;
    it.translation = std::move(c.text);
    it.notes.push_back(by_program);
    if (!c.note.empty()) it.notes.push_back(std::move(c.note));
  }
  if (bad_lines > 1) error_line(who, which + ": " + plural(bad_lines - 1, "more line", "more lines") + " not answers");
  if (run.timed_out) {
    error_line(who, which + ": stopped after " + seconds_text(*request.timeout) + " seconds (--timeout)");
    result.failed = true;
  } else if (!run.exited) {
    error_line(who, which + ": ended by a signal");
    result.failed = true;
  } else if (run.status != 0) {
    error_line(who, which + ": exited with status " + std::to_string(run.status));
    result.failed = true;
  }
  if (!result.failed && answers == 0) {
    // Exited well, having answered nothing: no program to go on with.
    error_line(who, which + ": answered none of its " + plural(batch.size(), "entry", "entries"));
    result.failed = true;
  }
  return result;
}

}  // namespace

int pretranslate_command(const PretranslateRequest& request) {
  std::vector<std::string> words;
  if (!request.command.empty()) {
    Words split = split_words(request.command);
    if (!split.error.empty()) {
      write_err("strkit: --command: " + split.error + "\n");
      return 2;
    }
    words = std::move(split.words);
  }
  const std::optional<TranslationFormat> in_format = format_of(display(request.catalogue.filename()));
  const std::optional<TranslationFormat> out_format = format_of(display(request.output.filename()));
  if (in_format && out_format != in_format) {
    error_line(display(request.output), "not of the catalogue's format: give it the catalogue's extension");
    return 2;
  }
  std::string error;
  std::optional<Catalogue> cat;
  try {
    cat = read_catalogue(request.catalogue, error);
  } catch (const nlohmann::json::exception&) {
    // read_translations has checked every line with the same parser first.
    error = "not JSON Lines";
  }
  if (!cat) {
    error_line(display(request.catalogue), error);
    return 2;
  }
  std::unordered_map<std::string, Match> memory;
  if (!read_memories(request.memories, memory)) return 2;

  std::vector<Item> items = untranslated(*cat);
  std::size_t from_memory = 0, from_program = 0, refused = 0, failures = 0;
  std::vector<Item*> pending;
  for (Item& item : items) {
    if (!tokenize(item)) {
      error_line(display(request.catalogue), item.key + ": refused: its text holds " + std::string(token_open) +
                                                 " or " + std::string(token_close) + ", which tokens are made of");
      ++refused;
      continue;
    }
    if (const auto match = memory.empty() ? memory.end() : memory.find(item.source); match != memory.end()) {
      const Checked c = check(item, in_tokens(item, match->second.translation), request.grow);
      if (c.why.empty()) {
        item.filled = true;
        item.fuzzy = !request.trust_memory;
        item.translation = c.text;
        item.notes.push_back("pretranslated from " + match->second.file + " (the same text)");
        if (!c.note.empty()) item.notes.push_back(c.note);
        ++from_memory;
        continue;
      }
      error_line(display(request.catalogue), item.key + ": the match in " + match->second.file + " refused: " + c.why);
      ++refused;
    }
    if (!words.empty()) pending.push_back(&item);
  }

  bool stopped = false;
  for (std::size_t at = 0, number = 1; at < pending.size(); at += request.batch, ++number) {
    std::vector<Item*> batch(pending.begin() + static_cast<std::ptrdiff_t>(at),
                             pending.begin() + static_cast<std::ptrdiff_t>(std::min(pending.size(), at + request.batch)));
    const BatchResult result = run_batch(words, batch, number, request, refused);
    for (const Item* item : batch) from_program += item->filled ? 1 : 0;
    if (result.fatal) return 2;
    if (result.failed && ++failures >= request.max_failures) {
      stopped = at + request.batch < pending.size();
      if (stopped) {
        error_line(program_name(words[0]), plural(failures, "failed batch", "failed batches") +
                                 " (--max-failures): the run stops; run pretranslate on its output to carry on");
      }
      break;
    }
  }

  const std::size_t left = items.size() - from_memory - from_program;
  const std::string failure = cat->in_place ? write_in_place(request.output, *cat->in_place, items)
                                            : write_whole_file(request.output, written(*cat, items));
  if (!failure.empty()) {
    error_line(display(request.output), failure);
    return 2;
  }
  std::size_t fuzzy = 0;
  for (const Item& item : items) fuzzy += item.filled && item.fuzzy ? 1 : 0;
  const std::string summary = plural(items.size(), "untranslated entry", "untranslated entries") + ": " +
                              std::to_string(from_memory) + " from earlier catalogues, " +
                              std::to_string(from_program) + " from the program (" + std::to_string(fuzzy) +
                              " of all filled marked fuzzy), " + plural(refused, "draft", "drafts") + " refused, " +
                              std::to_string(left) + " left untranslated\n";
  write_out(summary);
  return left == 0 && failures == 0 ? 0 : 1;
}

}  // namespace strkit
