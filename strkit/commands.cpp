#include "commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>

#include "common/error_text.h"
#include "common/no_memory.h"
#include "container/container_view.h"
#include "container/record_reads.h"
#include "container/record_walk.h"
#include "listing/listing.h"
#include "listing/listing_file.h"
#include "load.h"
#include "strdump/text.h"
#include "text/listing_text.h"
#include "threads.h"

namespace strkit {

namespace fs = std::filesystem;

namespace {

// Loads the input; when it cannot, the result says so and `ok` is false.
struct Opened {
  strdump::LoadedContainer container;
  FileResult result;
  bool ok = false;
};

std::string message(const Input& input, std::string_view reason) {
  return "strkit: " + display(input.path) + ": " + std::string(reason) + "\n";
}

Opened open_input(const Input& input) {
  Opened opened;
  opened.container = load(input.path);
  opened.ok = opened.container.outcome == strdump::LoadOutcome::loaded;
  if (!opened.ok) {
    opened.result.outcome = Outcome::unreadable;
    opened.result.err = message(input, opened.container.reason);
  }
  return opened;
}

void note_damage(const Input& input, const strdump::Damage& damage, FileResult& result) {
  if (!damage.any()) return;
  result.outcome = Outcome::damaged;
  result.err += message(input, strdump::describe(damage));
}


// "0x%08X, %3d, ", the head of a listing line, in ASCII at `o`; returns the end.
char* put_head(char* o, std::uint32_t offset, std::int32_t length) {
  static constexpr char digits[] = "0123456789ABCDEF";
  o[0] = '0';
  o[1] = 'x';
  for (int k = 0; k < 8; ++k) o[2 + k] = digits[offset >> (28 - 4 * k) & 0xF];
  o[10] = ',';
  o[11] = ' ';
  o += 12;
  char reversed[12];
  int n = 0;
  std::uint32_t magnitude = length < 0 ? 0u - static_cast<std::uint32_t>(length) : static_cast<std::uint32_t>(length);
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (length < 0) reversed[n++] = '-';
  for (int pad = n; pad < 3; ++pad) *o++ = ' ';
  while (n != 0) *o++ = reversed[--n];
  o[0] = ',';
  o[1] = ' ';
  return o + 2;
}

// The most bytes a UTF-8 listing line of a text of `text_bytes` bytes takes:
// the head (at most 27), three per text byte, LF, and what the text writer
// may write past its end.
constexpr std::uint64_t utf8_line_room(std::uint64_t text_bytes) {
  return 28 + 3 * text_bytes + strdump::listing_text_overrun;
}

// A control character that a terminal would obey rather than show: C0 but
// TAB and LF, DEL, and C1 (as UTF-8, C2 80 to C2 9F). Of its length in
// `text`, or 0.
std::size_t control_at(std::string_view text, std::size_t k) {
  const auto c = static_cast<unsigned char>(text[k]);
  if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return 1;
  if (c == 0xC2 && k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) <= 0x9F) return 2;
  return 0;
}

bool has_control(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (control_at(text, k) != 0) return true;
  }
  return false;
}

// `text` with each run of control characters in the byte notation, as the
// export writes them: ESC [ 2 J shows as ⟦1B⟧[2J.
std::string controls_in_notation(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  bool in_run = false;
  for (std::size_t k = 0; k < text.size();) {
    const std::size_t size = control_at(text, k);
    if (size == 0) {
      if (in_run) out += "\xE2\x9F\xA7";
      in_run = false;
      out += text[k++];
      continue;
    }
    if (!in_run) out += "\xE2\x9F\xA6";
    in_run = true;
    // The byte that decoded to it: itself, or for C1 the code point's.
    const auto byte = static_cast<unsigned char>(size == 1 ? text[k] : text[k + 1]);
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
    k += size;
  }
  if (in_run) out += "\xE2\x9F\xA7";
  return out;
}

constexpr std::size_t list_block_size = std::size_t{1} << 16;
constexpr std::size_t export_block_size = std::size_t{1} << 20;
constexpr std::size_t dump_block_size = std::size_t{1} << 20;

