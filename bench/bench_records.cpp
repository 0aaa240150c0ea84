/*
 * Lays generated strings end to end in one pool, then describes each as a record pointing into it,
 * so the pool must stay unchanged afterwards.
 */
#include "bench_records.h"

namespace strdump::bench {

RecordBatch make_records(std::size_t total_bytes, Flavour flavour) {
  Random r{42};
  RecordBatch batch;
  std::vector<std::size_t> offsets;
  while (batch.pool.size() < total_bytes) {
    offsets.push_back(batch.pool.size());
    batch.pool += make_string(pick_length(r), r, flavour);
  }
  // Closes the last string: offsets 0, 40, 100 give lengths 40 and 60.
  offsets.push_back(batch.pool.size());
  // Taken only after the last append, which could reallocate the pool and leave earlier pointers
  // dangling.
  const auto* base = reinterpret_cast<const std::uint8_t*>(batch.pool.data());
  for (std::size_t k = 0; k + 1 < offsets.size(); ++k) {
    const std::size_t length = offsets[k + 1] - offsets[k];
    batch.records.push_back(SelectedRecord{.offset = static_cast<std::uint32_t>(offsets[k]),
                                           .length = static_cast<std::int32_t>(length),
                                           .bytes = {base + offsets[k], length},
                                           .container = {}});
  }
  batch.bytes = batch.pool.size();
  return batch;
}

}  // namespace strdump::bench
