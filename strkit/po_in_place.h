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

#include <filesystem>
#include <memory>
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
// the rest copied, front to back as entries become final, in blocks that a
// thread of the output's own stores while the next is made.
class InPlaceWriter {
 public:
  // Empty, or why the output cannot be made.
  std::string open(const std::filesystem::path& output, std::string_view bytes);
  // Writes everything before the entry of items[end] (all of it when `end`
  // is items.size()): the entries up to there are final.
  void advance(const std::vector<Item*>& items, std::size_t end);
  // Writes the rest; empty, or why it failed.
  std::string finish(const std::vector<Item*>& items);

 private:
  void put(std::string_view text);

  std::string_view bytes_;
  OutputFile out_;
  strdump::Buffer block_;
  std::string piece_;
  std::size_t at_ = 0, next_ = 0;
};

}  // namespace strkit
