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

// format_listing_line alone, from texts decoded beforehand.
void BM_FormatListingLine(benchmark::State& state) {
  const auto batch = strdump::bench::make_records(1 << 20, Flavour::mixed);
  std::vector<strdump::WideText> texts(batch.records.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    strdump::decode_code_page(strdump::code_page_shift_jis, batch.records[k].bytes, texts[k]);
  }
  strdump::ListingOutput out;  // in memory, without the byte-order mark
  std::size_t produced = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < texts.size(); ++k) {
      const auto& r = batch.records[k];
      strdump::format_listing_line(out, r.offset, r.length, texts[k]);
    }
    produced += out.used;
    out.used = 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(produced));
}
BENCHMARK(BM_FormatListingLine);

// Output bytes of one pass of write_listing_line over the batch.
std::size_t listing_bytes(const strdump::bench::RecordBatch& batch) {
  strdump::ListingOutput out;  // in memory, without the byte-order mark
  for (const auto& record : batch.records) strdump::write_listing_line(out, record, batch.pool_end());
  return out.used;
}

// write_listing_line into a listing file: decoding, formatting and storing in
// blocks. The file is truncated, untimed, every 64 MiB to keep it small.
void BM_WriteListingToFile(benchmark::State& state) {
  const auto batch = strdump::bench::make_records(1 << 20, Flavour::mixed);
  const std::size_t pass_bytes = listing_bytes(batch);
  const char* dir = std::getenv("TMPDIR");
  const std::string name = std::string(dir != nullptr ? dir : "/tmp") + "/strdump_bench.txt";
  strdump::ListingOutput out;
  if (!strdump::open_listing(name, out)) {
    state.SkipWithError("cannot create the listing file");
    return;
  }
  std::size_t since_truncate = 0;
  for (auto _ : state) {
    for (const auto& record : batch.records) strdump::write_listing_line(out, record, batch.pool_end());
    since_truncate += pass_bytes;
    if (since_truncate >= (std::size_t{64} << 20)) {
      state.PauseTiming();
      since_truncate = 0;
      strdump::close_listing(out);
      out = strdump::ListingOutput{};
      strdump::open_listing(name, out);
      state.ResumeTiming();
    }
  }
  if (!strdump::close_listing(out)) state.SkipWithError("cannot write the listing file");
  std::remove(name.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pass_bytes));
}
BENCHMARK(BM_WriteListingToFile);

}  // namespace
