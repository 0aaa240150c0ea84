// Which records of a container are listed, and in which order.
//
// The walk goes once through the group table. Of each group with a non-zero
// record_count it examines only the first record (the one at the running
// record index), then advances the index by the group's count, modulo 2^32.
// A record is selected when its length is positive, it is not the 1-byte
// string at offset 0, and, for strings of 3 bytes or more, the pool byte at
// offset + 2 is not 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "container/container_view.h"
#include "strdump/strdump.h"

namespace strdump {

struct SelectedRecord {
  std::uint32_t offset;
  std::int32_t length;  // always > 0
  std::span<const std::uint8_t> bytes;  // the `length` pool bytes at `offset`
  std::uint32_t group = 0;  // the group entry it was reached from
  std::uint32_t index = 0;  // its place in the record table
};

// What a damaged container cost is the public Damage (strdump/strdump.h),
// and describe() its message.

enum class Examined { selected, passed_over, damaged };

struct Examination {
  Examined verdict;
  SelectedRecord record;        // valid when selected
  std::uint32_t position = 0;   // where the damage lies, when damaged
  const char* reason = nullptr; // why it is damaged
};

// Applies the three selection tests to record i, reading only what they need.
// Inline: the walk calls it once per group.
inline Examination select_record(const ContainerView& view, const ContainerHeader& header,
                          std::uint32_t i) {
  const std::uint32_t position = view.record_position(header, i);
  const auto damaged = [&](std::uint32_t at, const char* reason) {
    return Examination{Examined::damaged, {}, at, reason};
  };
  const std::optional<std::int32_t> length = view.record_length(header, i);
  if (!length) return damaged(position, "lies past the end of the file");
  if (*length <= 0) return Examination{Examined::passed_over, {}};
  const std::optional<std::uint32_t> offset = view.record_offset(header, i);
  if (!offset) return damaged(position, "lies past the end of the file");
  if (*offset == 0 && *length == 1) return Examination{Examined::passed_over, {}};
  if (*length >= 3) {
    const std::optional<std::uint8_t> third = view.pool_byte(header, *offset + 2);
    if (!third) return damaged(position, "points past the end of the file");
    if (*third == 0) return Examination{Examined::passed_over, {}};
  }
  const auto bytes = view.pool_span(header, *offset, static_cast<std::uint32_t>(*length));
  if (!bytes) return damaged(position, "has a string that reaches past the end of the file");
  return Examination{Examined::selected, SelectedRecord{*offset, *length, *bytes, 0, i}};
}

// Calls sink(const SelectedRecord&) for each selected record in walk order.
// The sink returns false to stop the walk (its output has failed); declining
// to write a line is not a reason to stop.
template <typename Sink>
Damage walk_records(const ContainerView& view, Sink&& sink) {
  Damage damage;
  const std::optional<ContainerHeader> header = view.header();
  if (!header) {
    damage.no_header = true;
    return damage;
  }
  std::uint32_t index = 0;
  for (std::int32_t k = 0; k < header->group_count; ++k) {
    const std::optional<std::uint8_t> count = view.group_entry(static_cast<std::uint32_t>(k));
    if (!count) {
      damage.table_cut = true;
      damage.cut_at_group = static_cast<std::uint32_t>(k);
      break;
    }
    if (*count == 0) continue;
    Examination e = select_record(view, *header, index);
    if (e.verdict == Examined::selected) {
      e.record.group = static_cast<std::uint32_t>(k);
      if (!sink(e.record)) break;
    } else if (e.verdict == Examined::damaged) {
      if (damage.records_left_out++ == 0) {
        damage.first_record = index;
        damage.first_position = e.position;
        damage.first_reason = e.reason;
      }
    }
    index += *count;
  }
  return damage;
}

// The same walk, one selected record at a time, for a caller that hands
// records out in pieces (an iterator, or batches built between pauses).
// Gives the records and the damage that walk_records gives.
class RecordCursor {
 public:
  explicit RecordCursor(std::span<const std::uint8_t> container)
      : view_{container}, header_(view_.header()) {
    damage_.no_header = !header_;
  }

  // The next selected record, or nullopt once the walk is over.
  std::optional<SelectedRecord> next() {
    while (header_ && group_ < header_->group_count) {
      const auto k = static_cast<std::uint32_t>(group_++);
      const std::optional<std::uint8_t> count = view_.group_entry(k);
      if (!count) {
        damage_.table_cut = true;
        damage_.cut_at_group = k;
        header_.reset();
        break;
      }
      if (*count == 0) continue;
      const std::uint32_t i = index_;
      index_ += *count;
      Examination e = select_record(view_, *header_, i);
      if (e.verdict == Examined::selected) {
        e.record.group = k;
        return e.record;
      }
      if (e.verdict == Examined::damaged && damage_.records_left_out++ == 0) {
        damage_.first_record = i;
        damage_.first_position = e.position;
        damage_.first_reason = e.reason;
      }
    }
    return std::nullopt;
  }

  // What the records walked so far cost; the container's damage once next()
  // has given nullopt.
  const Damage& damage() const { return damage_; }

 private:
  ContainerView view_;
  std::optional<ContainerHeader> header_;
  std::int32_t group_ = 0;
  std::uint32_t index_ = 0;
  Damage damage_;
};

}  // namespace strdump
