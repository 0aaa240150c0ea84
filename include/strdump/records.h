// The walk of a container's records, as views into the bytes it was given:
// what the listing, the exports and the translators' tools are built on.
// Nothing is copied and nothing is decoded; a RecordView is valid while the
// container's bytes are. For records that own their bytes and text, see
// read_container() in strdump/strdump.h.
//
// Which records are listed, and in which order: the walk goes once through
// the group table. Of each group with a non-zero record_count it examines
// only the first record (the one at the running record index), then advances
// the index by the group's count, modulo 2^32. A record is selected when its
// length is positive, it is not the 1-byte string at offset 0, and, for
// strings of 3 bytes or more, the pool byte at offset + 2 is not 0.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "strdump/strdump.h"
#include "strdump/detail/container_view.h"

STRDUMP_NAMESPACE_BEGIN

// One record that the walk selects: one line of the listing.
struct RecordView {
  std::uint32_t group = 0;   // the group entry it was reached from, from 0
  std::uint32_t record = 0;  // its place in the record table, from 0
  std::uint32_t offset = 0;  // its string's offset in the string pool
  std::int32_t length = 0;   // its string's byte length, always > 0
  std::span<const std::uint8_t> bytes;      // the `length` pool bytes at `offset`
  std::span<const std::uint8_t> container;  // the whole container that holds them
};

namespace detail {

enum class Examined { selected, passed_over, damaged };

struct Examination {
  Examined verdict;
  RecordView record;             // valid when selected; its group is the caller's to set
  std::uint32_t position = 0;    // where the damage lies, when damaged
  const char* reason = nullptr;  // why it is damaged
};

// Applies the three selection tests to record i, reading only what they need.
// Inline: the walk calls it once per group.
inline Examination select_record(const ContainerView& view, const ContainerHeader& header, std::uint32_t i) {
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
  return Examination{Examined::selected, RecordView{0, i, *offset, *length, *bytes, view.bytes}};
}

// Counts a record left out; the first one is named.
inline void note_left_out(Damage& damage, std::uint32_t record, const Examination& e) {
  if (damage.records_left_out++ == 0) {
    damage.first_record = record;
    damage.first_position = e.position;
    damage.first_reason = e.reason;
  }
}

}  // namespace detail

// Calls sink(const RecordView&) for each selected record in walk order and
// returns what the container's damage cost. The sink returns false to stop
// the walk (its output has failed). A damaged container still gives every
// record that can be read; nothing outside `container` is read.
template <typename Sink>
Damage walk_records(std::span<const std::uint8_t> container, Sink&& sink) {
  const detail::ContainerView view{container};
  Damage damage;
  const std::optional<detail::ContainerHeader> header = view.header();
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
    detail::Examination e = detail::select_record(view, *header, index);
    if (e.verdict == detail::Examined::selected) {
      e.record.group = static_cast<std::uint32_t>(k);
      if (!sink(std::as_const(e.record))) break;
    } else if (e.verdict == detail::Examined::damaged) {
      detail::note_left_out(damage, index, e);
    }
    index += *count;
  }
  return damage;
}

// The same walk, one record at a time, for a caller that hands records out
// in pieces (an iterator, or batches made between pauses). Gives the records
// and the damage that walk_records gives.
class RecordWalk {
 public:
  explicit RecordWalk(std::span<const std::uint8_t> container) : view_{container}, header_(view_.header()) {
    damage_.no_header = !header_;
  }

  // The next selected record, or nullopt once the walk is over.
  [[nodiscard]] std::optional<RecordView> next() {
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
      detail::Examination e = detail::select_record(view_, *header_, i);
      if (e.verdict == detail::Examined::selected) {
        e.record.group = k;
        return e.record;
      }
      if (e.verdict == detail::Examined::damaged) detail::note_left_out(damage_, i, e);
    }
    return std::nullopt;
  }

  // What the records walked so far cost; the container's damage once next()
  // has given nullopt.
  [[nodiscard]] const Damage& damage() const { return damage_; }

 private:
  detail::ContainerView view_;
  std::optional<detail::ContainerHeader> header_;
  std::int32_t group_ = 0;
  std::uint32_t index_ = 0;
  Damage damage_;
};

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
