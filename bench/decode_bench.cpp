// Decoding speed, in input bytes per second, over record-sized strings.
#include <benchmark/benchmark.h>

#include "bench_records.h"
#include "listing/listing.h"
#include "text/decode.h"

namespace {

using strdump::bench::Flavour;

// The in-memory decoder: code page 932 bytes to a WideText.
void BM_DecodeCodePage(benchmark::State& state, Flavour flavour) {
  const auto batch = strdump::bench::make_records(1 << 20, flavour);
  strdump::WideText text;
  for (auto _ : state) {
    for (const auto& record : batch.records) {
      strdump::decode_code_page(strdump::code_page_shift_jis, record.bytes, text);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(batch.bytes));
}
BENCHMARK_CAPTURE(BM_DecodeCodePage, mixed, Flavour::mixed);
BENCHMARK_CAPTURE(BM_DecodeCodePage, ascii, Flavour::ascii);

// The listing writer's decoding: the same bytes decoded, formatted and put in
// the output block; counted in input bytes to compare with the line above.
void BM_DecodeIntoListing(benchmark::State& state, Flavour flavour) {
  const auto batch = strdump::bench::make_records(1 << 20, flavour);
  strdump::Listing out;  // in memory
  for (auto _ : state) {
    for (const auto& record : batch.records) out.write_line(record, batch.pool_end());
    strdump::ListingReuse::clear_lines(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(batch.bytes));
}
BENCHMARK_CAPTURE(BM_DecodeIntoListing, mixed, Flavour::mixed);
BENCHMARK_CAPTURE(BM_DecodeIntoListing, ascii, Flavour::ascii);

}  // namespace
