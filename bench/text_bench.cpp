// The translators' text functions: the byte notation, the strict encoder and
// the scan, in bytes per second over record-sized strings (input bytes: code
// page 932 for to_notation and the scan, UTF-8 for the encoder and
// from_notation).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_records.h"
#include "strdump/text.h"

namespace {

using strdump::bench::Flavour;

void BM_ToNotation(benchmark::State& state, Flavour flavour) {
  const auto batch = strdump::bench::make_records(1 << 20, flavour);
  std::string out;
  for (auto _ : state) {
    for (const auto& record : batch.records) {
      // Reusing one string keeps its capacity, so after the first records the timing is mostly
      // conversion and not allocation.
      out.clear();
      strdump::append_notation(record.bytes, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Uses the batch's real size, since make_records finishes the string that crosses 1 MiB and so
  // may overshoot it.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(batch.bytes));
}
BENCHMARK_CAPTURE(BM_ToNotation, mixed, Flavour::mixed);
BENCHMARK_CAPTURE(BM_ToNotation, ascii, Flavour::ascii);

// The texts of the same records, as an export holds them.
std::vector<std::string> texts_of(Flavour flavour, std::int64_t& bytes) {
  const auto batch = strdump::bench::make_records(1 << 20, flavour);
  std::vector<std::string> texts;
  // Callers pass this uninitialised, so it has to be zeroed before the sum.
  bytes = 0;
  for (const auto& record : batch.records) {
    texts.push_back(strdump::to_notation(record.bytes));
    // Counts the notation's bytes, not the record's, because the timed functions read the
    // notation.
    bytes += static_cast<std::int64_t>(texts.back().size());
  }
  return texts;
}

void BM_EncodeCp932(benchmark::State& state, Flavour flavour) {
  std::int64_t bytes;
  // Prepared ahead of the loop, so generating records and converting them to notation is not
  // timed.
  const std::vector<std::string> texts = texts_of(flavour, bytes);
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // Each call returns a new Encoded, so building and destroying the result is part of the
      // time, unlike the reused buffer in BM_ToNotation.
      const strdump::Encoded encoded = strdump::encode_cp932(text);
      benchmark::DoNotOptimize(encoded.bytes.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK_CAPTURE(BM_EncodeCp932, mixed, Flavour::mixed);
BENCHMARK_CAPTURE(BM_EncodeCp932, ascii, Flavour::ascii);

void BM_FromNotation(benchmark::State& state, Flavour flavour) {
  std::int64_t bytes;
  // The fixed seed makes these the same texts that BM_EncodeCp932 reads for this flavour, so the
  // two rates can be compared directly.
  const std::vector<std::string> texts = texts_of(flavour, bytes);
  for (auto _ : state) {
    for (const std::string& text : texts) {
      const strdump::Encoded encoded = strdump::from_notation(text);
      benchmark::DoNotOptimize(encoded.bytes.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK_CAPTURE(BM_FromNotation, mixed, Flavour::mixed);

void BM_ScanCp932(benchmark::State& state, Flavour flavour) {
  const auto batch = strdump::bench::make_records(1 << 20, flavour);
  std::vector<strdump::Finding> findings;
  for (auto _ : state) {
    for (const auto& record : batch.records) {
      findings.clear();
      strdump::scan_cp932(record.bytes, findings);
      // Only the pointer is handed over, so an empty vector, whose data() may be null, does no
      // harm here.
      benchmark::DoNotOptimize(findings.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(batch.bytes));
}
BENCHMARK_CAPTURE(BM_ScanCp932, mixed, Flavour::mixed);

}  // namespace
