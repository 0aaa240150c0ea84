// Formatting and storing listing lines, in output bytes per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_records.h"
#include "listing/listing.h"
#include "text/decode.h"

namespace {

using strdump::bench::Flavour;

// Listing::format_line alone, from texts decoded beforehand.
void BM_FormatListingLine(benchmark::State& state) {
  const auto batch = strdump::bench::make_records(1 << 20, Flavour::mixed);
  std::vector<strdump::WideText> texts(batch.records.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    strdump::decode_code_page(strdump::code_page_shift_jis, batch.records[k].bytes, texts[k]);
  }
  strdump::Listing out;  // in memory
  std::size_t produced = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < texts.size(); ++k) {
      const auto& r = batch.records[k];
      out.format_line(r.offset, r.length, texts[k]);
    }
    produced += out.bytes().size() - 2;  // less the byte-order mark
    out.clear_lines();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(produced));
}
BENCHMARK(BM_FormatListingLine);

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
