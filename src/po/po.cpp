/*
 * Reads gettext PO text into a Catalogue and writes one back. The reader goes line by line through
 * a small state machine: strings are unquoted straight into the entry being built, which moves
 * into the catalogue once the next entry or the end of the input shows it is complete. The first
 * live entry with an empty msgid and no context becomes the header, and its msgstr is split into
 * fields. The writer rebuilds that msgstr from the fields, so header changes belong there. Quoting
 * and unquoting mirror each other, as do splitting and joining header fields, so the two sides
 * must change together.
 */
#include "po/po.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/block_masks.h"

STRDUMP_NAMESPACE_BEGIN
namespace po {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// A carriage return is dropped at the end only, which is how lines ending in CR LF lose theirs.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// ASCII only and independent of the locale, so the bytes of UTF-8 sequences compare as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// The -1 also ends the run of digits after \x in unquote.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The strings of a line after its keyword: one or more quoted strings,
// their escapes resolved, appended to `out`; the reason when malformed.
std::string unquote(std::string_view text, std::string& out) {
  // An empty result means success. Strings side by side join, so "ab" "cd" adds abcd, and what
  // `out` already holds stays, which lets a continuation line extend the string before it. On
  // failure `out` may keep the part read so far.
  text = trim(text);
  if (text.empty() || text.front() != '"') return "malformed string";
  while (!text.empty()) {
    if (text.front() != '"') return "malformed string";
    // Starts past the opening quote. Each escape below leaves i on its last character, and the
    // loop's ++i steps over that.
    std::size_t i = 1;
    for (;; ++i) {
      // The run up to the next quote or escape, in one piece.
      std::size_t stop = i;
      while (stop < text.size() && text[stop] != '"' && text[stop] != '\\') ++stop;
      if (stop == text.size()) return "malformed string";
      out.append(text.substr(i, stop - i));
      i = stop;
      if (text[i] == '"') break;
      if (++i == text.size()) return "malformed string";
      switch (const char e = text[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '"': case '\\': case '\'': case '?': out += e; break;
        case 'x': {
          // As many hex digits as follow; the byte is the value's low eight bits.
          unsigned value = 0;
          std::size_t digits = 0;
          while (i + 1 < text.size() && hex_value(text[i + 1]) >= 0) {
            // Masking at each step keeps a long run from overflowing: \x141 goes 0x01, 0x14, 0x41
            // and gives 'A'.
            value = (value << 4 | static_cast<unsigned>(hex_value(text[++i]))) & 0xFFu;
            ++digits;
          }
          if (digits == 0) return "malformed string: \\x without hex digits";
          out += static_cast<char>(value);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // One to three digits, the first being e itself: \101 is 1*64 + 0*8 + 1 = 65, 'A'. The
            // loop ends one past the last digit, so i steps back to suit the outer ++i.
            unsigned value = 0;
            for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k, ++i) {
              value = value * 8 + static_cast<unsigned>(text[i] - '0');
            }
            --i;
            out += static_cast<char>(value & 0xFFu);
          } else {
            return std::string("malformed string: unknown escape \\") + e;
          }
      }
    }
    text = trim(text.substr(i + 1));
  }
  return {};
}


// The charset that a Content-Type value names, or empty.
std::string charset_of(std::string_view content_type) {
  // Finds the parameter at any position and in any case: in "text/plain; charset=UTF-8" it matches
  // at k = 12, and the value runs from 20 to the next semicolon, blank or the end.
  for (std::size_t k = 0; k + 8 <= content_type.size(); ++k) {
    if (!same_name(content_type.substr(k, 8), "charset=")) continue;
    std::string_view rest = content_type.substr(k + 8);
    rest = rest.substr(0, rest.find_first_of("; \t"));
    return std::string(rest);
  }
  return {};
}

// An empty line gives the bare mark without a trailing space. Lines go out unescaped, so each must
// be free of line feeds.
void append_comments(std::string& out, std::string_view mark, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out += mark;
    if (!line.empty()) {
      out += ' ';
      out += line;
    }
    out += '\n';
  }
}

}  // namespace