// The export's entry for a record of `container`, which may be read to its end.
strdump::ExportEntry export_entry(const strdump::SelectedRecord& r, std::span<const std::uint8_t> container) {
  return {r.group, r.record, r.offset, r.length, r.bytes, container.data() + container.size()};
}

// Adds one entry to `block`: most are written straight into it.
void add_entry(strdump::Exporter& exporter, const strdump::ExportEntry& entry, OutputBlock& block) {
  if (const std::uint64_t room = exporter.room_in_place(entry); room != 0) {
    block.reserve_more(room);
    block.set_end(exporter.put(entry, block.end()));
  } else {
    block.append(exporter.entry(entry));
  }
}

constexpr std::size_t scan_classes = 9;  // strdump::FindingKind
constexpr std::size_t overlap_class = scan_classes;
constexpr std::size_t line_feed_class = scan_classes + 1;
constexpr std::size_t structure_class = scan_classes + 2;

}  // namespace

void note_not_written(const fs::path& target, const std::string& failure, FileResult& result) {
  if (failure.empty()) return;
  result.err += "strkit: " + display(target) + ": " + failure + "\n";
  result.not_written = true;
}

FileResult dump_file(const Input& input) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  fs::path target = input.path;
  target += ".txt";
  OutputFile out;
  std::string failure = out.open(target, input.path);
  strdump::Damage damage;
  if (failure.empty()) {
    // The lines as strdump makes them, a block at a time, each full block
    // stored while the next is made. A small container's listing is one
    // block, sized to what it likely needs.
    const std::span<const std::uint8_t> bytes = opened.container.bytes();
    const std::uint8_t* const end = bytes.data() + bytes.size();
    const std::size_t block_size =
        std::min<std::size_t>(dump_block_size, 4 * bytes.size()) + static_cast<std::size_t>(strdump::line_room(0));
    OutputBlock block;
    block.reserve_more(block_size);
    const auto storage = [&block] {
      return std::span(reinterpret_cast<std::uint8_t*>(block.data()), block.capacity());
    };
    strdump::Listing lines{storage()};
    damage = strdump::walk_records(strdump::ContainerView{bytes}, [&](const strdump::SelectedRecord& record) {
      const std::uint64_t room = strdump::line_room(record.bytes.size());
      if (room > lines.room_left()) {
        block.set_end(block.data() + lines.bytes().size());
        out.write_behind(block);
        block.reserve_more(std::max<std::uint64_t>(block_size, room));
        lines = strdump::Listing::continuing(storage());
      }
      lines.write_line(record, end);
      return true;
    });
    block.set_end(block.data() + lines.bytes().size());
    out.write(block.bytes());
    failure = out.commit();
  }
  note_not_written(target, failure, result);
  note_damage(input, damage, result);
  return result;
}

