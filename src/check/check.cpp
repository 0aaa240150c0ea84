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

// Gives each walked record at most one covering: what another reader uses comes first, and the
// record's own fields are looked at only when there is none. Without a whole header there is
// nothing to walk and the result is empty.
std::vector<Covering> structure_coverings(std::span<const std::uint8_t> container) {
  std::vector<Covering> out;
  const detail::ContainerView view{container};
  const std::optional<detail::ContainerHeader> header = view.header();
  if (!header) return out;
  const ContainerReads reads = container_reads(view);
  (void)walk_records(container, [&](const RecordView& r) {
    const auto begin = static_cast<std::uint64_t>(r.bytes.data() - container.data());
    const std::uint64_t end = begin + r.bytes.size();
    // Turns a file position into one within the string, clamped at its start: for a string at 100,
    // a read beginning at 104 gives 4 and one beginning at 96 gives 0.
    const auto at = [&](std::uint64_t position) { return static_cast<std::size_t>(std::max(position, begin) - begin); };
    // The record's own reads are left out here. The header and the group table count as readers of
    // their own, so record 0 is still told when its string covers them. A read starting inside the
    // string is preferred to one that reaches in from before it.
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
      // Each field is four bytes wide. With a string at 100 to 110, a field at 97 overlaps by one
      // byte, while one at 96 ends just where the string starts and does not. The length field is
      // tried first, and one hit is enough.
      if (field < end && begin < std::uint64_t{field} + 4) {
        out.push_back({r.record, at(field), "covers its own fields"});
        break;
      }
    }
    return true;
  });
  // check_structure finds these by binary search on the record number, so they must be in that
  // order.
  std::stable_sort(out.begin(), out.end(), [](const Covering& a, const Covering& b) { return a.record < b.record; });
  return out;
}

}  // namespace

namespace {

struct Span {
  std::uint64_t start, end;
  std::uint32_t record;
};

// The overlaps of `spans`, sorted by start and then by record: a span
// overlaps an earlier one exactly when the earlier span reaching furthest
// reaches past its start, and a later one exactly when the next span starts
// before its end. Spans are given one at a time, so that a table already in
// pool order needs no copy of itself.
class OverlapSweep {
 public:
  explicit OverlapSweep(std::vector<SpanOverlap>& out) : out_(out) {}
  void add(const Span& s) {
    if (has_previous_ && !previous_overlaps_ && s.start < previous_.end) out_.push_back({previous_.record, s.record});
    const bool overlaps = has_previous_ && furthest_.end > s.start;
    if (overlaps) out_.push_back({s.record, furthest_.record});
    if (!has_previous_ || s.end > furthest_.end) furthest_ = s;
    previous_ = s;
    previous_overlaps_ = overlaps;
    has_previous_ = true;
  }

 private:
  std::vector<SpanOverlap>& out_;
  Span previous_{}, furthest_{};
  bool has_previous_ = false, previous_overlaps_ = false;
};

}  // namespace

std::vector<SpanOverlap> overlapping_spans(std::span<const std::uint8_t> container) {
  const detail::ContainerView view{container};
  const std::optional<detail::ContainerHeader> header = view.header();
  if (!header) return {};
  const std::uint64_t count = header->record_table_size / detail::record_size;
  // The string of record `index`, when it has one inside the file; false
  // at the end of the table or of the file.
  const auto span_of = [&](std::uint64_t index, std::optional<Span>& span) {
    const auto record = static_cast<std::uint32_t>(index);
    const std::optional<std::int32_t> length = view.record_length(*header, record);
    const std::optional<std::uint32_t> offset = view.record_offset(*header, record);
    span.reset();
    // The table runs past the end of the file: the rest is not there.
    if (!length || !offset) return false;
    if (*length <= 0) return true;
    const std::uint32_t position = view.pool_start(*header) + *offset;
    if (position >= container.size()) return true;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{position} + static_cast<std::uint32_t>(*length),
                                                      container.size());
    span = Span{position, end, record};
    return true;
  };
  // Most tables hold their strings in pool order, and the export asks this
  // of every container: swept as the table is read, with nothing held but
  // the overlaps, unless a string starts before the one before it.
  std::vector<SpanOverlap> out;
  {
    OverlapSweep sweep(out);
    bool in_order = true;
    std::uint64_t last_start = 0;
    std::uint64_t table_end = 0;
    for (std::optional<Span> span; table_end < count && span_of(table_end, span); ++table_end) {
      if (!span) continue;
      if (span->start < last_start) {
        in_order = false;
        break;
      }
      last_start = span->start;
      sweep.add(*span);
    }
    // The listed records that the walk may find past the table, in the
    // pool, are rare: a group whose first record lies past it, which the
    // group table tells without a walk. With one, the spans are sorted as
    // below, the walk's records among them.
    bool past_table = false;
    std::uint64_t first = 0;
    for (std::int32_t k = 0; in_order && k < header->group_count; ++k) {
      const std::optional<std::uint8_t> records = view.group_entry(static_cast<std::uint32_t>(k));
      if (!records) break;
      if (*records == 0) continue;
      if (first >= table_end) {
        past_table = true;
        break;
      }
      first += *records;
    }
    if (in_order && !past_table) return out;
    out.clear();
  }
  std::vector<Span> spans;
  std::uint64_t table_end = 0;
  for (std::optional<Span> span; table_end < count && span_of(table_end, span); ++table_end) {
    if (span) spans.push_back(*span);
  }
  (void)walk_records(container, [&](const RecordView& r) {
    if (r.record >= table_end) {
      const auto position = static_cast<std::uint64_t>(r.bytes.data() - container.data());
      spans.push_back({position, position + r.bytes.size(), r.record});
    }
    return true;
  });
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.record < b.record;
  });
  OverlapSweep sweep(out);
  for (const Span& span : spans) sweep.add(span);
  std::sort(out.begin(), out.end(), [](const SpanOverlap& a, const SpanOverlap& b) { return a.record < b.record; });
  return out;
}

std::vector<StructureFinding> check_structure(std::span<const std::uint8_t> container) {
  std::vector<StructureFinding> out;
  if (container.size() > max_container_size) return out;
  const std::vector<SpanOverlap> overlaps = overlapping_spans(container);
  const std::vector<Covering> coverings = structure_coverings(container);
  // With nothing found, the walk that would pair findings with listed records is skipped.
  if (overlaps.empty() && coverings.empty()) return out;
  std::size_t listed = 0;
  (void)walk_records(container, [&](const RecordView& r) {
    // Both lists are sorted by record, so each lookup is a binary search. A record found in both
    // gets two findings, the shared span first.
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
    // Counts every record the walk hands over, with findings or without, so that a finding carries
    // its record's place in the listing order.
    ++listed;
    return true;
  });
  return out;
}

STRDUMP_NAMESPACE_END
