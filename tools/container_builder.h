// Builds string-table containers from strings, for the tests, the sample and
// the benchmarks. It writes what the format says and no more: damaged or
// hostile containers are made by editing the result or overriding the header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strdump::build {

struct RawRecord {
  std::uint32_t first_word = 0;
  std::int32_t length = 0;
  std::uint32_t offset = 0;
};

struct Container {
  std::vector<std::uint8_t> group_counts;  // record_count of each group entry
  std::vector<RawRecord> records;          // group by group, in group order
  std::string pool;                        // the string pool's bytes

  // Header fields; unset ones are derived from the tables above.
  std::optional<std::int32_t> group_count;
  std::optional<std::uint32_t> group_table_size;
  std::optional<std::uint32_t> record_table_size;
  std::uint8_t filler = 0;  // value of the header bytes that are not interpreted

  // Appends `bytes` to the pool and returns their offset.
  std::uint32_t add_string(std::string_view bytes);
  // Adds a group with one record per string, each string stored in the pool.
  void add_group(const std::vector<std::string_view>& strings);
  // Adds a group of `count` records, the first given, the others zero.
  void add_group(std::uint8_t count, RawRecord first);
};

// The container's bytes: header, group table (padded with zero bytes up to
// group_table_size when that is larger), record table, pool.
std::vector<std::uint8_t> serialize(const Container& container);

// Offset of field bytes within the header, for edits of serialized bytes.
inline constexpr std::size_t group_count_at = 8;
inline constexpr std::size_t group_table_size_at = 12;
inline constexpr std::size_t record_table_size_at = 16;

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

}  // namespace strdump::build