// The result is the offset of the first byte of the bad sequence, not of the byte that broke it;
// npos means all is valid, as it is for empty input.
std::size_t invalid_utf8_at(std::string_view bytes) {
  std::size_t i = 0;
  const auto* u = reinterpret_cast<const std::uint8_t*>(bytes.data());
  while (i < bytes.size()) {
    // Eight bytes of ASCII at a time: most of a catalogue is.
    if (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      // A byte outside ASCII has its top bit set wherever it sits in the word, so the test holds
      // in either byte order.
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (b < 0x80) {
      // ASCII eight bytes at a time: catalogues are mostly ASCII around their texts.
      ++i;
      while (i + 8 <= bytes.size()) {
        std::uint64_t word;
        std::memcpy(&word, u + i, 8);
        if ((word & 0x8080808080808080u) != 0) break;
        i += 8;
      }
      continue;
    }
    // Three bytes (most of Japanese text) checked without the general loop:
    // E0 needs A0..BF next (no overlong form), ED 80..9F (no surrogate).
    if ((b & 0xF0) == 0xE0 && i + 3 <= bytes.size()) {
      const std::uint8_t t1 = u[i + 1], t2 = u[i + 2];
      const std::uint8_t low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
      if (t1 >= low && t1 <= high && (t2 & 0xC0) == 0x80) {
        i += 3;
        continue;
      }
      return i;
    }
    // `min` is the smallest code point that needs n bytes; a smaller result is an overlong form.
    // Stray continuation bytes and F8 to FF match no lead pattern. A three-byte lead gets here
    // only when fewer than three bytes are left, and the length test then reports it.
    if ((b & 0xE0) == 0xC0) n = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0) n = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0) n = 4, min = 0x10000;
    else return i;
    if (i + n > bytes.size()) return i;
    // Keeps the lead's payload bits: the mask is 0x1F for n = 2 and 0x07 for n = 4.
    char32_t c = b & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto t = static_cast<std::uint8_t>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) return i;
      c = c << 6 | (t & 0x3Fu);
    }
    // C0 80 decodes to 0, below 0x80, and F4 90 80 80 to 0x110000, past the last code point; both
    // are refused.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return i;
    i += n;
  }
  return std::string_view::npos;
}

// Escapes just the quote, the backslash, LF, tab and CR; other bytes, UTF-8 and remaining control
// bytes included, go out as they are, and unquote takes them back the same way.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain runs go in at once, found sixteen bytes at a time where SSE2 is at hand.
    std::size_t j = i;
#ifdef STRDUMP_SSE2
    for (; j + 16 <= text.size(); j += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + j));
      const __m128i special = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
      if (const int mask = _mm_movemask_epi8(special); mask != 0) {
        // The lowest set bit is the first special byte of the block. The scalar loop below then
        // stops at once; without a hit it searches the last bytes, fewer than sixteen.
        j += static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        break;
      }
    }
#endif
    while (j < text.size() && std::string_view("\"\\\n\t\r").find(text[j]) == std::string_view::npos) ++j;
    out.append(text.data() + i, j - i);
    if (j == text.size()) break;
    switch (text[j]) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      // Only the five characters searched for can end a run, so this one is the carriage return.
      default: out += "\\r"; break;
    }
    i = j + 1;
  }
  out += '"';
}

// `prefix` carries its own trailing space and is repeated on each continuation line, so that an
// obsolete or previous string stays behind its mark throughout.
void append_string(std::string& out, std::string_view prefix, std::string_view keyword, std::string_view text) {
  out += prefix;
  out += keyword;
  out += ' ';
  const std::size_t first_lf = text.find('\n');
  // One line serves a text with no line feed or with its only one at the end: "a\n" stays whole,
  // while "a\nb" becomes an empty string followed by "a\n" and "b" on lines of their own.
  if (first_lf == std::string_view::npos || first_lf + 1 == text.size()) {
    append_quoted(out, text);
    out += '\n';
    return;
  }
  out += "\"\"\n";
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t cut = lf == std::string_view::npos ? text.size() : lf + 1;
    out += prefix;
    append_quoted(out, text.substr(0, cut));
    out += '\n';
    text.remove_prefix(cut);
  }
}

