/*
 * Checks containers for bytes that may be mishandled and reports them by class. For each input,
 * check_file scans every record's raw bytes, joins neighbouring findings of one class into a run,
 * then adds the container's structure findings and a line-feed note. Each printed line also raises
 * its class's count in the result. check_command runs this over the inputs, sums the counts into
 * one summary line and turns them into the exit status. A class is a plain index shared by counts,
 * names and the lossy test.
 */
#include "check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "opened.h"
#include "strdump/check.h"
#include "strdump/strdump.h"
#include "strdump/text.h"

namespace strkit {

namespace {

// Kinds are cast straight to class indices, so this must exceed the largest kind's value: open_run
// has this many slots, and the three classes added here start right after.
constexpr std::size_t scan_classes = 9;  // strdump::FindingKind
constexpr std::size_t overlap_class = scan_classes;
constexpr std::size_t line_feed_class = scan_classes + 1;
constexpr std::size_t structure_class = scan_classes + 2;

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
  // By record in walk order, as records.records: at most a shared span,
  // then a structure covered, for each.
  const std::vector<strdump::StructureFinding> structure = strdump::check_structure(opened.container.bytes());
  // Moves forward only, in step with the records loop, so the findings must come in the order of
  // their `listed` index.
  auto next_structure = structure.begin();
  const std::string path = display(input.path);
  std::vector<strdump::Finding> findings;
  struct Run {
    std::size_t k, start, end;
  };
  std::vector<Run> runs;
  constexpr std::size_t no_run = std::numeric_limits<std::size_t>::max();
  // For each class, the index in `runs` of its latest run, or no_run. It is refilled for each
  // record, so no run spans two records.
  std::array<std::size_t, scan_classes> open_run{};
  char head[96];
  const auto line = [&](const strdump::Record& r, std::size_t position, std::size_t k, std::string_view detail) {
    std::snprintf(head, sizeof head, ", byte %zu: ", position);
    result.out += path;
    result.out += ": record ";
    result.out += std::to_string(r.record);
    result.out += " at ";
    result.out += strdump::hex_offset(r.offset);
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
      // Findings of one class at byte 4 (size 2) and byte 6 (size 1) become one run, 4 to 7; one
      // at byte 9 opens another. Findings of other classes in between don't break a run.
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
    // The record's index in records.records, taken from its address: `r` must stay a reference,
    // since a copy would give a meaningless difference.
    const auto listed = static_cast<std::size_t>(&r - records.records.data());
    for (; next_structure != structure.end() && next_structure->listed == listed; ++next_structure) {
      const bool span = next_structure->kind == strdump::StructureFindingKind::overlapping_span;
      line(r, next_structure->position, span ? overlap_class : structure_class, ": " + next_structure->detail);
    }
    // A line feed after the first NUL is not in the text: that is text after a NUL.
    const std::size_t lf = r.raw.find('\n');
    // Without a NUL, find gives npos, which is above any position, so the line feed counts. Only
    // the first is reported: "a\nb\nc" gives one note, at byte 1.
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
    // After a failed write no more findings are printed, but counting goes on, so the summary
    // still covers the later files.
    if (!out_failed && !r.out.empty()) out_failed = !write_out(r.out);
    for (std::size_t k = 0; k < r.counts.size(); ++k) counts[k] += r.counts[k];
  });
  std::string line = "findings:";
  bool failing = false;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] == 0) continue;
    // 9 is the length of "findings:", so a longer line already holds a class and needs a comma:
    // "findings: 1 overlapping-span (lossy), 3 line-feed (note)".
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
  // A lossy finding, a note under strict or a failed write of findings overrides the status from
  // finish.
  return failing || out_failed ? exit_failure : status;
}

}  // namespace strkit