FileResult list_file(const Input& input, ListFormat format, bool prefix,
                     const std::function<void(std::string_view)>* sink, bool terminal) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  strdump::Damage damage;
  if (format == ListFormat::text) {
    // The listing's lines in UTF-8, a block at a time: with a sink, they are
    // never held whole.
    const std::string line_prefix = prefix ? display(input.path) + ":" : std::string();
    const std::span<const std::uint8_t> bytes = opened.container.bytes();
    const std::uint8_t* const end = bytes.data() + bytes.size();
    // The lines go into one block of storage, written in place straight
    // from the records' bytes, and leave it when it is full; a line longer
    // than the block gets a larger one.
    std::vector<char> storage(list_block_size + utf8_line_room(0));
    std::size_t used = 0;
    const auto flush = [&] {
      const std::string_view lines(storage.data(), used);
      if (sink != nullptr) {
        (*sink)(lines);
      } else {
        result.out += lines;
      }
      used = 0;
    };
    damage = strdump::walk_records(strdump::ContainerView{bytes}, [&](const strdump::SelectedRecord& record) {
      // No bytes decode to no text, and no text gets no line.
      if (record.bytes.empty()) return true;
      const std::uint64_t room = line_prefix.size() + utf8_line_room(record.bytes.size());
      if (room > storage.size() - used) {
        flush();
        if (room > storage.size()) {
          if (room > std::numeric_limits<std::size_t>::max() / 2) strdump::no_memory();
          storage.resize(static_cast<std::size_t>(room));
        }
      }
      char* const line = storage.data() + used;
      char* o = line;
      std::memcpy(o, line_prefix.data(), line_prefix.size());
      o = put_head(o + line_prefix.size(), record.offset, record.length);
      char* const text = o;
      o = reinterpret_cast<char*>(
          strdump::put_utf8_text(record.bytes, end, reinterpret_cast<std::uint8_t*>(text)));
      std::string_view written(text, static_cast<std::size_t>(o - text));
      std::string shown;
      if (terminal && has_control(written)) {
        shown = controls_in_notation(written);
        written = shown;
      }
      if (!shown.empty() ||
          (!line_prefix.empty() && std::memchr(text, '\n', static_cast<std::size_t>(o - text)) != nullptr)) {
        // Every line the text makes starts with the prefix too, as grep -H
        // prints them: rare, as are control characters on a terminal, so
        // the line is rebuilt apart.
        std::string lines(line, static_cast<std::size_t>(text - line));
        for (const char c : written) {
          lines += c;
          if (c == '\n') lines += line_prefix;
        }
        lines += '\n';
        flush();
        if (sink != nullptr) {
          (*sink)(lines);
        } else {
          result.out += lines;
        }
        return true;
      }
      *o++ = '\n';
      used += static_cast<std::size_t>(o - line);
      return true;
    });
    flush();
  } else {
    // The export's entries, a block at a time as the text's lines are.
    strdump::ExportOptions options;
    options.file = display(input.path);
    options.csv_header = false;
    options.csv_guard = format != ListFormat::csv_raw;
    strdump::Exporter exporter(format == ListFormat::jsonl ? strdump::ExportFormat::jsonl : strdump::ExportFormat::csv,
                               options);
    const std::span<const std::uint8_t> bytes = opened.container.bytes();
    OutputBlock block;
    block.reserve_more(2 * list_block_size);
    const auto flush = [&] {
      if (sink != nullptr) {
        (*sink)(block.bytes());
      } else {
        result.out += block.bytes();
      }
      block.clear();
    };
    damage = strdump::walk_records(strdump::ContainerView{bytes}, [&](const strdump::SelectedRecord& r) {
      add_entry(exporter, export_entry(r, bytes), block);
      if (block.size() >= list_block_size) flush();
      return true;
    });
    flush();
  }
  note_damage(input, damage, result);
  return result;
}

namespace {

// A chunk of entries, and the block made of them.
struct EntryJob {
  std::vector<strdump::ExportEntry> entries;
  OutputBlock block;
  bool done = false;
};

// A second thread that makes entries, a chunk at a time, in the order given:
// for a large container the entries cost far more than the walk that finds
// them. It is given its next chunk while it makes one, so that it never
// waits for work.
class EntryHelper {
 public:
  EntryHelper(strdump::ExportFormat format, const strdump::ExportOptions& options) : exporter_(format, options) {
    run_ = [this] {
      sync_.acquire();
      for (;;) {
        while (queue_.empty() && !stop_) sync_.wait();
        if (queue_.empty()) break;
        EntryJob& job = *queue_.front();
        sync_.release();
        job.block.clear();
        job.block.reserve_more(export_block_size);
        for (const strdump::ExportEntry& entry : job.entries) add_entry(exporter_, entry, job.block);
        sync_.acquire();
        job.done = true;
        queue_.pop_front();
        sync_.notify();
      }
      sync_.release();
    };
    running_ = thread_.start(run_);
  }
  EntryHelper(const EntryHelper&) = delete;
  EntryHelper& operator=(const EntryHelper&) = delete;
  ~EntryHelper() {
    sync_.acquire();
    stop_ = true;
    sync_.notify();
    sync_.release();
    thread_.join();
  }

  // False when the system gave no thread: the caller makes every chunk.
  bool running() const { return running_; }

  // Queues `job`, which the caller keeps but leaves alone until it is done.
  void give(EntryJob& job) {
    sync_.acquire();
    job.done = false;
    queue_.push_back(&job);
    sync_.notify();
    sync_.release();
  }

  // Whether `job` is made; with `wait`, once it is.
  bool done(const EntryJob& job, bool wait) {
    sync_.acquire();
    while (wait && !job.done) sync_.wait();
    const bool made = job.done;
    sync_.release();
    return made;
  }

