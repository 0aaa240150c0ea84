#include "po_in_place.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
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

// Whether `text` holds none of the bytes the writer escapes (a quote, a
// backslash, TAB, CR), eight at a time: a byte is zero exactly where
// (w - 1) & ~w has its high bit.
bool nothing_escaped(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  const auto any_of = [](std::uint64_t w, char c) {
    const std::uint64_t x = w ^ (ones * static_cast<unsigned char>(c));
    return ((x - ones) & ~x & highs) != 0;
  };
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + at, 8);
    if (any_of(w, '"') || any_of(w, '\\') || any_of(w, '\t') || any_of(w, '\r')) return false;
  }
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"' || c == '\\' || c == '\t' || c == '\r') return false;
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
  // One line with nothing escaped is what the writer makes of its text:
  // it breaks a text only at its line feeds, and escapes no other byte.
  const std::string_view quoted = first.substr(keyword.size() + 1);
  if (quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"' &&
      (lf + 1 == bytes.size() || bytes[lf + 1] != '"') && nothing_escaped(quoted.substr(1, quoted.size() - 2))) {
    text.assign(quoted.substr(1, quoted.size() - 2));
    at = lf + 1;
    ++line;
    return true;
  }
  text.clear();
  if (!plain_unquote(quoted, text)) return false;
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
  std::vector<std::size_t> hashes;  // of their keys (of one keyed by its line, once it has it)
  std::vector<std::uint32_t> by_line;  // its entries keyed by their lines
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
    part.hashes.push_back(has_context ? std::hash<std::string_view>()(item.key) : 0);
    if (!has_context) part.by_line.push_back(static_cast<std::uint32_t>(part.items.size()));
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

  // Lines are counted from each part's start; the few entries keyed by
  // their line (a catalogue without contexts) get their keys now.
  std::size_t line = 1 + header.lines;
  std::vector<std::size_t> first(parts.size() + 1, 0);  // each part's first entry among all
  for (std::size_t p = 0; p < parts.size(); ++p) {
    Part& part = parts[p];
    if (!part.ok) return std::nullopt;
    for (const std::uint32_t k : part.by_line) {
      Item& item = part.items[k];
      item.line += line;
      item.key = "line:" + std::to_string(item.line);
      part.hashes[k] = std::hash<std::string_view>()(item.key);
    }
    line += part.lines;
    first[p + 1] = first[p] + part.items.size();
  }
  // A key given twice is filled once, at its first entry: every entry goes
  // into one open-addressed table on the pool's threads, and where two meet
  // with one key, the slot keeps the earlier and the later is dropped.
  const std::size_t total = first.back();
  std::size_t slots = 1;
  while (slots < 2 * total) slots *= 2;
  // A slot holds an entry's place among all plus one; 0 is no entry.
  std::vector<std::atomic<std::uint32_t>> table(slots);
  std::vector<std::atomic<bool>> dropped_at(total);
  const auto entry = [&](std::uint32_t g) -> std::pair<const Item&, std::size_t> {
    const std::size_t p = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), g) - first.begin()) - 1;
    return {parts[p].items[g - first[p]], parts[p].hashes[g - first[p]]};
  };
  pool.for_each(parts.size(), [&](std::size_t p) {
    const Part& part = parts[p];
    for (std::size_t k = 0; k < part.items.size(); ++k) {
      const auto g = static_cast<std::uint32_t>(first[p] + k + 1);
      const std::size_t hash = part.hashes[k];
      const std::string_view key = part.items[k].key;
      // A slot, once taken, only ever gets an earlier entry of its key.
      for (std::size_t at = hash & (slots - 1);; at = (at + 1) & (slots - 1)) {
        std::uint32_t held = table[at].load(std::memory_order_acquire);
        if (held == 0 && table[at].compare_exchange_strong(held, g, std::memory_order_acq_rel)) break;
        const auto [other, other_hash] = entry(held - 1);
        if (other_hash != hash || other.key != key) continue;
        // One key twice: the earlier entry stays, whichever came first.
        while (g < held && !table[at].compare_exchange_weak(held, g, std::memory_order_acq_rel)) {
        }
        dropped_at[std::max(g, held) - 1].store(true, std::memory_order_relaxed);
        break;
      }
    }
  });
  std::vector<std::vector<bool>> dropped(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t k = first[p]; k < first[p + 1]; ++k) {
      if (!dropped_at[k].load(std::memory_order_relaxed)) continue;
      dropped[p].resize(parts[p].items.size(), false);
      dropped[p][k - first[p]] = true;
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

std::string InPlaceWriter::open(const std::filesystem::path& output, std::string_view bytes, WorkPool& pool) {
  bytes_ = bytes;
  pool_ = &pool;
  return out_.open(output);
}

void InPlaceWriter::make(const std::vector<Item*>& items, std::size_t from, std::size_t to,
                         strdump::Buffer& out) const {
  const auto start = [&](std::size_t k) { return k == 0 ? 0 : k < items.size() ? items[k]->span.begin : bytes_.size(); };
  std::size_t at = start(from);
  const std::size_t until = start(to);
  std::size_t more = 0;
  for (std::size_t k = from; k < to; ++k) {
    const Item& item = *items[k];
    if (item.filled) more += item.origin.size() + item.note.size() + 2 * item.translation.size() + 32;
  }
  out.reserve_more(until - at + more);
  std::string piece;
  for (std::size_t k = from; k < to; ++k) {
    const Item& item = *items[k];
    if (!item.filled) continue;
    const PoSpan& span = item.span;
    out.append(bytes_.substr(at, span.notes_at - at));
    piece.clear();
    for (const std::string_view note : {item.origin, std::string_view(item.note)}) {
      if (note.empty()) continue;
      piece += "# ";
      piece += note;
      piece += '\n';
    }
    piece.append(bytes_.substr(span.notes_at, span.flags_begin - span.notes_at));
    if (item.fuzzy || !span.flags.empty()) {
      piece += "#,";
      if (item.fuzzy) piece += " fuzzy";
      if (!span.flags.empty()) {
        piece += item.fuzzy ? ", " : " ";
        piece += span.flags;
      }
      piece += '\n';
    }
    piece.append(bytes_.substr(span.flags_end, span.msgstr_begin - span.flags_end));
    po::append_string(piece, "", "msgstr", item.translation);
    out.append(piece);
    at = span.end;
    // Written: its memory goes back for the drafts still to be checked.
    std::string().swap(items[k]->translation);
  }
  out.append(bytes_.substr(at, until - at));
}

void InPlaceWriter::advance(const std::vector<Item*>& items, std::size_t end) {
  if (end <= next_) return;
  const std::size_t from = next_;
  next_ = end;
  sync_.acquire();
  Segment& segment = segments_.emplace_back();
  sync_.release();
  pool_->post([this, &items, &segment, from, end] {
    strdump::Buffer bytes;
    sync_.acquire();
    if (!spare_.empty()) {
      bytes.swap(spare_.back());
      spare_.pop_back();
    }
    sync_.release();
    bytes.clear();
    make(items, from, end, bytes);
    segment.bytes.swap(bytes);
    sync_.acquire();
    segment.made = true;
    store_ready();
    sync_.release();
  });
}

void InPlaceWriter::store_ready() {
  if (storing_) return;
  storing_ = true;
  while (stored_ < segments_.size() && segments_[stored_].made) {
    Segment& segment = segments_[stored_];
    sync_.release();
    // Stored by this thread, one of the pool's: handing each segment to the
    // output's own thread would cost a turn between threads each time.
    out_.write(segment.bytes.view());
    strdump::Buffer used;
    used.swap(segment.bytes);
    sync_.acquire();
    spare_.push_back(std::move(used));
    ++stored_;
  }
  storing_ = false;
  sync_.notify();
}

InPlaceWriter::~InPlaceWriter() {
  sync_.acquire();
  while (stored_ < segments_.size() || storing_) sync_.wait();
  sync_.release();
}

std::string InPlaceWriter::finish(const std::vector<Item*>& items) {
  advance(items, items.size());
  sync_.acquire();
  while (stored_ < segments_.size() || storing_) sync_.wait();
  sync_.release();
  // A file with no entry to fill has had no segment: it is copied whole.
  if (segments_.empty()) out_.write(bytes_);
  return out_.commit();
}

}  // namespace strkit
