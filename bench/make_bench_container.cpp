// Writes a large, realistic container for the benchmarks: the strings of
// bench_strings.h in groups of 1 to 5 records, built with the project's
// container builder. The same seed gives the same bytes on every machine.
//
// Usage: make_bench_container OUTPUT STRINGS [SEED]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_strings.h"
#include "container_builder.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: make_bench_container OUTPUT STRINGS [SEED]\n", stderr);
    return 2;
  }
  const std::uint64_t strings = std::strtoull(argv[2], nullptr, 10);
  strdump::bench::Random r{argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1};

  strdump::build::Container c;
  std::vector<std::string> group;
  std::vector<std::string_view> views;
  for (std::uint64_t made = 0; made < strings;) {
    const std::uint64_t count = std::min<std::uint64_t>(1 + r.below(5), strings - made);
    group.clear();
    for (std::uint64_t k = 0; k < count; ++k) {
      group.push_back(strdump::bench::make_string(strdump::bench::pick_length(r), r));
    }
    views.assign(group.begin(), group.end());
    c.add_group(views);
    made += count;
  }

  const std::vector<std::uint8_t> bytes = strdump::build::serialize(c);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%s: %llu strings in %zu groups, %zu bytes, pool %zu bytes\n", argv[1],
              static_cast<unsigned long long>(strings), c.group_counts.size(), bytes.size(),
              c.pool.size());
  return 0;
}