 private:
  Sync sync_;
  std::deque<EntryJob*> queue_;
  bool stop_ = false;
  strdump::Exporter exporter_;
  std::function<void()> run_;
  Threads thread_;
  bool running_ = false;
};

// Records per chunk; the container size from which a helper makes
// entries; how many chunks may wait to be stored, and how many the helper
// may hold.
constexpr std::size_t chunk_records = 2048;
constexpr std::size_t helper_from_bytes = std::size_t{8} << 20;
constexpr std::size_t chunks_ahead = 4;
constexpr std::size_t helper_jobs = 2;

}  // namespace

FileResult export_file(const Input& input, const fs::path& target, strdump::ExportFormat format,
                       const strdump::ExportOptions& options) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  strdump::ExportOptions own = options;
  own.file = display(input.within.generic_string());
  // Written a block at a time: the file is never held whole.
  OutputFile out;
  std::string failure = out.open(target, input.path);
  strdump::Damage damage;
  if (failure.empty()) {
    strdump::Exporter exporter(format, own);
    const std::span<const std::uint8_t> bytes = opened.container.bytes();
    // Twice the size at which a block is handed on, so that a common
    // entry's room, a bound several times its size, is always there; for a
    // small container, about what its file takes.
    OutputBlock block;
    block.reserve_more(std::min<std::uint64_t>(2 * export_block_size, 4 * std::uint64_t{bytes.size()} + 16384));
    std::string start;
    exporter.start(start);
    block.append(start);
    const strdump::ContainerView view{bytes};
    if (bytes.size() < helper_from_bytes || processors() < 2) {
      damage = strdump::walk_records(view, [&](const strdump::SelectedRecord& r) {
        add_entry(exporter, export_entry(r, bytes), block);
        // Stored by a thread of its own while the next block is made.
        if (block.size() >= export_block_size) {
          out.write_behind(block);
          block.reserve_more(2 * export_block_size);
        }
        return true;
      });
    } else {
      // This thread walks the records and gathers them in chunks. A chunk
      // goes to the helper while it holds fewer than helper_jobs, else this
      // thread makes it itself, so that neither waits on the other. The
      // blocks are stored in the chunks' order, each as soon as it and those
      // before it are made.
      std::array<EntryJob, helper_jobs> jobs;  // outlive the helper, which may use them
      EntryHelper helper(format, own);
      // A made chunk waiting for those before it: this thread's block, or
      // one of the helper's jobs.
      struct Made {
        OutputBlock block;
        EntryJob* job = nullptr;
      };
      std::deque<Made> made;
      made.push_back({std::move(block)});  // the file's start
      std::vector<OutputBlock> spare;
      const auto spare_block = [&] {
        OutputBlock b;
        if (!spare.empty()) {
          b = std::move(spare.back());
          spare.pop_back();
        }
        return b;
      };
      std::vector<EntryJob*> free_jobs;
      if (helper.running()) {
        for (EntryJob& job : jobs) free_jobs.push_back(&job);
      }
      const auto store_made = [&](bool wait) {
        while (!made.empty()) {
          Made& front = made.front();
          if (front.job != nullptr) {
            if (!helper.done(*front.job, wait)) return;
            std::swap(front.block, front.job->block);
            front.job->block = spare_block();
            free_jobs.push_back(front.job);
          }
          out.write_behind(front.block);
          spare.push_back(std::move(front.block));
          made.pop_front();
        }
      };
      std::vector<strdump::ExportEntry> chunk;
      chunk.reserve(chunk_records);
      const auto make_chunk = [&] {
        store_made(false);
        if (!free_jobs.empty()) {
          EntryJob& job = *free_jobs.back();
          free_jobs.pop_back();
          std::swap(job.entries, chunk);
          helper.give(job);
          made.push_back({{}, &job});
        } else {
          OutputBlock b = spare_block();
          b.reserve_more(export_block_size);
          for (const strdump::ExportEntry& entry : chunk) add_entry(exporter, entry, b);
          made.push_back({std::move(b)});
          if (made.size() > chunks_ahead) store_made(true);
        }
        chunk.clear();
      };
      damage = strdump::walk_records(view, [&](const strdump::SelectedRecord& r) {
        chunk.push_back(export_entry(r, bytes));
        if (chunk.size() == chunk_records) make_chunk();
        return true;
      });
      if (!chunk.empty()) make_chunk();
      store_made(true);
    }
    out.write(block.bytes());
    failure = out.commit();
  }
  note_not_written(target, failure, result);
  note_damage(input, damage, result);
  return result;
}

