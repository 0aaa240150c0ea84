#include "po_in_place.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "strdump/po.h"

namespace strkit {
namespace {

namespace po = strdump::po;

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

// A part of the file to read: the header's (the first entry), or a run of
// entries, each after the empty line before it.
struct Part {
  std::size_t from = 0, to = 0;
  std::size_t lines = 0;    // line feeds read
  std::vector<Item> items;  // its untranslated entries, `line` counted from its start
  std::vector<std::size_t> hashes;  // of their keys, when they have contexts
  std::unique_ptr<char[]> texts;    // sources the file does not hold as they are
  bool ok = false;
};

// Reads the entries of `part` as the writer writes them; false when one is
// not in that shape. The header is left to the model, which checks it (and
// its charset) whole: it is small and of many forms.
bool read_part(std::string_view bytes, Part& part, bool header) {
  if (!header && po::invalid_utf8_at(bytes.substr(part.from, part.to - part.from)) != std::string_view::npos) {
    return false;
  }
  std::string context, source, translation, scratch;
  // An exported entry takes some 250 bytes; growing by doubling costs more.
  part.items.reserve((part.to - part.from) / 256);
  // No source is longer than the text that writes it, so the part's size
  // holds them all; its pages are touched only as far as they are used.
  std::size_t texts_used = 0;
  std::size_t at = part.from, line = 0;
  while (at < part.to) {
    if (!header) {
      // One empty line between entries, none after the last.
      if (bytes[at] != '\n' || at + 1 == bytes.size()) return false;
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
        return false;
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
        if (flags.empty()) return false;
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
            return false;
          }
          if (flag == "c-format") c_format = true;
          if (flag == "no-c-format") c_format = false;
          if (comma == std::string_view::npos) break;
          if (rest.substr(comma, 2) != ", " || comma + 2 == rest.size()) return false;
          rest.remove_prefix(comma + 2);
        }
      }
      at = lf + 1;
      ++line;
    }
    if (rank < 1) span.notes_at = at;
    if (!flagged) span.flags_begin = span.flags_end = at;
    const bool has_context = bytes.substr(at, 8) == "msgctxt ";
    if (has_context && !written_string(bytes, at, line, "msgctxt", context, scratch)) return false;
    const std::size_t msgid_begin = at;
    if (!written_string(bytes, at, line, "msgid", source, scratch)) return false;
    span.msgstr_begin = at;
    if (!written_string(bytes, at, line, "msgstr", translation, scratch)) return false;
    span.end = at;
    // An entry holds no empty line, so none runs into the next part.
    if (at > part.to) return false;
    if (header) {
      if (has_context || !source.empty()) return false;
      if (po::invalid_utf8_at(bytes.substr(0, at)) != std::string_view::npos) return false;
      const po::ReadResult read = po::read(bytes.substr(0, at));
      if (!read.error.empty() || po::write(read.catalogue) != bytes.substr(0, at)) return false;
      part.to = at;
      break;
    }
    if (!translation.empty() || source.empty()) continue;
    Item item;
    item.span = span;
    item.line = first_line;
    item.keyed_by_line = !has_context;
    if (has_context) item.key = context;
    constexpr std::string_view msgid_quote = "msgid \"";
    if (span.msgstr_begin - msgid_begin == msgid_quote.size() + source.size() + 2) {
      // msgid "TEXT" on one line, so TEXT holds no escape: it is the source.
      item.source = bytes.substr(msgid_begin + msgid_quote.size(), source.size());
    } else {
      if (!part.texts) part.texts.reset(new char[part.to - part.from]);  // not zeroed: not touched till used
      std::copy(source.begin(), source.end(), part.texts.get() + texts_used);
      item.source = std::string_view(part.texts.get() + texts_used, source.size());
      texts_used += source.size();
    }
    item.budget = budget;
    item.c_format = c_format;
    tokenize(item);
    if (has_context) part.hashes.push_back(std::hash<std::string_view>()(item.key));
    part.items.push_back(std::move(item));
  }
  part.lines = line;
  part.ok = true;
  return true;
}

// Where the part that starts near `near` begins: at the next empty line.
std::size_t part_start(std::string_view bytes, std::size_t near) {
  const std::size_t at = bytes.find("\n\n", near);
  return at == std::string_view::npos ? bytes.size() : at + 1;
}

}  // namespace

