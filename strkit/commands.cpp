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

constexpr std::size_t list_block_size = std::size_t{1} << 16;
constexpr std::size_t export_block_size = std::size_t{1} << 20;
constexpr std::size_t dump_block_size = std::size_t{1} << 20;

// The export's entry for a record of `container`, which may be read to its end.
strdump::ExportEntry export_entry(const strdump::SelectedRecord& r, std::span<const std::uint8_t> container) {
  return {r.group, r.index, r.offset, r.length, r.bytes, container.data() + container.size()};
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
                     const std::function<void(std::string_view)>* sink) {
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
      if (!line_prefix.empty() && std::memchr(text, '\n', static_cast<std::size_t>(o - text)) != nullptr) {
        // Every line the text makes starts with the prefix too, as grep -H
        // prints them: rare, so the line is rebuilt apart.
        std::string lines(line, static_cast<std::size_t>(text - line));
        for (const char* c = text; c != o; ++c) {
          lines += *c;
          if (*c == '\n') lines += line_prefix;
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
    thread_.start(run_);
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
      for (EntryJob& job : jobs) free_jobs.push_back(&job);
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
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::uint32_t>(i);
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

std::size_t finding_class_count() { return scan_classes + 2; }

std::string_view finding_class_name(std::size_t k) {
  if (k == overlap_class) return "overlapping-span";
  if (k == line_feed_class) return "line-feed";
  return strdump::finding_name(static_cast<strdump::FindingKind>(k));
}

bool finding_class_is_lossy(std::size_t k) {
  if (k == overlap_class) return true;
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
  const std::string path = display(input.path);
  std::vector<strdump::Finding> findings;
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
    for (const strdump::Finding& f : findings) {
      std::string bytes = ": ";
      for (std::size_t b = f.position; b < f.position + f.size && b < r.raw.size(); ++b) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(raw[b]));
        bytes += hex;
      }
      line(r, f.position, static_cast<std::size_t>(f.kind), bytes);
    }
    const auto overlap = std::lower_bound(overlaps.begin(), overlaps.end(), r.record,
                                          [](const Overlap& o, std::uint32_t record) { return o.record < record; });
    if (overlap != overlaps.end() && overlap->record == r.record) {
      line(r, 0, overlap_class, ": shares bytes with record " + std::to_string(overlap->other));
    }
    // A line feed after the first NUL is not in the text: that is text after a NUL.
    const std::size_t lf = r.raw.find('\n');
    if (lf != std::string::npos && lf < r.raw.find('\0')) line(r, lf, line_feed_class, "");
  }
  note_damage(input, records.damage, result);
  return result;
}

}  // namespace strkit