// The order matters to read(), which refuses comments and previous strings between msgid and
// msgstr.
void append_entry(std::string& out, const Entry& e) {
  append_comments(out, "#", e.translator_comments);
  append_comments(out, "#.", e.extracted_comments);
  append_comments(out, "#:", e.references);
  if (e.fuzzy || !e.flags.empty()) {
    out += "#,";
    if (e.fuzzy) out += " fuzzy";
    for (std::size_t k = 0; k < e.flags.size(); ++k) {
      // Gives "#, fuzzy, c-format" with the fuzzy mark and "#, c-format" without it.
      out += k == 0 && !e.fuzzy ? " " : ", ";
      out += e.flags[k];
    }
    out += '\n';
  }
  const std::string_view previous = e.obsolete ? "#~| " : "#| ";
  if (e.previous_context) append_string(out, previous, "msgctxt", *e.previous_context);
  if (e.previous_source) append_string(out, previous, "msgid", *e.previous_source);
  if (e.previous_source_plural) append_string(out, previous, "msgid_plural", *e.previous_source_plural);
  const std::string_view prefix = e.obsolete ? "#~ " : "";
  if (e.context) append_string(out, prefix, "msgctxt", *e.context);
  append_string(out, prefix, "msgid", e.source);
  if (e.source_plural) {
    append_string(out, prefix, "msgid_plural", *e.source_plural);
    // Form 0 is kept in `translation`, so plural_translations[0] is written as msgstr[1]. Without
    // a source_plural the plural translations are not written.
    append_string(out, prefix, "msgstr[0]", e.translation);
    for (std::size_t k = 0; k < e.plural_translations.size(); ++k) {
      append_string(out, prefix, "msgstr[" + std::to_string(k + 1) + "]", e.plural_translations[k]);
    }
  } else {
    append_string(out, prefix, "msgstr", e.translation);
  }
}

std::string write(const Catalogue& catalogue) {
  std::string out;
  if (catalogue.header || !catalogue.fields.empty()) {
    // Fields without a header entry still get one, with an empty msgid. The copy's translation is
    // replaced by the fields' text, whatever the header entry held.
    Entry header = catalogue.header.value_or(Entry{});
    header.translation = header_text(catalogue.fields);
    append_entry(out, header);
  }
  for (const Entry& e : catalogue.entries) {
    // The blank line goes between entries, never at the top when there is no header.
    if (!out.empty()) out += '\n';
    append_entry(out, e);
  }
  return out;
}

std::vector<HeaderField> parse_header(std::string_view msgstr) {
  std::vector<HeaderField> fields;
  while (!msgstr.empty()) {
    const std::size_t lf = msgstr.find('\n');
    const std::string_view line = msgstr.substr(0, lf);
    const std::size_t colon = line.find(':');
    // A line without a name (no colon, or one first) is kept whole, so that
    // it is written back as it was read.
    if (colon == std::string_view::npos || colon == 0) {
      fields.push_back({std::string(), std::string(line)});
    } else {
      std::string_view value = line.substr(colon + 1);
      // One space only, the one header_text puts back; further spaces belong to the value.
      // "Language:ja" is therefore written back as "Language: ja".
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      fields.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    if (lf == std::string_view::npos) break;
    msgstr.remove_prefix(lf + 1);
  }
  return fields;
}

// Each field ends in a line feed, the last one too, even if the text it was parsed from lacked it.
std::string header_text(const std::vector<HeaderField>& fields) {
  std::string text;
  for (const HeaderField& f : fields) {
    if (!f.name.empty()) {
      text += f.name;
      text += ": ";
    }
    text += f.value;
    text += '\n';
  }
  return text;
}

// The first match wins, ignoring ASCII case. The pointer leads into `fields` and holds only until
// the vector or that field changes.
const std::string* find_field(const std::vector<HeaderField>& fields, std::string_view name) {
  for (const HeaderField& f : fields) {
    if (same_name(f.name, name)) return &f.value;
  }
  return nullptr;
}

// Replaces the value of the first match, keeping its place and the spelling of its name; later
// duplicates stay untouched. A new field goes last.
void set_field(std::vector<HeaderField>& fields, std::string_view name, std::string_view value) {
  for (HeaderField& f : fields) {
    if (same_name(f.name, name)) {
      f.value = header_value(value);
      return;
    }
  }
  fields.push_back({header_value(name), header_value(value)});
}

// Makes a text fit on one header line: a line feed, which would start another field, becomes 0A
// between the two bracket characters. Tabs and DEL are replaced likewise.
std::string header_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass the test below instead of counting as
    // negative.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
      continue;
    }
    out += "\xE2\x9F\xA6";  // U+27E6
    out += hex_digits[b >> 4];
    out += hex_digits[b & 15];
    out += "\xE2\x9F\xA7";  // U+27E7
  }
  return out;
}

ReadResult read(std::string_view bytes) { return read(bytes, ReadOptions{}); }

