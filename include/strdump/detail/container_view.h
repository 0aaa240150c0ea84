// The container's layout, read in place: what the walk of strdump/records.h
// is made of. Not part of the stable interface; use RecordWalk and
// walk_records.
//
// Layout (all fields little-endian, positions from the start of the file):
//   header        32 bytes at 0: group_count (int32) at 8, group_table_size
//                 (uint32) at 12, record_table_size (uint32) at 16; the rest
//                 is not interpreted
//   group table   at 32: 4-byte entries, record_count (uint8) at byte 1
//   record table  at 32 + group_table_size: 12-byte records, length (int32)
//                 at 4 and offset (uint32) at 8
//   string pool   at 32 + group_table_size + record_table_size
//
// Positions are computed in unsigned 32-bit arithmetic and wrap modulo 2^32,
// as the format's writers do. Nothing in the file is trusted: every accessor
// checks its bytes against the loaded size and reports what lies outside as
// std::nullopt, so no read ever leaves the buffer.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

STRDUMP_NAMESPACE_BEGIN
namespace detail {

inline constexpr std::uint32_t header_size = 32;
inline constexpr std::uint32_t group_entry_size = 4;
inline constexpr std::uint32_t record_size = 12;

struct ContainerHeader {
  std::int32_t group_count;
  std::uint32_t group_table_size;
  std::uint32_t record_table_size;
};

struct ContainerView {
  std::span<const std::uint8_t> bytes;

  // nullopt when the file is shorter than the header.
  std::optional<ContainerHeader> header() const {
    if (!holds(0, header_size)) return std::nullopt;
    return ContainerHeader{static_cast<std::int32_t>(u32_at(8)), u32_at(12), u32_at(16)};
  }

  std::uint32_t record_table_start(const ContainerHeader& h) const {
    return header_size + h.group_table_size;
  }
  std::uint32_t pool_start(const ContainerHeader& h) const {
    return header_size + h.group_table_size + h.record_table_size;
  }

  // Position of entry k's record_count byte, and that byte.
  static std::uint32_t group_entry_position(std::uint32_t k) { return header_size + 1 + group_entry_size * k; }
  std::optional<std::uint8_t> group_entry(std::uint32_t k) const {
    const std::uint32_t position = group_entry_position(k);
    if (!holds(position, 1)) return std::nullopt;
    return bytes[position];
  }

  // Position of record i, and its fields.
  std::uint32_t record_position(const ContainerHeader& h, std::uint32_t i) const {
    return record_table_start(h) + record_size * i;
  }
  std::optional<std::int32_t> record_length(const ContainerHeader& h, std::uint32_t i) const {
    const std::uint32_t position = record_position(h, i) + 4;
    if (!holds(position, 4)) return std::nullopt;
    return static_cast<std::int32_t>(u32_at(position));
  }
  std::optional<std::uint32_t> record_offset(const ContainerHeader& h, std::uint32_t i) const {
    const std::uint32_t position = record_position(h, i) + 8;
    if (!holds(position, 4)) return std::nullopt;
    return u32_at(position);
  }

  std::optional<std::uint8_t> pool_byte(const ContainerHeader& h, std::uint32_t offset) const {
    const std::uint32_t position = pool_start(h) + offset;
    if (!holds(position, 1)) return std::nullopt;
    return bytes[position];
  }
  // The `length` pool bytes at `offset`, or nullopt unless all lie in the file.
  std::optional<std::span<const std::uint8_t>> pool_span(const ContainerHeader& h, std::uint32_t offset,
                                                         std::uint32_t length) const {
    const std::uint32_t position = pool_start(h) + offset;
    if (!holds(position, length)) return std::nullopt;
    return bytes.subspan(position, length);
  }

  // True when `width` bytes at `position` lie wholly inside the file.
  bool holds(std::uint32_t position, std::uint64_t width) const {
    return std::uint64_t{position} + width <= bytes.size();
  }
  // Little-endian, whatever the host; the caller checked holds(position, 4).
  std::uint32_t u32_at(std::uint32_t position) const {
    const std::uint8_t* p = bytes.data() + position;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  }
};

}  // namespace detail
STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