std::vector<Overlap> overlapping_records(std::span<const std::uint8_t> container) {
  const strdump::ContainerView view{container};
  const std::optional<strdump::ContainerHeader> header = view.header();
  if (!header) return {};
  struct Span {
    std::uint64_t start, end;
    std::uint32_t record;
  };
  std::vector<Span> spans;
  const std::uint64_t count = header->record_table_size / strdump::record_size;
  std::uint64_t table_end = 0;
  for (; table_end < count; ++table_end) {
    const auto index = static_cast<std::uint32_t>(table_end);
    const std::optional<std::int32_t> length = view.record_length(*header, index);
    const std::optional<std::uint32_t> offset = view.record_offset(*header, index);
    // The table runs past the end of the file: the rest is not there.
    if (!length || !offset) break;
    if (*length <= 0) continue;
    const std::uint32_t position = view.pool_start(*header) + *offset;
    if (position >= container.size()) continue;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{position} + static_cast<std::uint32_t>(*length),
                                                      container.size());
    spans.push_back({position, end, index});
  }
  // The listed records that the walk finds past the table, in the pool.
  strdump::walk_records(view, [&](const strdump::SelectedRecord& r) {
    if (r.record >= table_end) {
      const auto position = static_cast<std::uint64_t>(r.bytes.data() - container.data());
      spans.push_back({position, position + r.bytes.size(), r.record});
    }
    return true;
  });
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.record < b.record;
  });
  // A span overlaps an earlier one exactly when the earlier span reaching
  // furthest reaches past its start, and a later one exactly when the next
  // span starts before its end.
  std::vector<Overlap> out;
  std::size_t furthest = 0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (k > 0 && spans[furthest].end > spans[k].start) {
      out.push_back({spans[k].record, spans[furthest].record});
    } else if (k + 1 < spans.size() && spans[k + 1].start < spans[k].end) {
      out.push_back({spans[k].record, spans[k + 1].record});
    }
    if (k == 0 || spans[k].end > spans[furthest].end) furthest = k;
  }
  std::sort(out.begin(), out.end(), [](const Overlap& a, const Overlap& b) { return a.record < b.record; });
  return out;
}

namespace {

// A listed record's string over what the walk or the game reads apart from
// the texts: the header, the group table, the fields of a record (its own
// too) or the byte that decides whether a record is listed. Written in
// place, it would change them: apply refuses, or moves the string.
struct Covering {
  std::uint32_t record;
  std::size_t position;  // in the string, where the first such byte lies
  std::string what;
};

std::vector<Covering> structure_coverings(std::span<const std::uint8_t> container) {
  std::vector<Covering> out;
  const strdump::ContainerView view{container};
  const std::optional<strdump::ContainerHeader> header = view.header();
  if (!header) return out;
  const strdump::ContainerReads reads = strdump::container_reads(view);
  strdump::walk_records(view, [&](const strdump::SelectedRecord& r) {
    const auto begin = static_cast<std::uint64_t>(r.bytes.data() - container.data());
    const std::uint64_t end = begin + r.bytes.size();
    const auto at = [&](std::uint64_t position) { return static_cast<std::size_t>(std::max(position, begin) - begin); };
    if (const auto read = reads.structure.other_than(begin, end, r.record)) {
      const std::string other = std::to_string(read->record);
      switch (read->kind) {
        case strdump::ReadKind::header: out.push_back({r.record, at(read->begin), "covers the header"}); break;
        case strdump::ReadKind::group_table: out.push_back({r.record, at(read->begin), "covers the group table"}); break;
        case strdump::ReadKind::third_byte:
          out.push_back({r.record, at(read->begin), "covers the byte that decides whether record " + other + " is listed"});
          break;
        default: out.push_back({r.record, at(read->begin), "covers the fields of record " + other}); break;
      }
      return true;
    }
    for (const std::uint32_t field : {strdump::length_field_position(view, *header, r.record),
                                      strdump::offset_field_position(view, *header, r.record)}) {
      if (field < end && begin < std::uint64_t{field} + 4) {
        out.push_back({r.record, at(field), "covers its own fields"});
        break;
      }
    }
    return true;
  });
  std::stable_sort(out.begin(), out.end(), [](const Covering& a, const Covering& b) { return a.record < b.record; });
  return out;
}

}  // namespace