std::optional<InPlaceItems> read_in_place(std::string_view bytes, WorkPool& pool) {
  if (bytes.empty() || bytes.back() != '\n' || bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  Part header;
  header.to = bytes.size();
  if (!read_part(bytes, header, true)) return std::nullopt;

  // Parts of a quarter of a MiB or more, a few for each thread so that an
  // uneven one does not hold the others up.
  constexpr std::size_t part_size = std::size_t{1} << 18;
  const std::size_t rest = bytes.size() - header.to;
  const std::size_t count = std::max<std::size_t>(
      1, std::min<std::size_t>(rest / part_size, std::size_t{4} * (pool.threads() + 1)));
  std::vector<Part> parts(count);
  std::size_t from = header.to;
  for (std::size_t k = 0; k < count; ++k) {
    parts[k].from = from;
    from = k + 1 == count ? bytes.size() : std::max(from, part_start(bytes, header.to + rest / count * (k + 1)));
    parts[k].to = from;
  }
  pool.for_each(count, [&](std::size_t k) { read_part(bytes, parts[k], false); });

  std::size_t line = 1 + header.lines;
  bool by_line = false;
  for (Part& part : parts) {
    if (!part.ok) return std::nullopt;
    for (Item& item : part.items) {
      item.line += line;
      if (item.keyed_by_line) {
        item.key = "line:" + std::to_string(item.line);
        by_line = true;
      }
    }
    line += part.lines;
  }
  // A key given twice is filled once, at its first entry. Keys are sorted
  // out by their hashes into one set for each thread; an entry keyed by its
  // line (rare: a catalogue without contexts) sends the lot to one set.
  const std::size_t sets = by_line ? 1 : pool.threads() + 1;
  std::vector<std::vector<std::vector<std::uint32_t>>> in_set(parts.size());
  if (sets > 1) {
    pool.for_each(parts.size(), [&](std::size_t p) {
      in_set[p].resize(sets);
      for (std::size_t k = 0; k < parts[p].items.size(); ++k) {
        in_set[p][parts[p].hashes[k] % sets].push_back(static_cast<std::uint32_t>(k));
      }
    });
  }
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> twice(sets);
  pool.for_each(sets, [&](std::size_t set) {
    std::unordered_set<std::string_view> keys;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::vector<Item>& part = parts[p].items;
      const auto take = [&](std::size_t k) {
        if (!keys.insert(part[k].key).second) twice[set].emplace_back(p, k);
      };
      if (sets == 1) {
        for (std::size_t k = 0; k < part.size(); ++k) take(k);
      } else {
        for (const std::uint32_t k : in_set[p][set]) take(k);
      }
    }
  });
  std::vector<std::vector<bool>> dropped(parts.size());
  for (const auto& found : twice) {
    for (const auto& [p, k] : found) {
      dropped[p].resize(parts[p].items.size(), false);
      dropped[p][k] = true;
    }
  }
  InPlaceItems items;
  items.parts.reserve(count);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::vector<Item>& part = parts[p].items;
    if (!dropped[p].empty()) {
      std::size_t kept = 0;
      for (std::size_t k = 0; k < part.size(); ++k) {
        if (dropped[p][k]) continue;
        if (kept != k) part[kept] = std::move(part[k]);
        ++kept;
      }
      part.resize(kept);
    }
    items.parts.push_back(std::move(part));
    if (parts[p].texts) items.texts.push_back(std::move(parts[p].texts));
  }
  return items;
}

std::string InPlaceWriter::open(const std::filesystem::path& output, std::string_view bytes) {
  bytes_ = bytes;
  return out_.open(output);
}

void InPlaceWriter::put(std::string_view text) {
  constexpr std::size_t block_size = std::size_t{1} << 20;
  // Long untouched runs go in a block's worth at a time.
  while (!text.empty()) {
    if (block_.capacity() - block_.size() < block_size) block_.reserve_more(2 * block_size);
    const std::size_t n = std::min(text.size(), 2 * block_size - block_.size());
    block_.append(text.substr(0, n));
    text.remove_prefix(n);
    if (block_.size() >= block_size) out_.write_behind(block_);
  }
}

void InPlaceWriter::advance(const std::vector<Item*>& items, std::size_t end) {
  for (; next_ < end; ++next_) {
    const Item& item = *items[next_];
    if (!item.filled) continue;
    const PoSpan& span = item.span;
    put(bytes_.substr(at_, span.notes_at - at_));
    piece_.clear();
    for (const std::string_view note : {item.origin, std::string_view(item.note)}) {
      if (note.empty()) continue;
      piece_ += "# ";
      piece_ += note;
      piece_ += '\n';
    }
    put(piece_);
    put(bytes_.substr(span.notes_at, span.flags_begin - span.notes_at));
    piece_.clear();
    if (item.fuzzy || !span.flags.empty()) {
      piece_ += "#,";
      if (item.fuzzy) piece_ += " fuzzy";
      if (!span.flags.empty()) {
        piece_ += item.fuzzy ? ", " : " ";
        piece_ += span.flags;
      }
      piece_ += '\n';
    }
    put(piece_);
    put(bytes_.substr(span.flags_end, span.msgstr_begin - span.flags_end));
    piece_.clear();
    po::append_string(piece_, "", "msgstr", item.translation);
    put(piece_);
    at_ = span.end;
  }
  const std::size_t until = end < items.size() ? items[end]->span.begin : bytes_.size();
  if (until > at_) {
    put(bytes_.substr(at_, until - at_));
    at_ = until;
  }
}

std::string InPlaceWriter::finish(const std::vector<Item*>& items) {
  advance(items, items.size());
  out_.write_behind(block_);
  return out_.commit();
}

}  // namespace strkit
