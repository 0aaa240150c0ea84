// Export-shaped PO, read and written in place.
//
// The export writes PO exactly as the PO writer would write the model it
// reads back, so such a file need not go through the model: its entries are
// found as spans of the file, untouched ones are copied as they are and only
// filled ones are written anew. Only a file that the model would give back
// byte for byte takes this path (each entry is checked against what the
// writer makes of it); anything else (other layouts, escapes or spacing,
// obsolete or plural entries, previous strings, a byte order mark) goes
// through the model.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "pretranslate_items.h"
#include "strdump/buffer.h"
#include "work_pool.h"

namespace strkit {

// The untranslated entries of an export-shaped file, in the file's order,
// tokenized, a key given twice kept at its first entry only. A large file
// is read in parts on the pool's threads, each part's entries a vector of
// their own. A source that the file holds as it is, on one line without
// escapes, is seen there; the others are kept in `texts`.
struct InPlaceItems {
  std::vector<std::vector<Item>> parts;
  std::vector<std::unique_ptr<char[]>> texts;
};
// nullopt when the file is not in that shape (the model then reads it).
std::optional<InPlaceItems> read_in_place(std::string_view bytes, WorkPool& pool);

// Writes an export-shaped file with its filled entries written anew and
// the rest copied, front to back as entries become final: the bytes of each
// run of final entries are made on the pool, side by side, and stored in
// order. An entry's translation is let go once its bytes are made.
class InPlaceWriter {
 public:
  InPlaceWriter() = default;
  InPlaceWriter(const InPlaceWriter&) = delete;
  InPlaceWriter& operator=(const InPlaceWriter&) = delete;
  // Waits for the segments on their way: a run that stops early drops the
  // file, not bytes still being made.
  ~InPlaceWriter();
  // Empty, or why the output cannot be made.
  std::string open(const std::filesystem::path& output, std::string_view bytes, WorkPool& pool);
  // The entries before items[end] (all of them when `end` is items.size())
  // are final. Called in order, by one thread at a time.
  void advance(const std::vector<Item*>& items, std::size_t end);
  // Writes the rest, once all is stored; empty, or why it failed.
  std::string finish(const std::vector<Item*>& items);

 private:
  struct Segment {
    strdump::Buffer bytes;
    bool made = false;
  };
  void make(const std::vector<Item*>& items, std::size_t from, std::size_t to, strdump::Buffer& out) const;
  void store_ready();  // with sync_ held

  std::string_view bytes_;
  WorkPool* pool_ = nullptr;
  OutputFile out_;
  std::size_t next_ = 0;  // the entries before items[next_] are handed out
  Sync sync_;             // guards the three below
  std::deque<Segment> segments_;
  std::size_t stored_ = 0;
  bool storing_ = false;
  // Buffers of stored segments, made again into the next: memory already
  // faulted in costs far less than fresh.
  std::vector<strdump::Buffer> spare_;
};

}  // namespace strkit
