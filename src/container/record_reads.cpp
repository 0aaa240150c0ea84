#include "container/record_reads.h"

#include <algorithm>
#include <limits>

#include "container/record_walk.h"
#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// Who reads: a record, or the header or the group table, which are no record's.
std::uint64_t reader(const Read& read) {
  switch (read.kind) {
    case ReadKind::header: return std::uint64_t{1} << 32;
    case ReadKind::group_table: return (std::uint64_t{1} << 32) + 1;
    default: return read.record;
  }
}

}  // namespace

void ReadSet::seal() {
  // Added mostly in order (the table's, then the pool's): what follows the
  // sorted start is sorted apart and merged in.
  const auto by_begin = [](const Read& a, const Read& b) { return a.begin < b.begin; };
  const auto sorted_end = std::is_sorted_until(reads_.begin(), reads_.end(), by_begin);
  std::sort(sorted_end, reads_.end(), by_begin);
  std::inplace_merge(reads_.begin(), sorted_end, reads_.end(), by_begin);
  furthest_.resize(reads_.size());
  furthest_other_.resize(reads_.size());
  std::uint32_t best = none, other = none;
  for (std::size_t k = 0; k < reads_.size(); ++k) {
    const Read& x = reads_[k];
    const auto here = static_cast<std::uint32_t>(k);
    if (best == none) {
      best = here;
    } else if (reader(x) == reader(reads_[best])) {
      if (x.end > reads_[best].end) best = here;
    } else if (x.end > reads_[best].end) {
      other = best;
      best = here;
    } else if (other == none || x.end > reads_[other].end) {
      other = here;
    }
    furthest_[k] = best;
    furthest_other_[k] = other;
  }
}

std::optional<Read> ReadSet::other_than(std::uint64_t begin, std::uint64_t end,
                                        std::optional<std::uint32_t> self) const {
  const std::uint64_t me = self ? *self : std::numeric_limits<std::uint64_t>::max();
  const auto lo = std::lower_bound(reads_.begin(), reads_.end(), begin,
                                   [](const Read& r, std::uint64_t at) { return std::uint64_t{r.begin} < at; });
  // Those that start inside; a reader has a few reads at most, so skipping
  // the caller's own ends soon.
  for (auto it = lo; it != reads_.end() && it->begin < end; ++it) {
    if (reader(*it) != me) return *it;
  }
  if (lo == reads_.begin()) return std::nullopt;
  const auto k = static_cast<std::size_t>(lo - reads_.begin()) - 1;
  std::uint32_t reaching = furthest_[k];
  if (reader(reads_[reaching]) == me) reaching = furthest_other_[k];
  if (reaching != none && reads_[reaching].end > begin) return reads_[reaching];
  return std::nullopt;
}

ContainerReads container_reads(const ContainerView& view) {
  ContainerReads reads;
  const std::optional<ContainerHeader> header = view.header();
  if (!header) return reads;
  const std::uint64_t size = std::min<std::uint64_t>(view.bytes.size(), max_container_size);
  // What lies in the file of `width` bytes at `position`.
  const auto add = [&](ReadSet& set, std::uint32_t position, std::uint64_t width, ReadKind kind,
                       std::uint32_t record) {
    if (position >= size || width == 0) return;
    const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{position} + width, size));
    set.add(Read{position, end, record, kind});
  };
  // Both fields as one read, unless the offset field wraps around to 0.
  const auto add_fields = [&](std::uint32_t i) {
    const std::uint32_t length_at = length_field_position(view, *header, i);
    if (length_at < 0xFFFFFFFCu) {
      add(reads.structure, length_at, 8, ReadKind::fields, i);
    } else {
      add(reads.structure, length_at, 4, ReadKind::fields, i);
      add(reads.structure, offset_field_position(view, *header, i), 4, ReadKind::fields, i);
    }
  };

  add(reads.structure, 0, header_size, ReadKind::header, 0);

  // The table: the fields of every record, and every string.
  // Those past the first outside the file are read only if the walk, whose
  // positions wrap, comes back to them; it adds them below.
  const std::uint32_t declared = header->record_table_size / record_size;
  std::uint32_t table_end = 0;
  for (; table_end < declared; ++table_end) {
    const std::uint32_t i = table_end;
    if (!view.holds(view.record_position(*header, i), 1)) break;
    add_fields(i);
    const auto length = view.record_length(*header, i);
    const auto offset = view.record_offset(*header, i);
    if (!length || !offset || *length <= 0) continue;
    add(reads.texts, view.pool_start(*header) + *offset, static_cast<std::uint32_t>(*length), ReadKind::text, i);
  }

  // The walk: the group entries it goes through, and what it reads of each
  // record it examines to decide whether it is listed.
  std::uint32_t index = 0;
  std::int32_t k = 0;
  for (; k < header->group_count; ++k) {
    const std::optional<std::uint8_t> count = view.group_entry(static_cast<std::uint32_t>(k));
    if (!count) break;
    if (*count == 0) continue;
    const std::uint32_t i = index;
    index += *count;
    if (i >= table_end) add_fields(i);
    const auto length = view.record_length(*header, i);
    const auto offset = view.record_offset(*header, i);
    if (!length || !offset || *length <= 0) continue;
    if (select_record(view, *header, i).verdict == Examined::selected) {
      // Its third byte is in its text.
      if (i >= table_end) {
        add(reads.texts, view.pool_start(*header) + *offset, static_cast<std::uint32_t>(*length), ReadKind::text, i);
      }
    } else if (*length >= 3) {
      add(reads.structure, view.pool_start(*header) + *offset + 2, 1, ReadKind::third_byte, i);
    }
  }
  add(reads.structure, header_size, group_entry_size * std::uint64_t(static_cast<std::uint32_t>(k)),
      ReadKind::group_table, 0);

  reads.structure.seal();
  reads.texts.seal();
  return reads;
}

STRDUMP_NAMESPACE_END
