// Formatting and storing listing lines, in output bytes per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_records.h"
#include "listing/listing.h"

namespace {

using strdump::bench::Flavour;

// Output bytes of one pass of Listing::write_line over the batch.
std::size_t listing_bytes(const strdump::bench::RecordBatch& batch) {
  strdump::Listing out;  // in memory
  for (const auto& record : batch.records) out.write_line(record, batch.pool_end());
  return out.bytes().size() - 2;  // less the byte-order mark
}

// Listing::write_line into a listing file: decoding, formatting and storing in
// blocks. The file is truncated, untimed, every 64 MiB to keep it small.
void BM_WriteListingToFile(benchmark::State& state) {
  const auto batch = strdump::bench::make_records(1 << 20, Flavour::mixed);
  const std::size_t pass_bytes = listing_bytes(batch);
  const char* dir = std::getenv("TMPDIR");
  const std::string name = std::string(dir != nullptr ? dir : "/tmp") + "/strdump_bench.txt";
  strdump::Listing out = strdump::create_listing(name);
  if (!out.is_open()) {
    state.SkipWithError("cannot create the listing file");
    return;
  }
  std::size_t since_truncate = 0;
  for (auto _ : state) {
    for (const auto& record : batch.records) out.write_line(record, batch.pool_end());
    since_truncate += pass_bytes;
    if (since_truncate >= (std::size_t{64} << 20)) {
      state.PauseTiming();
      since_truncate = 0;
      out.close();
      out = strdump::create_listing(name);
      state.ResumeTiming();
    }
  }
  if (!out.close()) state.SkipWithError("cannot write the listing file");
  std::remove(name.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pass_bytes));
}
BENCHMARK(BM_WriteListingToFile);

}  // namespace