// An empty `error` means success. After a failure the catalogue still holds the entries completed
// before it.
ReadResult read(std::string_view bytes, const ReadOptions& options) {
  ReadResult result;
  Catalogue& catalogue = result.catalogue;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // Checked whole, in long runs, when it can be: line by line only to say
  // where a file that is not UTF-8 stops being it.
  const bool all_utf8 = invalid_utf8_at(bytes) == std::string_view::npos;

  // Where an entry is: comments only, then after msgctxt, msgid,
  // msgid_plural, and after its first msgstr.
  enum class Phase { comments, context, source, plural, translation };
  // The entry being built. `current` points into it, so both are reset together in finish().
  Entry entry;
  Phase phase = Phase::comments;
  std::string* current = nullptr;  // the string a continuation line extends
  std::size_t line_number = 0;
  const auto fail = [&](std::string_view why) {
    result.error = "line " + std::to_string(line_number) + ": " + std::string(why);
    return result;
  };
  // Stores the entry if it has reached a msgstr, then starts a blank one. Comments that no msgid
  // follows, as at the end of a file, are dropped here.
  const auto finish = [&] {
    if (phase == Phase::translation) {
      // Only the first such entry becomes the header, wherever it stands; a later one is kept as
      // an ordinary entry.
      if (!entry.context && entry.source.empty() && !entry.obsolete && !catalogue.header) {
        catalogue.fields = parse_header(entry.translation);
        catalogue.header = std::move(entry);
      } else {
        catalogue.entries.push_back(std::move(entry));
      }
    }
    entry = Entry{};
    phase = Phase::comments;
    current = nullptr;
  };

  std::size_t line_start = 0;
  while (line_start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', line_start);
    const std::size_t line_end = lf == std::string_view::npos ? bytes.size() : lf;
    std::string_view line = trim(bytes.substr(line_start, line_end - line_start));
    line_start = line_end + 1;
    ++line_number;
    // The byte number counts from the line's first character that is not blank, since the line is
    // already trimmed. An earlier syntax error is reported before this one.
    if (const std::size_t bad = all_utf8 ? std::string_view::npos : invalid_utf8_at(line);
        bad != std::string_view::npos) {
      return fail("not UTF-8 (byte " + std::to_string(bad + 1) + " of the line)");
    }
    // A blank line ends nothing: entries are parted by the next comment or keyword, and a string
    // after the blank line still continues the one before.
    if (line.empty()) continue;

    bool obsolete = false, previous = false;
    // The mark is stripped and the rest read as an ordinary line, so obsolete entries pass through
    // the same states as live ones. "#~|" marks a previous string of an obsolete entry.
    if (line.substr(0, 2) == "#~") {
      obsolete = true;
      line = line.substr(2);
      if (line.substr(0, 1) == "|") {
        previous = true;
        line = line.substr(1);
      }
      line = trim(line);
      if (line.empty()) continue;
    } else if (line.substr(0, 2) == "#|") {
      previous = true;
      line = trim(line.substr(2));
      if (line.empty()) continue;
    } else if (line[0] == '#') {
      // A comment after a msgstr starts the next entry.
      if (phase == Phase::translation) finish();
      if (phase != Phase::comments) return fail("a comment between msgid and msgstr");
      // Lines count from 1, so 0 means not set yet. An entry's line is its first one, comments
      // included.
      if (entry.line == 0) entry.line = line_number;
      const char kind = line.size() > 1 ? line[1] : ' ';
      const std::string_view text = trim(line.substr(kind == ',' || kind == '.' || kind == ':' ? 2 : 1));
      if (kind == ',') {
        // "fuzzy, c-format" sets `fuzzy` and leaves one flag, c-format; empty pieces between
        // commas are skipped.
        std::string_view flags = text;
        while (!flags.empty()) {
          const std::size_t comma = flags.find(',');
          const std::string_view flag = trim(flags.substr(0, comma));
          if (flag == "fuzzy") entry.fuzzy = true;
          else if (!flag.empty()) entry.flags.emplace_back(flag);
          if (comma == std::string_view::npos) break;
          flags.remove_prefix(comma + 1);
        }
      } else if (kind == '.') {
        if (options.comments) entry.extracted_comments.emplace_back(text);
      } else if (kind == ':') {
        if (options.comments) entry.references.emplace_back(text);
      } else {
        // Translator comments are kept whatever the options say. A "#" followed directly by other
        // text lands here too.
        entry.translator_comments.emplace_back(text);
      }
      continue;
    }

    if (line[0] == '"') {
      if (current == nullptr) return fail("a string that continues nothing");
      if (const std::string why = unquote(line, *current); !why.empty()) return fail(why);
      continue;
    }
    // A quote also ends the keyword, so msgid"x" reads as msgid "x". With nothing after the
    // keyword, `rest` is empty and unquote refuses it.
    const std::size_t space = line.find_first_of(" \t\"");
    const std::string_view keyword = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);

    if (previous) {
      // A previous string belongs to the entry that follows.
      if (phase == Phase::translation) finish();
      if (phase != Phase::comments) return fail("a previous string between msgid and msgstr");
      if (entry.line == 0) entry.line = line_number;
      std::optional<std::string>* target = nullptr;
      if (keyword == "msgctxt") target = &entry.previous_context;
      else if (keyword == "msgid") target = &entry.previous_source;
      else if (keyword == "msgid_plural") target = &entry.previous_source_plural;
      else return fail("unknown keyword '" + std::string(keyword) + "' in a previous string");
      // Starts the string afresh, so a repeated keyword replaces the earlier text. The phase stays
      // at comments, leaving the entry open for its msgctxt or msgid.
      target->emplace();
      current = &**target;
    } else if (keyword == "msgctxt") {
      if (phase == Phase::translation) finish();
      if (phase != Phase::comments) return fail("msgctxt after msgid");
      entry.context.emplace();
      current = &*entry.context;
      phase = Phase::context;
    } else if (keyword == "msgid") {
      if (phase == Phase::translation) finish();
      if (phase == Phase::source || phase == Phase::plural) return fail("msgid without msgstr");
      current = &entry.source;
      phase = Phase::source;
    } else if (keyword == "msgid_plural") {
      if (phase != Phase::source) return fail("msgid_plural without msgid");
      entry.source_plural.emplace();
      current = &*entry.source_plural;
      phase = Phase::plural;
    } else if (keyword == "msgstr") {
      if (phase == Phase::comments || phase == Phase::context) return fail("msgstr without msgid");
      if (phase != Phase::source) return fail(phase == Phase::plural ? "msgstr for a plural entry: msgstr[0] expected"
                                                                     : "a second msgstr");
      current = &entry.translation;
      phase = Phase::translation;
    } else if (keyword.substr(0, 7) == "msgstr[" && keyword.back() == ']') {
      if (phase == Phase::comments || phase == Phase::context) return fail("msgstr without msgid");
      const std::string_view digits = keyword.substr(7, keyword.size() - 8);
      std::size_t index = 0;
      for (const char c : digits) {
        // The bound stops a long run of digits from overflowing: index is at most 1000 before a
        // step, hence at most 10009 after it.
        if (c < '0' || c > '9' || index > 1000) return fail("malformed plural index '" + std::string(keyword) + "'");
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      // Indexes must run 0, 1, 2 without gaps. After msgstr[0] the vector is empty and 1 is
      // expected; after msgstr[1] it holds one and 2 is expected.
      const std::size_t expected = phase == Phase::translation ? entry.plural_translations.size() + 1 : 0;
      if (digits.empty() || index != expected) return fail("msgstr[" + std::to_string(expected) + "] expected");
      if (index == 0) {
        current = &entry.translation;
      } else {
        entry.plural_translations.emplace_back();
        current = &entry.plural_translations.back();
      }
      phase = Phase::translation;
    } else {
      return fail("unknown keyword '" + std::string(keyword) + "'");
    }
    if (entry.line == 0) entry.line = line_number;
    // One marked line makes the whole entry obsolete.
    entry.obsolete = entry.obsolete || obsolete;
    if (const std::string why = unquote(rest, *current); !why.empty()) return fail(why);
  }
  if (phase == Phase::source || phase == Phase::plural || phase == Phase::context) {
    return fail(phase == Phase::context ? "msgctxt without msgid" : "msgid without msgstr");
  }
  // No further line comes to close the last entry, so it is stored here.
  finish();

  if (catalogue.header) {
    // Makes fail() name the line where the header starts instead of the last line read.
    line_number = catalogue.header->line;
    if (const std::string* type = find_field(catalogue.fields, "Content-Type")) {
      const std::string charset = charset_of(*type);
      // A header that names no charset passes. Other names are refused even when the bytes are
      // valid UTF-8, plain ASCII included.
      if (!charset.empty() && !same_name(charset, "UTF-8") && !same_name(charset, "UTF8")) {
        return fail("the header's charset is " + header_value(charset) +
                    "; strkit reads UTF-8 only (convert the file with msgconv --to-code=UTF-8)");
      }
    }
  }
  return result;
}

}  // namespace po
STRDUMP_NAMESPACE_END
