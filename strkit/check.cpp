#include "check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "container/container_view.h"
#include "container/record_reads.h"
#include "container/record_walk.h"
#include "opened.h"
#include "strdump/text.h"

namespace strkit {

namespace {

constexpr std::size_t scan_classes = 9;  // strdump::FindingKind
constexpr std::size_t overlap_class = scan_classes;
constexpr std::size_t line_feed_class = scan_classes + 1;
constexpr std::size_t structure_class = scan_classes + 2;

}  // namespace

std::vector<Overlap> overlapping_records(std::span<const std::uint8_t> container) {
  const strdump::ContainerView view{container};
  const std::optional<strdump::ContainerHeader> header = view.header();
  if (!header) return {};
  struct Span {
    std::uint64_t start, end;
    std::uint32_t record;
  };
  std::vector<Span> spans;
  const std::uint64_t count = header->record_table_size / strdump::record_size;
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
  strdump::walk_records(view, [&](const strdump::SelectedRecord& r) {
    if (r.record >= table_end) {
      const auto position = static_cast<std::uint64_t>(r.bytes.data() - container.data());
      spans.push_back({position, position + r.bytes.size(), r.record});
    }
    return true;
  });
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.record < b.record;
  });
  // A span overlaps an earlier one exactly when the earlier span reaching
  // furthest reaches past its start, and a later one exactly when the next
  // span starts before its end.
  std::vector<Overlap> out;
  std::size_t furthest = 0;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (k > 0 && spans[furthest].end > spans[k].start) {
      out.push_back({spans[k].record, spans[furthest].record});
    } else if (k + 1 < spans.size() && spans[k + 1].start < spans[k].end) {
      out.push_back({spans[k].record, spans[k + 1].record});
    }
    if (k == 0 || spans[k].end > spans[furthest].end) furthest = k;
  }
  std::sort(out.begin(), out.end(), [](const Overlap& a, const Overlap& b) { return a.record < b.record; });
  return out;
}

