/*
 * Swaps the byte-notation runs of an entry's source for numbered tokens, and puts them back when a
 * draft is judged. tokenize must come first for an item: it fills the runs that sent, in_tokens
 * and check then share. A program's answer goes straight to check, while an earlier catalogue's
 * translation holds runs and needs in_tokens before it. A token's number is its run's place in
 * that list counted from 1, so the list must stay unchanged until the draft is checked. The JSON
 * half is a fast path around one scanner, next_special, with the JSON library for input it does
 * not handle.
 */
#include "pretranslate_items.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "strdump/export.h"
#include "strdump/po.h"
#include "strdump/text.h"
#include "strdump/translate.h"

namespace strkit {

namespace po = strdump::po;

std::string token(std::size_t n) { return std::string(token_open) + std::to_string(n) + std::string(token_close); }

std::string json_quoted(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}


namespace {

// The first quote, backslash or control character at or after `at`, eight
// bytes at a time (a byte is zero exactly where (w - 1) & ~w has its high
// bit; below 0x20 where (w - 0x20) & ~w has).
std::size_t next_special(std::string_view s, std::size_t at) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  for (; at + 8 <= s.size(); at += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + at, 8);
    const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
    // A borrow in these subtractions can also mark a byte above a true hit, but never one in a
    // word without a hit. So a marked word only ends the fast loop, and the byte loop below finds
    // the exact place, whatever the byte order of the machine. That loop also takes the last bytes
    // when fewer than eight are left.
    const std::uint64_t hit = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w);
    if ((hit & highs) != 0) break;
  }
  for (; at < s.size(); ++at) {
    const auto b = static_cast<unsigned char>(s[at]);
    if (b == '"' || b == '\\' || b < 0x20) return at;
  }
  return std::string_view::npos;
}

// A JSON string that starts at `at` (its opening quote): `out` sees it in
// `line` when it holds no escape, else in `scratch`, unescaped; `at` is
// left after it. False for what the quick reader leaves to the JSON
// library: \u escapes, control characters, text not UTF-8, or no string
// there.
bool quick_json_string(std::string_view line, std::size_t& at, std::string_view& out, std::string& scratch) {
  if (at >= line.size() || line[at] != '"') return false;
  std::size_t k = next_special(line, at + 1);
  if (k == std::string_view::npos || static_cast<unsigned char>(line[k]) < 0x20) return false;
  if (line[k] == '"') {
    out = line.substr(at + 1, k - at - 1);
    at = k + 1;
    // The scan looks only for quotes, backslashes and control characters, so the encoding is
    // checked apart, once the string's end is known.
    return po::invalid_utf8_at(out) == std::string_view::npos;
  }
  // The text before the first escape is copied as a block. From here on each round handles one
  // escape and the plain text after it.
  scratch.assign(line.substr(at + 1, k - at - 1));
  for (;;) {
    // At a backslash.
    if (++k >= line.size()) return false;
    switch (line[k]) {
      case '"': scratch += '"'; break;
      case '\\': scratch += '\\'; break;
      case '/': scratch += '/'; break;
      case 'b': scratch += '\b'; break;
      case 'f': scratch += '\f'; break;
      case 'n': scratch += '\n'; break;
      case 'r': scratch += '\r'; break;
      case 't': scratch += '\t'; break;
      default: return false;
    }
    // The search resumes after the escaped character, so an escaped quote is not taken for the
    // end: in "a\"b" the scan stops at the backslash, adds the quote, then goes on from b.
    const std::size_t from = k + 1;
    k = next_special(line, from);
    if (k == std::string_view::npos || static_cast<unsigned char>(line[k]) < 0x20) return false;
    scratch.append(line.substr(from, k - from));
    if (line[k] == '"') break;
  }
  at = k + 1;
  // The view lasts only until this scratch string is next changed, which is why the key and the
  // translation each have one of their own.
  out = scratch;
  return po::invalid_utf8_at(out) == std::string_view::npos;
}

}  // namespace

