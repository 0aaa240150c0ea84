/*
 * Collects groups, records and pool bytes in a Container, then lays them out as one byte vector.
 * Adding a group appends its count and its records together, which keeps both tables in step. The
 * header is derived from them unless a field is overridden.
 */
#include "container_builder.h"

namespace strdump::build {

// Low byte first, growing the vector if needed: 0x0102 at 8 gives 02 01 00 00.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4);
  for (int k = 0; k < 4; ++k) bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

std::uint32_t Container::add_string(std::string_view bytes) {
  // Taken before the append, so the first string gets 0; equal strings are stored again.
  const auto offset = static_cast<std::uint32_t>(pool.size());
  pool += bytes;
  return offset;
}

void Container::add_group(const std::vector<std::string_view>& strings) {
  group_counts.push_back(static_cast<std::uint8_t>(strings.size()));
  for (const std::string_view s : strings) {
    records.push_back(RawRecord{0, static_cast<std::int32_t>(s.size()), add_string(s)});
  }
}

void Container::add_group(std::uint8_t count, RawRecord first) {
  group_counts.push_back(count);
  if (count == 0) return;
  records.push_back(first);
  // `first` is already in, so a count of 3 adds two zero records.
  records.resize(records.size() + count - 1);
}

std::vector<std::uint8_t> serialize(const Container& c) {
  const auto natural_groups = static_cast<std::uint32_t>(4 * c.group_counts.size());
  const auto natural_records = static_cast<std::uint32_t>(12 * c.records.size());
  const std::uint32_t group_bytes = c.group_table_size.value_or(natural_groups);

  std::vector<std::uint8_t> out(32, c.filler);
  put_u32(out, group_count_at,
          static_cast<std::uint32_t>(c.group_count.value_or(static_cast<std::int32_t>(c.group_counts.size()))));
  put_u32(out, group_table_size_at, group_bytes);
  // An override changes this field alone; the records below are still all written.
  put_u32(out, record_table_size_at, c.record_table_size.value_or(natural_records));

  for (const std::uint8_t count : c.group_counts) {
    out.insert(out.end(), {0, count, 0, 0});
  }
  // A declared size below the entries' own makes the record table start inside them.
  out.resize(32 + group_bytes, 0);
  for (const RawRecord& r : c.records) {
    // Fixed before the writes, because put_u32 grows `out`.
    const std::size_t at = out.size();
    put_u32(out, at, r.first_word);
    put_u32(out, at + 4, static_cast<std::uint32_t>(r.length));
    put_u32(out, at + 8, r.offset);
  }
  out.insert(out.end(), c.pool.begin(), c.pool.end());
  return out;
}

}  // namespace strdump::build