std::size_t finding_class_count() { return scan_classes + 3; }

std::string_view finding_class_name(std::size_t k) {
  if (k == overlap_class) return "overlapping-span";
  if (k == line_feed_class) return "line-feed";
  if (k == structure_class) return "overlapping-structure";
  return strdump::finding_name(static_cast<strdump::FindingKind>(k));
}

bool finding_class_is_lossy(std::size_t k) {
  if (k == overlap_class || k == structure_class) return true;
  if (k == line_feed_class) return false;
  return strdump::is_lossy(static_cast<strdump::FindingKind>(k));
}

FileResult check_file(const Input& input) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  result.counts.assign(finding_class_count(), 0);
  const strdump::ContainerRecords records = strdump::read_container(opened.container.bytes());
  const std::vector<Overlap> overlaps = overlapping_records(opened.container.bytes());
  const std::vector<Covering> coverings = structure_coverings(opened.container.bytes());
  const std::string path = display(input.path);
  std::vector<strdump::Finding> findings;
  struct Run {
    std::size_t k, start, end;
  };
  std::vector<Run> runs;
  constexpr std::size_t no_run = std::numeric_limits<std::size_t>::max();
  std::array<std::size_t, scan_classes> open_run{};
  char head[96];
  const auto line = [&](const strdump::Record& r, std::size_t position, std::size_t k, std::string_view detail) {
    std::snprintf(head, sizeof head, ": record %u at 0x%08X, byte %zu: ", static_cast<unsigned>(r.record),
                  static_cast<unsigned>(r.offset), position);
    result.out += path;
    result.out += head;
    result.out += finding_class_name(k);
    result.out += finding_class_is_lossy(k) ? " (lossy)" : " (note)";
    result.out += detail;
    result.out += '\n';
    ++result.counts[k];
  };
  for (const strdump::Record& r : records.records) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(r.raw.data());
    findings.clear();
    strdump::scan_cp932({raw, r.raw.size()}, findings);
    // One line for each run of a class: a finding that starts where the
    // last of its class ended adds to that one. Runs begin in byte order.
    runs.clear();
    open_run.fill(no_run);
    for (const strdump::Finding& f : findings) {
      const auto k = static_cast<std::size_t>(f.kind);
      if (open_run[k] != no_run && runs[open_run[k]].end == f.position) {
        runs[open_run[k]].end = f.position + f.size;
        continue;
      }
      open_run[k] = runs.size();
      runs.push_back({k, f.position, f.position + f.size});
    }
    for (const Run& run : runs) {
      std::string bytes = ": ";
      for (std::size_t b = run.start; b < run.end && b < r.raw.size(); ++b) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(raw[b]));
        bytes += hex;
      }
      line(r, run.start, run.k, bytes);
    }
    const auto overlap = std::lower_bound(overlaps.begin(), overlaps.end(), r.record,
                                          [](const Overlap& o, std::uint32_t record) { return o.record < record; });
    if (overlap != overlaps.end() && overlap->record == r.record) {
      line(r, 0, overlap_class, ": shares bytes with record " + std::to_string(overlap->other));
    }
    const auto covering = std::lower_bound(coverings.begin(), coverings.end(), r.record,
                                           [](const Covering& c, std::uint32_t record) { return c.record < record; });
    if (covering != coverings.end() && covering->record == r.record) {
      line(r, covering->position, structure_class, ": " + covering->what);
    }
    // A line feed after the first NUL is not in the text: that is text after a NUL.
    const std::size_t lf = r.raw.find('\n');
    if (lf != std::string::npos && lf < r.raw.find('\0')) line(r, lf, line_feed_class, "");
  }
  note_damage(input, records.damage, result);
  return result;
}

}  // namespace strkit
