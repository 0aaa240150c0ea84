#include "export_pipeline.h"

#include <array>
#include <deque>
#include <functional>
#include <vector>

#include "strdump/records.h"
#include "threads.h"

namespace strkit {

namespace {

// A chunk of entries, and the block made of them.
struct EntryJob {
  std::vector<strdump::RecordView> entries;
  strdump::Buffer block;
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
        for (const strdump::RecordView& record : job.entries) exporter_.add(record, job.block);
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

strdump::Damage write_entries(std::span<const std::uint8_t> container, strdump::Exporter& exporter,
                              strdump::ExportFormat format, const strdump::ExportOptions& options,
                              strdump::Buffer& block, OutputFile& out) {
  strdump::Damage damage;
  if (container.size() < helper_from_bytes || processors() < 2) {
    damage = strdump::walk_records(container, [&](const strdump::RecordView& record) {
      exporter.add(record, block);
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
    EntryHelper helper(format, options);
    // A made chunk waiting for those before it: this thread's block, or
    // one of the helper's jobs.
    struct Made {
      strdump::Buffer block;
      EntryJob* job = nullptr;
    };
    std::deque<Made> made;
    made.push_back({std::move(block)});  // the file's start
    std::vector<strdump::Buffer> spare;
    const auto spare_block = [&] {
      strdump::Buffer b;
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
          front.block.swap(front.job->block);
          front.job->block = spare_block();
          free_jobs.push_back(front.job);
        }
        out.write_behind(front.block);
        spare.push_back(std::move(front.block));
        made.pop_front();
      }
    };
    std::vector<strdump::RecordView> chunk;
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
        strdump::Buffer b = spare_block();
        b.reserve_more(export_block_size);
        for (const strdump::RecordView& record : chunk) exporter.add(record, b);
        made.push_back({std::move(b)});
        if (made.size() > chunks_ahead) store_made(true);
      }
      chunk.clear();
    };
    damage = strdump::walk_records(container, [&](const strdump::RecordView& record) {
      chunk.push_back(record);
      if (chunk.size() == chunk_records) make_chunk();
      return true;
    });
    if (!chunk.empty()) make_chunk();
    store_made(true);
  }
  return damage;
}

}  // namespace strkit
