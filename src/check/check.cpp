// The structural findings of a container (strdump/check.h): the spans its
// records' strings share, and the strings over what others read, found
// through the reads of container/record_reads.h.
#include "strdump/check.h"

#include <algorithm>

#include "container/record_reads.h"
#include "strdump/records.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// A listed record's string over what the walk or the game reads apart from
// the texts, and where in the string the first such byte lies.
struct Covering {
  std::uint32_t record;
  std::size_t position;
  std::string what;
};

std::vector<Covering> structure_coverings(std::span<const std::uint8_t> container) {
  std::vector<Covering> out;
  const detail::ContainerView view{container};
  const std::optional<detail::ContainerHeader> header = view.header();
  if (!header) return out;
  const ContainerReads reads = container_reads(view);
  (void)walk_records(container, [&](const RecordView& r) {
    const auto begin = static_cast<std::uint64_t>(r.bytes.data() - container.data());
    const std::uint64_t end = begin + r.bytes.size();
    const auto at = [&](std::uint64_t position) { return static_cast<std::size_t>(std::max(position, begin) - begin); };
    if (const auto read = reads.structure.other_than(begin, end, r.record)) {
      const std::string other = std::to_string(read->record);
      switch (read->kind) {
        case ReadKind::header: out.push_back({r.record, at(read->begin), "covers the header"}); break;
        case ReadKind::group_table: out.push_back({r.record, at(read->begin), "covers the group table"}); break;
        case ReadKind::third_byte:
          out.push_back({r.record, at(read->begin), "covers the byte that decides whether record " + other + " is listed"});
          break;
        default: out.push_back({r.record, at(read->begin), "covers the fields of record " + other}); break;
      }
      return true;
    }
    for (const std::uint32_t field : {length_field_position(view, *header, r.record),
                                      offset_field_position(view, *header, r.record)}) {
      if (field < end && begin < std::uint64_t{field} + 4) {
        out.push_back({r.record, at(field), "covers its own fields"});
        break;
      }
    }
    return true;
  });
  std::stable_sort(out.begin(), out.end(), [](const Covering& a, const Covering& b) { return a.record < b.record; });
  return out;
}

}  // namespace

std::vector<SpanOverlap> overlapping_spans(std::span<const std::uint8_t> container) {
  const detail::ContainerView view{container};
  const std::optional<detail::ContainerHeader> header = view.header();
  if (!header) return {};
  struct Span {
    std::uint64_t start, end;
    std::uint32_t record;
  };
  std::vector<Span> spans;
  const std::uint64_t count = header->record_table_size / detail::record_size;
  std::uint64_t table_end = 0;
  for (; table_end < count; ++table_end) {
    const auto index = static_cast<std::uint32_t>(table_end);
    const std::optional<std::int32_t> length = view.record_length(*header, index);
    const std::optional<std::uint32_t> offset = view.record_offset(*header, index);
    // The table runs past the end of the file: the rest is not there.
    if (!length || !offset) break;
    if (*length <= 0) continue;
    const std::uint32_t position = view.pool_start(*header) + *offset;
    if (position >= container.size()) continue;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{position} + static_cast<std::uint32_t>(*length),
                                                      container.size());
    spans.push_back({position, end, index});
  }
  // The listed records that the walk finds past the table, in the pool.
  (void)walk_records(container, [&](const RecordView& r) {
    if (r.record >= table_end) {
      const auto position = static_cast<std::uint64_t>(r.bytes.data() - container.data());
      spans.push_back({position, position + r.bytes.size(), r.record});
    }
    return true;
  });
  const auto before = [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.record < b.record;
  };
  // Most tables hold their strings in pool order: the export asks this of
  // every container, and a sorted table needs no sort.
  if (!std::is_sorted(spans.begin(), spans.end(), before)) std::sort(spans.begin(), spans.end(), before);
  // A span overlaps an earlier one exactly when the earlier span reaching
  // furthest reaches past its start, and a later one exactly when the next
  // span starts before its end.
  std::vector<SpanOverlap> out;
  std::size_t furthest = 0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (k > 0 && spans[furthest].end > spans[k].start) {
      out.push_back({spans[k].record, spans[furthest].record});
    } else if (k + 1 < spans.size() && spans[k + 1].start < spans[k].end) {
      out.push_back({spans[k].record, spans[k + 1].record});
    }
    if (k == 0 || spans[k].end > spans[furthest].end) furthest = k;
  }
  std::sort(out.begin(), out.end(), [](const SpanOverlap& a, const SpanOverlap& b) { return a.record < b.record; });
  return out;
}

std::vector<StructureFinding> check_structure(std::span<const std::uint8_t> container) {
  std::vector<StructureFinding> out;
  if (container.size() > max_container_size) return out;
  const std::vector<SpanOverlap> overlaps = overlapping_spans(container);
  const std::vector<Covering> coverings = structure_coverings(container);
  if (overlaps.empty() && coverings.empty()) return out;
  std::size_t listed = 0;
  (void)walk_records(container, [&](const RecordView& r) {
    const auto overlap = std::lower_bound(overlaps.begin(), overlaps.end(), r.record,
                                          [](const SpanOverlap& o, std::uint32_t record) { return o.record < record; });
    if (overlap != overlaps.end() && overlap->record == r.record) {
      out.push_back({listed, r.record, r.offset, 0, StructureFindingKind::overlapping_span,
                     "shares bytes with record " + std::to_string(overlap->other)});
    }
    const auto covering = std::lower_bound(coverings.begin(), coverings.end(), r.record,
                                           [](const Covering& c, std::uint32_t record) { return c.record < record; });
    if (covering != coverings.end() && covering->record == r.record) {
      out.push_back({listed, r.record, r.offset, covering->position, StructureFindingKind::overlapping_structure,
                     covering->what});
    }
    ++listed;
    return true;
  });
  return out;
}

STRDUMP_NAMESPACE_END