namespace {

// A listed record's string over what the walk or the game reads apart from
// the texts: the header, the group table, the fields of a record (its own
// too) or the byte that decides whether a record is listed. Written in
// place, it would change them: apply refuses, or moves the string.
struct Covering {
  std::uint32_t record;
  std::size_t position;  // in the string, where the first such byte lies
  std::string what;
};

std::vector<Covering> structure_coverings(std::span<const std::uint8_t> container) {
  std::vector<Covering> out;
  const strdump::ContainerView view{container};
  const std::optional<strdump::ContainerHeader> header = view.header();
  if (!header) return out;
  const strdump::ContainerReads reads = strdump::container_reads(view);
  strdump::walk_records(view, [&](const strdump::SelectedRecord& r) {
    const auto begin = static_cast<std::uint64_t>(r.bytes.data() - container.data());
    const std::uint64_t end = begin + r.bytes.size();
    const auto at = [&](std::uint64_t position) { return static_cast<std::size_t>(std::max(position, begin) - begin); };
    if (const auto read = reads.structure.other_than(begin, end, r.record)) {
      const std::string other = std::to_string(read->record);
      switch (read->kind) {
        case strdump::ReadKind::header: out.push_back({r.record, at(read->begin), "covers the header"}); break;
        case strdump::ReadKind::group_table: out.push_back({r.record, at(read->begin), "covers the group table"}); break;
        case strdump::ReadKind::third_byte:
          out.push_back({r.record, at(read->begin), "covers the byte that decides whether record " + other + " is listed"});
          break;
        default: out.push_back({r.record, at(read->begin), "covers the fields of record " + other}); break;
      }
      return true;
    }
    for (const std::uint32_t field : {strdump::length_field_position(view, *header, r.record),
                                      strdump::offset_field_position(view, *header, r.record)}) {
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

std::size_t finding_class_count() { return scan_classes + 3; }

std::string_view finding_class_name(std::size_t k) {
  if (k == overlap_class) return "overlapping-span";
  if (k == line_feed_class) return "line-feed";
  if (k == structure_class) return "overlapping-structure";
  return strdump::finding_name(static_cast<strdump::FindingKind>(k));
}

bool finding_class_is_lossy(std::size_t k) {
  if (k == overlap_class || k == structure_class) return true;
  if (k == line_feed_class) return false;
  return strdump::is_lossy(static_cast<strdump::FindingKind>(k));
}

FileResult check_file(const Input& input) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  result.counts.assign(finding_class_count(), 0);
  const strdump::ContainerRecords records = strdump::read_container(opened.container.bytes());
  const std::vector<Overlap> overlaps = overlapping_records(opened.container.bytes());
  const std::vector<Covering> coverings = structure_coverings(opened.container.bytes());
  const std::string path = display(input.path);
  std::vector<strdump::Finding> findings;
  struct Run {
    std::size_t k, start, end;
  };
  std::vector<Run> runs;
  constexpr std::size_t no_run = std::numeric_limits<std::size_t>::max();
  std::array<std::size_t, scan_classes> open_run{};
  char head[96];
  const auto line = [&](const strdump::Record& r, std::size_t position, std::size_t k, std::string_view detail) {
    std::snprintf(head, sizeof head, ": record %u at 0x%08X, byte %zu: ", static_cast<unsigned>(r.record),
                  static_cast<unsigned>(r.offset), position);
    result.out += path;
    result.out += head;
    result.out += finding_class_name(k);
    result.out += finding_class_is_lossy(k) ? " (lossy)" : " (note)";
    result.out += detail;
    result.out += '\n';
    ++result.counts[k];
  };
  for (const strdump::Record& r : records.records) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(r.raw.data());
    findings.clear();
    strdump::scan_cp932({raw, r.raw.size()}, findings);
    // One line for each run of a class: a finding that starts where the
    // last of its class ended adds to that one. Runs begin in byte order.
    runs.clear();
    open_run.fill(no_run);
    for (const strdump::Finding& f : findings) {
      const auto k = static_cast<std::size_t>(f.kind);
      if (open_run[k] != no_run && runs[open_run[k]].end == f.position) {
        runs[open_run[k]].end = f.position + f.size;
        continue;
      }
      open_run[k] = runs.size();
      runs.push_back({k, f.position, f.position + f.size});
    }
    for (const Run& run : runs) {
      std::string bytes = ": ";
      for (std::size_t b = run.start; b < run.end && b < r.raw.size(); ++b) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(raw[b]));
        bytes += hex;
      }
      line(r, run.start, run.k, bytes);
    }
    const auto overlap = std::lower_bound(overlaps.begin(), overlaps.end(), r.record,
                                          [](const Overlap& o, std::uint32_t record) { return o.record < record; });
    if (overlap != overlaps.end() && overlap->record == r.record) {
      line(r, 0, overlap_class, ": shares bytes with record " + std::to_string(overlap->other));
    }
    const auto covering = std::lower_bound(coverings.begin(), coverings.end(), r.record,
                                           [](const Covering& c, std::uint32_t record) { return c.record < record; });
    if (covering != coverings.end() && covering->record == r.record) {
      line(r, covering->position, structure_class, ": " + covering->what);
    }
    // A line feed after the first NUL is not in the text: that is text after a NUL.
    const std::size_t lf = r.raw.find('\n');
    if (lf != std::string::npos && lf < r.raw.find('\0')) line(r, lf, line_feed_class, "");
  }
  note_damage(input, records.damage, result);
  return result;
}

int check_command(const CheckArgs& args) {
  const std::vector<Input> inputs = inputs_of(args.common, {});
  if (inputs.empty()) return no_containers();

  std::vector<std::uint64_t> counts(finding_class_count(), 0);
  bool out_failed = false;
  const Tally tally = run_files(inputs, args.common.threads, check_file, [&](FileResult& r) {
    write_err(r.err);
    if (!out_failed && !r.out.empty()) out_failed = !write_out(r.out);
    for (std::size_t k = 0; k < r.counts.size(); ++k) counts[k] += r.counts[k];
  });
  std::string line = "findings:";
  bool failing = false;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] == 0) continue;
    if (line.size() > 9) line += ',';
    // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) of the
    // sum of strings " " + ... once this is inlined.
    line += ' ';
    line += std::to_string(counts[k]);
    line += ' ';
    line += finding_class_name(k);
    line += finding_class_is_lossy(k) ? " (lossy)" : " (note)";
    if (finding_class_is_lossy(k) || args.strict) failing = true;
  }
  if (line.size() == 9) line += " none";
  write_out(line + "\n");
  const int status = finish(inputs, tally, "checked");
  return failing || out_failed ? exit_failure : status;
}

}  // namespace strkit
