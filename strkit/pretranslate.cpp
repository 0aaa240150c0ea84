#include "pretranslate.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "files.h"
#include "load.h"
#include "po_in_place.h"
#include "pretranslate_items.h"
#include "run.h"
#include "strdump/po.h"
#include "strdump/text.h"
#include "translations.h"
#include "work_pool.h"

namespace strkit {
namespace {

namespace fs = std::filesystem;
namespace po = strdump::po;

std::string message(std::string_view who, std::string_view reason) {
  return "strkit: " + std::string(who) + ": " + std::string(reason) + "\n";
}

void error_line(std::string_view who, std::string_view reason) { write_err(message(who, reason)); }

// --- The catalogue, in its format -------------------------------------

struct JsonLine {
  std::string text;     // as read, without its line end
  std::string ending;   // "\n", "\r\n" or nothing
  std::optional<nlohmann::ordered_json> object;
};

struct Catalogue {
  TranslationFormat format = TranslationFormat::po;
  strdump::LoadedContainer file;       // its bytes, which an in-place read refers to
  std::string_view bytes;
  bool in_place = false;               // an export-shaped PO file, read and written in place
  std::vector<std::vector<Item>> parts;  // its untranslated entries, in parts in order
  std::vector<std::unique_ptr<char[]>> part_texts;  // sources an in-place read keeps
  std::deque<std::string> texts;        // sources of a catalogue read whole
  po::Catalogue po;                    // any other PO file
  std::vector<JsonLine> lines;
};

std::optional<std::size_t> po_budget(const po::Entry& e) {
  for (const std::string& comment : e.extracted_comments) {
    if (const auto n = comment_budget(comment)) return n;
  }
  return std::nullopt;
}

// The entries to fill of a catalogue read whole: untranslated, not
// obsolete, not plural, with a key of their own.
std::vector<Item> untranslated(Catalogue& cat) {
  std::vector<Item> items;
  std::unordered_map<std::string, bool> keys;
  const auto add = [&](Item item) {
    if (!keys.emplace(item.key, true).second) return;
    tokenize(item);
    items.push_back(std::move(item));
  };
  if (cat.format == TranslationFormat::po) {
    for (std::size_t k = 0; k < cat.po.entries.size(); ++k) {
      const po::Entry& e = cat.po.entries[k];
      if (e.obsolete || e.source_plural || !e.translation.empty() || e.source.empty()) continue;
      Item item;
      item.entry = k;
      item.key = e.context ? *e.context : "line:" + std::to_string(e.line);
      item.source = cat.texts.emplace_back(e.source);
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
    if (text->get_ref<const std::string&>().empty()) continue;
    item.source = cat.texts.emplace_back(text->get<std::string>());
    if (const auto length = o.find("length"); length != o.end() && length->is_number_unsigned()) {
      item.budget = length->get<std::size_t>();
    }
    add(std::move(item));
  }
  return items;
}

std::optional<Catalogue> read_catalogue(const fs::path& path, WorkPool& pool, std::string& error) {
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
  cat.bytes = bytes;
  cat.format = *format;
  if (cat.format == TranslationFormat::po) {
    if (auto read = read_in_place(bytes, pool)) {
      cat.in_place = true;
      cat.parts = std::move(read->parts);
      cat.part_texts = std::move(read->texts);
      return cat;
    }
    po::ReadResult read = po::read(bytes);
    if (!read.error.empty()) return error = read.error, std::nullopt;
    cat.po = std::move(read.catalogue);
    cat.parts.push_back(untranslated(cat));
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
  cat.parts.push_back(untranslated(cat));
  return cat;
}

// A catalogue read whole, with its filled entries, in its format.
std::string written(Catalogue& cat, const std::vector<Item*>& items) {
  for (const Item* item : items) {
    if (!item->filled) continue;
    if (cat.format == TranslationFormat::po) {
      po::Entry& e = cat.po.entries[item->entry];
      e.translation = item->translation;
      e.fuzzy = item->fuzzy;
      e.translator_comments.emplace_back(item->origin);
      if (!item->note.empty()) e.translator_comments.push_back(item->note);
      continue;
    }
    JsonLine& line = cat.lines[item->entry];
    nlohmann::ordered_json& o = *line.object;
    o["translation"] = item->translation;
    if (item->fuzzy) o["fuzzy"] = true;
    std::string comment(item->origin);
    if (!item->note.empty()) comment += "; " + item->note;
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
  std::string origin;  // the comment it gives
};

// Matches by their source text, looked up by a view of it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
using Memory = std::unordered_map<std::string, Match, TextHash, std::equal_to<>>;

bool read_memories(const std::vector<fs::path>& paths, Memory& matches) {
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
    const std::string name = display(path.filename());
    for (const TranslationEntry& e : file.entries) {
      if (e.fuzzy || e.translation.empty() || e.source.empty()) continue;
      matches.emplace(e.source, Match{e.translation, name, "pretranslated from " + name + " (the same text)"});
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
//
// Batches go to the program one at a time, on this thread; its answers are
// read as it writes them and checked on the pool's threads, a run of them at
// a time, while the next batch goes to the program. What the checks say is
// written in the order of the program's lines, batch after batch, and an
// export-shaped output is written front to back as its entries become final.

// An answer to check (its text where the program's output was read, which
// its chunk holds), or a message in its place among them.
struct Event {
  Item* item = nullptr;
  std::string_view answer;
  std::string message;
};

// A run of one batch's events, checked as one task.
struct Chunk {
  std::vector<Event> events;
  std::vector<std::shared_ptr<const void>> holds;  // the output their answers are in
  std::string closing;                 // the batch's own messages, in its last chunk
  std::optional<std::size_t> final_to; // the entries before items[final_to] are final once it is checked
  std::string report;                  // the messages, once checked
  bool checked = false;
};

class Checker {
 public:
  Checker(WorkPool& pool, const std::vector<Item*>& items, InPlaceWriter* writer, const PretranslateRequest& request,
          std::string_view origin)
      : pool_(pool), items_(items), writer_(writer), request_(request), origin_(origin) {}

  void post(Chunk chunk) {
    sync_.acquire();
    chunks_.push_back(std::move(chunk));
    Chunk& posted = chunks_.back();
    sync_.release();
    pool_.post([this, &posted] { check_chunk(posted); });
  }

  // Till every chunk posted has been checked and reported.
  void wait() {
    sync_.acquire();
    while (reported_ < chunks_.size() || emitting_) sync_.wait();
    sync_.release();
  }

  std::size_t refused() const { return refused_; }

 private:
  void check_chunk(Chunk& chunk) {
    std::size_t refused = 0;
    for (Event& e : chunk.events) {
      if (e.item == nullptr) {
        chunk.report += e.message;
        continue;
      }
      Item& it = *e.item;
      Checked c = check(it, e.answer, request_.grow);
      if (!c.why.empty()) {
        chunk.report += message(display(request_.catalogue), it.key + ": refused: " + c.why);
        ++refused;
        continue;
      }
      it.filled = true;
      it.translation = std::move(c.text);
      it.origin = origin_;
      it.note = std::move(c.note);
    }
    chunk.report += chunk.closing;
    refused_ += refused;
    // The thread that finds the next chunk to report reports it and those
    // after it that are ready; the others go back to checking.
    sync_.acquire();
    chunk.checked = true;
    if (emitting_) {
      sync_.release();
      return;
    }
    emitting_ = true;
    while (reported_ < chunks_.size() && chunks_[reported_].checked) {
      Chunk& next = chunks_[reported_];
      sync_.release();
      if (!next.report.empty()) write_err(next.report);
      if (writer_ != nullptr && next.final_to) writer_->advance(items_, *next.final_to);
      next = Chunk{};
      next.checked = true;
      sync_.acquire();
      ++reported_;
    }
    emitting_ = false;
    sync_.notify();
    sync_.release();
  }

  WorkPool& pool_;
  const std::vector<Item*>& items_;
  InPlaceWriter* writer_;
  const PretranslateRequest& request_;
  std::string_view origin_;  // the comment of a draft the program made
  Sync sync_;
  std::deque<Chunk> chunks_;
  std::size_t reported_ = 0;
  bool emitting_ = false;
  std::atomic<std::size_t> refused_{0};
};

// The lines a batch sends: each entry's key and text, as JSON.
std::string request_lines(const std::vector<Item*>& items, const std::vector<std::size_t>& pending, std::size_t first,
                          std::size_t last, bool utf8) {
  std::string input;
  std::size_t size = 0;
  for (std::size_t k = first; k < last; ++k) size += items[pending[k]]->key.size() + sent(*items[pending[k]]).size() + 20;
  input.reserve(size + size / 8);
  for (std::size_t k = first; k < last; ++k) {
    const Item& item = *items[pending[k]];
    input += "{\"key\":";
    append_json_quoted(input, item.key, utf8);
    input += ",\"text\":";
    append_json_quoted(input, sent(item), utf8);
    input += "}\n";
  }
  return input;
}

struct Batch {
  std::size_t first = 0, last = 0;  // in pending
  std::vector<std::string> input;   // its lines, in pieces
  // Its keys one after another, a piece of `piece_keys` entries at a time:
  // answers are matched against them, not against entries spread over the
  // memory.
  static constexpr std::size_t piece_keys = 1024;
  std::vector<std::string> keys;
  std::vector<std::vector<std::uint32_t>> key_ends;  // in each piece's keys
  std::string_view key(std::size_t k) const {
    const std::size_t piece = k / piece_keys, at = k % piece_keys;
    const std::size_t begin = at == 0 ? 0 : key_ends[piece][at - 1];
    return std::string_view(keys[piece]).substr(begin, key_ends[piece][at] - begin);
  }
};

// One batch through the program; failed when the run failed (it could not
// start, exited otherwise than with 0, was stopped, or wrote a line that is
// not an answer), fatal when it cannot be started at all.
struct BatchResult {
  bool failed = false;
  std::string fatal;
};

// A run of the program's output lines, read as answers on the pool. The
// key and translation of an answer are seen in `raw`, or in `unescaped`
// when they held escapes.
struct ParsedLine {
  enum class Kind { blank, answer, not_json, not_an_answer } kind = Kind::blank;
  std::string_view key, translation;
};
struct Parsed {
  std::string raw;  // whole lines
  std::vector<ParsedLine> lines;
  std::unique_ptr<char[]> unescaped;
  bool done = false;  // under the batch's lock, once read
};

// Runs let go (their answers checked) come back for the output still to be
// read: memory already faulted in costs far less than fresh.
class SpareRuns {
 public:
  std::shared_ptr<Parsed> get(std::string_view first, std::string_view second) {
    std::unique_ptr<Parsed> run;
    sync_.acquire();
    if (!spare_.empty()) {
      run = std::move(spare_.back());
      spare_.pop_back();
    }
    sync_.release();
    if (!run) run = std::make_unique<Parsed>();
    run->raw.assign(first);
    run->raw.append(second);
    run->lines.clear();
    run->done = false;
    return std::shared_ptr<Parsed>(run.release(), [this](Parsed* back) {
      back->unescaped.reset();
      sync_.acquire();
      spare_.emplace_back(back);
      sync_.release();
    });
  }

 private:
  Sync sync_;
  std::vector<std::unique_ptr<Parsed>> spare_;
};

void parse_lines(Parsed& parsed) {
  // No JSON string unescapes longer than it is written, so the lines' size
  // holds every key and translation that needs copying.
  parsed.unescaped.reset(new char[parsed.raw.size() + 1]);
  std::size_t used = 0;
  const auto keep = [&](std::string_view text) -> std::string_view {
    const char* begin = parsed.raw.data();
    if (!text.empty() && std::less_equal<>()(begin, text.data()) && std::less<>()(text.data(), begin + parsed.raw.size())) {
      return text;
    }
    std::copy(text.begin(), text.end(), parsed.unescaped.get() + used);
    const std::string_view kept(parsed.unescaped.get() + used, text.size());
    used += text.size();
    return kept;
  };
  Answer quick;
  const std::string_view raw = parsed.raw;
  for (std::size_t from = 0; from < raw.size();) {
    std::size_t lf = raw.find('\n', from);
    if (lf == std::string_view::npos) lf = raw.size();
    std::string_view line = raw.substr(from, lf - from);
    from = lf + 1;
    ParsedLine& out = parsed.lines.emplace_back();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (quick_answer(line, quick)) {
      out.kind = ParsedLine::Kind::answer;
      out.key = keep(quick.key);
      out.translation = keep(quick.translation);
      continue;
    }
    nlohmann::json answer;
    try {
      answer = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception&) {
      out.kind = ParsedLine::Kind::not_json;
      continue;
    }
    const auto key_member = answer.find("key");
    const auto translation_member = answer.find("translation");
    if (!answer.is_object() || key_member == answer.end() || !key_member->is_string() ||
        translation_member == answer.end() || !translation_member->is_string()) {
      out.kind = ParsedLine::Kind::not_an_answer;
      continue;
    }
    out.kind = ParsedLine::Kind::answer;
    out.key = keep(key_member->get_ref<const std::string&>());
    out.translation = keep(translation_member->get_ref<const std::string&>());
  }
}

BatchResult run_batch(const std::vector<std::string>& words, const std::vector<Item*>& items,
                      const std::vector<std::size_t>& pending, const Batch& batch, std::size_t number,
                      const PretranslateRequest& request, WorkPool& pool, SpareRuns& spare, Checker& checker) {
  constexpr std::size_t chunk_size = 512;
  BatchResult result;
  const std::string who = program_name(words[0]);
  const std::size_t count = batch.last - batch.first;
  const auto item_at = [&](std::size_t k) -> Item& { return *items[pending[batch.first + k]]; };
  // The entry a key answers: most programs answer in order, so the one
  // after the last answered is tried first, and a map of the batch's keys
  // is made only for a program that does not. Keys are unique in a run.
  std::vector<bool> answered(count, false);
  std::size_t answers = 0, next = 0, unanswered = 0;
  std::unordered_map<std::string_view, std::size_t> by_key;
  const auto answered_entry = [&](std::string_view key) -> std::optional<std::size_t> {
    std::size_t k = next;
    if (k >= count || batch.key(k) != key) {
      if (by_key.empty()) {
        by_key.reserve(count);
        for (std::size_t n = 0; n < count; ++n) by_key.emplace(batch.key(n), n);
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
  const std::string which = "batch " + std::to_string(number) + " (" + item_at(0).key +
                            (count > 1 ? " to " + item_at(count - 1).key : "") + ")";
  Chunk chunk;
  chunk.events.reserve(chunk_size);
  std::shared_ptr<const void> holding;  // the run of output whose lines are being taken
  std::size_t line_number = 0, bad_lines = 0;
  // Each parsed line in the order the program wrote it: matched to its
  // entry, and handed on to be checked.
  const auto take_line = [&](const ParsedLine& line) {
    ++line_number;
    if (line.kind == ParsedLine::Kind::blank) return;
    // The first bad line of a run is shown; a program that writes nothing
    // but bad lines would otherwise bury the messages that matter.
    const auto malformed = [&](std::string_view why) {
      if (bad_lines++ == 0) {
        chunk.events.push_back(
            {nullptr, {}, message(who, which + ": line " + std::to_string(line_number) + " of its output: " + std::string(why))});
      }
      result.failed = true;
    };
    if (line.kind == ParsedLine::Kind::not_json) return malformed("not JSON");
    if (line.kind == ParsedLine::Kind::not_an_answer) {
      return malformed("not an object with the strings \"key\" and \"translation\"");
    }
    const std::optional<std::size_t> entry = answered_entry(line.key);
    if (!entry) return malformed(json_quoted(line.key) + " is no key of the batch, or was answered before");
    Item& it = item_at(*entry);
    chunk.events.push_back({&it, line.translation, {}});
    while (unanswered < count && answered[unanswered]) ++unanswered;
    if (chunk.events.size() >= chunk_size) {
      // The entries before the first still unanswered are final once this
      // chunk is checked: each was answered in it or in one before it.
      chunk.final_to = pending[batch.first + unanswered];
      if (unanswered == count) chunk.final_to.reset();
      checker.post(std::move(chunk));
      chunk = Chunk{};
      chunk.events.reserve(chunk_size);
      if (holding) chunk.holds.push_back(holding);
    }
  };
  // The output in runs of whole lines, each read on the pool as it comes.
  // The thread that finishes the run next in order takes it, and those after
  // it that are read, line by line in the order the program wrote them, so
  // that this thread does nothing but move bytes.
  std::deque<std::shared_ptr<Parsed>> runs;  // under `order`, as are the two below
  std::size_t taken = 0;
  bool taking = false;
  Sync order;
  const auto take_ready = [&] {  // with `order` held
    if (taking) return;
    taking = true;
    while (taken < runs.size() && runs[taken]->done) {
      const std::shared_ptr<Parsed> ready = runs[taken];
      order.release();
      // The chunks that take its answers hold it till they are checked.
      holding = ready;
      chunk.holds.push_back(holding);
      for (const ParsedLine& line : ready->lines) take_line(line);
      holding.reset();
      order.acquire();
      runs[taken].reset();
      ++taken;
    }
    taking = false;
    order.notify();
  };
  const auto parse = [&](std::string_view first, std::string_view second) {
    std::shared_ptr<Parsed> parsed = spare.get(first, second);
    order.acquire();
    runs.push_back(parsed);
    order.release();
    pool.post([&, parsed = parsed.get()] {
      parse_lines(*parsed);
      order.acquire();
      parsed->done = true;
      take_ready();
      order.release();
    });
  };
  std::string partial;
  const std::vector<std::string_view> input(batch.input.begin(), batch.input.end());
  const ChildRun run = run_child(words, input, request.timeout, [&](std::string_view block) {
    const std::size_t lf = block.rfind('\n');
    if (lf == std::string_view::npos) {
      partial += block;
      return;
    }
    parse(partial, block.substr(0, lf + 1));
    partial.assign(block.substr(lf + 1));
  });
  if (!run.started) {
    result.failed = true;
    result.fatal = message(who, "cannot run: " + run.error);
    return result;
  }
  // A line cut off by a stop is not an answer, but no fault of the line.
  if (!partial.empty() && !run.timed_out) parse(partial, {});
  order.acquire();
  while (taken < runs.size() || taking) order.wait();
  order.release();
  std::string& closing = chunk.closing;
  if (bad_lines > 1) closing += message(who, which + ": " + plural(bad_lines - 1, "more line", "more lines") + " not answers");
  if (run.timed_out) {
    closing += message(who, which + ": stopped after " + seconds_text(*request.timeout) + " seconds (--timeout)");
    result.failed = true;
  } else if (!run.exited) {
    closing += message(who, which + ": ended by a signal");
    result.failed = true;
  } else if (run.status != 0) {
    closing += message(who, which + ": exited with status " + std::to_string(run.status));
    result.failed = true;
  }
  if (!result.failed && answers == 0) {
    // Exited well, having answered nothing: no program to go on with.
    closing += message(who, which + ": answered none of its " + plural(count, "entry", "entries"));
    result.failed = true;
  }
  chunk.final_to = batch.last < pending.size() ? pending[batch.last] : items.size();
  checker.post(std::move(chunk));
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
  // The pool reads a large catalogue in parts, and reads and checks answers
  // while the program writes more; three cores are left to the program,
  // this thread and the output's stores.
  WorkPool pool(std::min(std::max(processors(), 4u), 16u) - 3);
  std::string error;
  std::optional<Catalogue> cat;
  try {
    cat = read_catalogue(request.catalogue, pool, error);
  } catch (const nlohmann::json::exception&) {
    // read_translations has checked every line with the same parser first.
    error = "not JSON Lines";
  }
  if (!cat) {
    error_line(display(request.catalogue), error);
    return 2;
  }
  Memory memory;
  if (!read_memories(request.memories, memory)) return 2;
  // The output is made before the program runs, so that a run's work is
  // never lost to an output that cannot be written.
  InPlaceWriter in_place;
  OutputFile whole;
  if (const std::string failure = cat->in_place ? in_place.open(request.output, cat->bytes, pool) : whole.open(request.output);
      !failure.empty()) {
    error_line(display(request.output), failure);
    return 2;
  }

  // Every entry in the file's order, gathered part by part on the pool.
  std::vector<Item*> items;
  std::vector<std::size_t> part_at(cat->parts.size() + 1, 0);
  for (std::size_t p = 0; p < cat->parts.size(); ++p) part_at[p + 1] = part_at[p] + cat->parts[p].size();
  items.resize(part_at.back());
  std::vector<std::size_t> clashes(cat->parts.size(), 0);
  pool.for_each(cat->parts.size(), [&](std::size_t p) {
    for (std::size_t k = 0; k < cat->parts[p].size(); ++k) {
      Item& item = cat->parts[p][k];
      items[part_at[p] + k] = &item;
      clashes[p] += item.clashes ? 1 : 0;
    }
  });
  std::size_t from_memory = 0, refused = 0, failures = 0;
  std::vector<std::size_t> pending;
  const bool each_to_the_program =
      memory.empty() && !words.empty() && std::all_of(clashes.begin(), clashes.end(), [](std::size_t n) { return n == 0; });
  if (each_to_the_program) {
    pending.resize(items.size());
    for (std::size_t k = 0; k < pending.size(); ++k) pending[k] = k;
  }
  for (std::size_t k = 0; k < items.size() && !each_to_the_program; ++k) {
    Item& item = *items[k];
    if (item.clashes) {
      error_line(display(request.catalogue), item.key + ": refused: its text holds " + std::string(token_open) +
                                                 " or " + std::string(token_close) + ", which tokens are made of");
      ++refused;
      continue;
    }
    if (const auto match = memory.empty() ? memory.end() : memory.find(item.source); match != memory.end()) {
      Checked c = check(item, in_tokens(item, match->second.translation), request.grow);
      if (c.why.empty()) {
        item.filled = true;
        item.fuzzy = !request.trust_memory;
        item.translation = std::move(c.text);
        item.origin = match->second.origin;
        item.note = std::move(c.note);
        ++from_memory;
        continue;
      }
      error_line(display(request.catalogue), item.key + ": the match in " + match->second.file + " refused: " + c.why);
      ++refused;
    }
    if (!words.empty()) pending.push_back(k);
  }

  // Every batch's lines, made on the pool in pieces of at most a thousand
  // entries or so, a large batch's pieces then joined.
  std::vector<Batch> batches;
  for (std::size_t at = 0; at < pending.size(); at += request.batch) {
    Batch& batch = batches.emplace_back();
    batch.first = at;
    batch.last = std::min(pending.size(), at + request.batch);
  }
  {
    constexpr std::size_t piece_size = Batch::piece_keys;
    struct Piece {
      std::size_t batch = 0, first = 0, last = 0;
      std::string lines, keys;
      std::vector<std::uint32_t> key_ends;  // in keys
    };
    std::vector<Piece> pieces;
    for (std::size_t b = 0; b < batches.size(); ++b) {
      for (std::size_t at = batches[b].first; at < batches[b].last; at += piece_size) {
        Piece& piece = pieces.emplace_back();
        piece.batch = b;
        piece.first = at;
        piece.last = std::min(batches[b].last, at + piece_size);
      }
    }
      pool.for_each(pieces.size(), [&](std::size_t k) {
      Piece& piece = pieces[k];
      piece.lines = request_lines(items, pending, piece.first, piece.last, cat->in_place);
      piece.key_ends.reserve(piece.last - piece.first);
      for (std::size_t n = piece.first; n < piece.last; ++n) {
        piece.keys += items[pending[n]]->key;
        piece.key_ends.push_back(static_cast<std::uint32_t>(piece.keys.size()));
      }
    });
      for (Piece& piece : pieces) {
      Batch& batch = batches[piece.batch];
      batch.keys.push_back(std::move(piece.keys));
      batch.key_ends.push_back(std::move(piece.key_ends));
      batch.input.push_back(std::move(piece.lines));
    }
  }

  const std::string by_program = words.empty() ? std::string() : "pretranslated by " + program_name(words[0]);
  SpareRuns spare;  // outlives the checker, whose chunks hold runs
  Checker checker(pool, items, cat->in_place ? &in_place : nullptr, request, by_program);
  bool stopped = false;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    const BatchResult result = run_batch(words, items, pending, batches[b], b + 1, request, pool, spare, checker);
    batches[b].input.clear();
    if (!result.fatal.empty()) {
      checker.wait();
      write_err(result.fatal);
      return 2;
    }
    if (result.failed && ++failures >= request.max_failures) {
      stopped = b + 1 < batches.size();
      break;
    }
  }
  checker.wait();
  if (stopped) {
    error_line(program_name(words[0]), plural(failures, "failed batch", "failed batches") +
                                           " (--max-failures): the run stops; run pretranslate on its output to carry on");
  }
  refused += checker.refused();
  std::size_t from_program = 0, fuzzy = 0;
  for (const Item* item : items) fuzzy += item->filled && item->fuzzy ? 1u : 0u;
  for (const std::size_t k : pending) from_program += items[k]->filled ? 1u : 0u;

  const std::size_t left = items.size() - from_memory - from_program;
  std::string failure;
  if (cat->in_place) {
    failure = in_place.finish(items);
  } else {
    whole.write(written(*cat, items));
    failure = whole.commit();
  }
  if (!failure.empty()) {
    error_line(display(request.output), failure);
    return 2;
  }
  const std::string summary = plural(items.size(), "untranslated entry", "untranslated entries") + ": " +
                              std::to_string(from_memory) + " from earlier catalogues, " +
                              std::to_string(from_program) + " from the program (" + std::to_string(fuzzy) +
                              " of all filled marked fuzzy), " + plural(refused, "draft", "drafts") + " refused, " +
                              std::to_string(left) + " left untranslated\n";
  write_out(summary);
  // The entries, a hundred thousand small blocks and more, are left for the
  // system to take back when the command ends, as lint leaves its own:
  // freeing them one by one costs more than writing them. Held here, they
  // are reachable, no leak; a later call frees those of the one before.
  static Catalogue* left_at_exit = nullptr;
  delete left_at_exit;
  left_at_exit = new Catalogue(std::move(*cat));
  return left == 0 && failures == 0 ? 0 : 1;
}

}  // namespace strkit