// `text` as json_quoted gives it, appended to `out` without a JSON value in
// between: the JSON library's escapes for UTF-8 text, the library itself for
// anything else (it replaces what is not UTF-8).
void append_json_quoted(std::string& out, std::string_view text, bool utf8) {
  // The utf8 flag skips the check altogether: a caller that sets it for text that is not UTF-8
  // gets those bytes written out unchanged.
  if (!utf8 && po::invalid_utf8_at(text) != std::string_view::npos) {
    out += json_quoted(text);
    return;
  }
  constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t at = 0;
  for (std::size_t k; (k = next_special(text, at)) != std::string_view::npos;) {
    const auto b = static_cast<unsigned char>(text[k]);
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

// The views point into `line` or into the answer's own scratch strings, so both must outlive their
// use. On false the answer may be partly filled and is not to be read.
bool quick_answer(std::string_view line, Answer& answer) {
  const auto blank = [&](std::size_t& at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r' || line[at] == '\n')) ++at;
  };
  std::size_t at = 0;
  blank(at);
  if (at >= line.size() || line[at++] != '{') return false;
  bool has_key = false, has_translation = false;
  for (;;) {
    blank(at);
    std::string_view name, value;
    // A name is needed in every round, so an empty object and a comma before the closing brace
    // both end here with false.
    if (!quick_json_string(line, at, name, answer.name_scratch)) return false;
    blank(at);
    if (at >= line.size() || line[at++] != ':') return false;
    blank(at);
    if (name == "key") {
      // A second "key" is turned down before it is read, so which of two should count is never
      // decided here.
      if (has_key || !quick_json_string(line, at, answer.key, answer.key_scratch)) return false;
      has_key = true;
    } else if (name == "translation") {
      if (has_translation || !quick_json_string(line, at, answer.translation, answer.translation_scratch)) return false;
      has_translation = true;
    } else {
      // Other members are read only to get past them. A value that is no string, such as a number
      // or a nested object, makes the whole line one for the library.
      if (!quick_json_string(line, at, value, answer.other_scratch)) return false;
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

// Expects an item without tokens, since it appends to those it finds. "A⟦x⟧B⟦x⟧" becomes
// "A⟪1⟫B⟪2⟫" with two runs: equal runs get a number each, so that check can count them apart. An
// opening bracket that is never closed stays as plain text.
bool tokenize(Item& item) {
  const std::string_view s = item.source;
  if (s.find(token_open) != std::string_view::npos || s.find(token_close) != std::string_view::npos) {
    item.clashes = true;
    return false;
  }
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t open = s.find(run_open, at);
    const std::size_t close = open == std::string_view::npos ? open : s.find(run_close, open);
    if (close == std::string_view::npos) {
      // No run at all: the source is sent as it is, not copied.
      if (item.tokens) item.tokens->text.append(s.substr(at));
      break;
    }
    if (!item.tokens) item.tokens = std::make_unique<Tokens>();
    Tokens& t = *item.tokens;
    t.text.append(s.substr(at, open - at));
    t.runs.emplace_back(s.substr(open, close + run_close.size() - open));
    t.text += token(t.runs.size());
    at = close + run_close.size();
  }
  return true;
}

namespace {

// The printf directives of `text` as apply finds them, sorted: a C format
// text's translation must keep them as a multiset.
std::vector<std::string_view> printf_directives(std::string_view text) {
  std::vector<std::string_view> out = strdump::printf_directives(text);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Stops at the first kind of failure, and `text` may then be incomplete, so `why` must be looked
// at first. The token steps come before the encoding because only the text with its runs restored
// can be encoded and measured.
Checked check(const Item& item, std::string_view answer, bool grow) {
  static const std::vector<std::string> none;
  // The static empty vector lets both arms of the choice be lvalues, so the reference binds
  // without a copy.
  const std::vector<std::string>& runs = item.tokens ? item.tokens->runs : none;
  Checked c;
  if (answer.empty()) return c.why = "an empty translation", c;
  if (answer.find(run_open) != std::string_view::npos || answer.find(run_close) != std::string_view::npos) {
    return c.why = "it holds byte notation (" + std::string(run_open) + "..." + std::string(run_close) +
                   ") of its own; a code may only come from a token",
           c;
  }
  // Made only for a source with runs: most have none.
  std::vector<std::size_t> seen(runs.empty() ? 0 : runs.size() + 1, 0);
  c.text.reserve(answer.size());
  std::string unknown;
  std::size_t at = 0;
  while (at < answer.size()) {
    const std::size_t open = answer.find(token_open, at);
    const std::size_t stray = answer.find(token_close, at);
    // npos is the largest value, so this one comparison also covers a closing bracket with no
    // opening one after it; with neither bracket left it is false.
    if (stray < open) return c.why = "a " + std::string(token_close) + " without its token", c;
    if (open == std::string_view::npos) {
      c.text.append(answer.substr(at));
      break;
    }
    c.text.append(answer.substr(at, open - at));
    const std::size_t digits = open + token_open.size();
    const std::size_t close = answer.find(token_close, digits);
    std::size_t n = 0;
    // The number must fill the whole space between the brackets: ⟪⟫, ⟪1x⟫, ⟪-1⟫ and a number too
    // large for size_t are all refused below. The min keeps the end pointer inside the answer when
    // there is no closing bracket.
    const auto [end, ec] = std::from_chars(answer.data() + digits, answer.data() + std::min(close, answer.size()), n);
    if (close == std::string_view::npos || ec != std::errc() || end != answer.data() + close) {
      return c.why = "a " + std::string(token_open) + " that starts no token", c;
    }
    // Unknown numbers are gathered rather than refused at once, so that one message can name every
    // token at fault. For a source without runs each number lands here, and the empty `seen` is
    // never indexed.
    if (n == 0 || n > runs.size()) {
      unknown += (unknown.empty() ? "" : ", ") + token(n);
    } else {
      ++seen[n];
      c.text += runs[n - 1];
    }
    at = close + token_close.size();
  }
  std::string dropped, doubled;
  // Only the counts matter, so a translation may put the tokens in another order. With two runs,
  // the answer "⟪2⟫⟪2⟫⟪5⟫" drops ⟪1⟫, repeats ⟪2⟫ and adds ⟪5⟫.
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
  // Both sides are counted with tokens in place of runs, so what a run contains cannot alter the
  // result.
  if (lf(answer) != lf(sent(item))) {
    return c.why = std::to_string(lf(answer)) + " line feeds, its text has " + std::to_string(lf(sent(item))), c;
  }
  for (const char ch : answer) {
    const auto b = static_cast<unsigned char>(ch);
    // Line feeds were counted above and tabs may differ freely; a carriage return is refused.
    // Bytes from 0x80 up belong to UTF-8 sequences and are left to the encoder.
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) {
      return c.why = "it holds the control character " + json_quoted(std::string(1, ch)) + ", which its text has not", c;
    }
  }
  const strdump::Encoded encoded = strdump::from_notation(c.text);
  if (!encoded.ok) return c.why = "column " + std::to_string(encoded.column) + ": " + encoded.reason, c;
  // The entry's own flag decides when there is one, even against what the text looks like; only
  // without it is the source examined.
  if (item.c_format.value_or(strdump::is_c_format(item.source))) {
    // The directives are compared in the notation made back from the encoded bytes, not in the
    // answer's own spelling.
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
  // The size is that of the encoded bytes, not of the UTF-8 answer, and an exact fit passes. With
  // a budget of 48, a draft of 50 bytes is refused, or with `grow` passes with a note and an empty
  // `why`.
  if (item.budget && encoded.bytes.size() > *item.budget) {
    const std::string sizes =
        "needs " + std::to_string(encoded.bytes.size()) + " bytes, its budget is " + std::to_string(*item.budget);
    if (!grow) return c.why = sizes + " (--grow lets it through, for apply --grow)", c;
    c.note = sizes + ": apply it with --grow";
  }
  return c;
}

// The budget an extracted comment gives ("budget: 48 bytes"), if it gives one.
std::optional<std::size_t> comment_budget(std::string_view comment) {
  constexpr std::string_view prefix = "budget: ";
  // substr shortens to what is there, so a comment shorter than the prefix just compares unequal.
  if (comment.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::size_t n = 0;
  const char* first = comment.data() + prefix.size();
  const char* last = comment.data() + comment.size();
  const auto [end, ec] = std::from_chars(first, last, n);
  // The number must be followed by " bytes" and nothing more: "budget: 48 bytes" gives 48, while
  // "budget: 48 bytes each" or a number that overflows gives no budget.
  if (ec == std::errc() && end != first && std::string_view(end, static_cast<std::size_t>(last - end)) == " bytes") {
    return n;
  }
  return std::nullopt;
}

// The numbers come from the source's order, not from this text's. With source runs ⟦a⟧, ⟦b⟧, ⟦a⟧,
// the text "⟦a⟧-⟦a⟧" becomes "⟪1⟫-⟪3⟫", and check then reports that ⟪2⟫ is dropped.
std::string in_tokens(const Item& item, std::string_view text) {
  static const std::vector<std::string> none;
  const std::vector<std::string>& runs = item.tokens ? item.tokens->runs : none;
  std::vector<bool> taken(runs.size(), false);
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
    while (k < runs.size() && (taken[k] || runs[k] != run)) ++k;
    if (k < runs.size()) {
      // Without this mark a repeated run would get the same token twice, and check would refuse it
      // as repeated.
      taken[k] = true;
      out += token(k + 1);
    } else {
      out.append(run);
    }
    at = close + run_close.size();
  }
  return out;
}

}  // namespace strkit
