// A batch of realistic records laid out in one pool, as the walk hands them
// to the listing writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_strings.h"
#include "strdump/records.h"
#include "listing/listing.h"

STRDUMP_NAMESPACE_BEGIN

// Reuses a memory listing's block across passes, so that a pass measures
// the lines and not the block's growth.
struct ListingReuse {
  // Forgets the lines, keeping the block and the byte-order mark.
  static void clear_lines(Listing& out) { out.used_ = out.used_ > 2 ? 2 : out.used_; }
};

STRDUMP_NAMESPACE_END

namespace strdump::bench {

struct RecordBatch {
  std::string pool;
  std::vector<RecordView> records;
  std::size_t bytes = 0;  // sum of the records' lengths

  // Where the records' buffer ends, as the walk passes it on.
  const std::uint8_t* pool_end() const {
    return reinterpret_cast<const std::uint8_t*>(pool.data()) + pool.size();
  }
};

// About `total_bytes` of strings of the given flavour, from a fixed seed.
RecordBatch make_records(std::size_t total_bytes, Flavour flavour);

}  // namespace strdump::bench
