// Translations written back into a container.
#include <algorithm>
#include <cstdio>
#include <map>

#include "container/container_view.h"
#include "container/record_reads.h"
#include "container/container_view.h"
#include "strdump/records.h"
#include "strdump/export.h"
#include "strdump/strdump.h"
#include "strdump/text.h"
#include "strdump/translate.h"
#include "translate/codes.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

std::string code_point(char32_t c) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "U+%04X", static_cast<unsigned>(c));
  return digits;
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// What a write over bytes that `read` reads would do, for a refusal.
std::string what_it_holds(const Read& read) {
  switch (read.kind) {
    case ReadKind::header: return "the header";
    case ReadKind::group_table: return "the group table";
    case ReadKind::fields: return "the fields of " + record_key(read.record) + ", which would change too";
    case ReadKind::third_byte:
      return "the third byte of " + record_key(read.record) + "'s string, which decides whether it is listed";
    case ReadKind::text: break;
  }
  return "the text of " + record_key(read.record) + ", which would change too";
}

// A read by another than `self` of any of `width` bytes at `position`.
std::optional<Read> read_by_other(const ContainerReads& reads, std::uint64_t position, std::uint64_t width,
                                  std::uint32_t self) {
  if (auto text = reads.texts.other_than(position, position + width, self)) return text;
  return reads.structure.other_than(position, position + width, self);
}

bool overlaps(std::uint64_t begin, std::uint64_t end, std::uint64_t position, std::uint64_t width) {
  return position < end && begin < position + width;
}

// True when a string of these bytes at `offset` is listed by the walk, as
// its record was before.
bool stays_listed(std::uint32_t offset, std::string_view bytes) {
  if (bytes.empty()) return false;
  if (offset == 0 && bytes.size() == 1) return false;
  return bytes.size() < 3 || bytes[2] != '\0';
}

}  // namespace

Applied apply_translations(std::span<const std::uint8_t> container, std::span<const Translation> translations,
                           const ApplyOptions& options) {
  Applied result;
  const ContainerView view{container};
  // The listed records by their place in the table, the first the walk
  // met of each: sorted views, not a tree, as there is one per record.
  std::vector<RecordView> listed;
  const Damage damage = walk_records(view.bytes, [&](const RecordView& r) {
    listed.push_back(r);
    return true;
  });
  const auto by_place = [](const RecordView& a, const RecordView& b) { return a.record < b.record; };
  std::stable_sort(listed.begin(), listed.end(), by_place);
  listed.erase(std::unique(listed.begin(), listed.end(),
                           [](const RecordView& a, const RecordView& b) { return a.record == b.record; }),
               listed.end());
  if (container.size() > max_container_size) {
    result.refusals.push_back(Refusal{0, "the container is larger than 32-bit positions can address"});
    return result;
  }
  // Without a header nothing is listed: every translation is refused below.
  const ContainerHeader header = view.header().value_or(ContainerHeader{0, 0, 0});

  // Messages as views: literals stay whole in the binary rather than being
  // built a few bytes at a time inline.
  const auto refuse = [&](std::uint32_t record, std::string_view message) {
    std::string text = record_key(record);
    text += message;
    result.refusals.push_back(Refusal{record, std::move(text)});
  };

  // The translations by record, each once.
  std::vector<std::pair<std::uint32_t, const Translation*>> by_record;
  by_record.reserve(translations.size());
  for (const Translation& t : translations) by_record.emplace_back(t.record, &t);
  std::stable_sort(by_record.begin(), by_record.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Every translation of a record after its first is refused (the
  // refusals are put in record order at the end, each record's in the order
  // they were given).
  for (std::size_t k = 1; k < by_record.size(); ++k) {
    if (by_record[k].first == by_record[k - 1].first) refuse(by_record[k].first, ": translated more than once");
  }
  by_record.erase(std::unique(by_record.begin(), by_record.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  by_record.end());

  struct Planned {
    const RecordView* record;
    std::string bytes;
    bool move;
  };
  std::vector<Planned> plan;
  const std::uint64_t pool_start = view.pool_start(header);
  // Who reads which bytes: made once, when a translation changes something.
  std::optional<ContainerReads> container_reads_made;
  const auto reads = [&]() -> const ContainerReads& {
    if (!container_reads_made) container_reads_made = container_reads(view);
    return *container_reads_made;
  };
  for (const auto& [index, translation] : by_record) {
    const auto it = std::lower_bound(listed.begin(), listed.end(), index,
                                     [](const RecordView& r, std::uint32_t place) { return r.record < place; });
    if (it == listed.end() || it->record != index) {
      refuse(index, ": no such listed record in the container; run strkit update first");
      continue;
    }
    const RecordView& r = *it;
    if (translation->source && *translation->source != to_notation(r.bytes)) {
      refuse(index, ": the source text is no longer the container's; run strkit update first");
      continue;
    }
    if (translation->text.empty()) continue;
    const std::string at = " at " + hex_offset(r.offset);
    Encoded encoded = from_notation(translation->text);
    if (!encoded.ok) {
      refuse(index, at + ": column " + std::to_string(encoded.column) + ": " +
                        (encoded.reason.empty() ? code_point(encoded.refused) + " cannot be encoded" : encoded.reason));
      continue;
    }
    const std::string_view old_bytes(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    if (encoded.bytes == old_bytes) continue;
    const CodeCheck codes = check_codes(r.bytes, encoded.bytes, translation->c_format);
    if (!codes.refusal.empty() && !options.allow_code_changes) {
      refuse(index, at + ": " + codes.refusal + " (--allow-code-changes applies it anyway)");
      continue;
    }
    if (!codes.warning.empty()) result.warnings.push_back(Warning{index, record_key(index) + at + ": " + codes.warning});
    // A write may touch only bytes that no other reader reads. In place, it
    // writes the old string's bytes and, when the length changes, the length
    // field; moved, the length and offset fields and the appended bytes.
    const std::uint64_t begin = static_cast<std::uint64_t>(r.bytes.data() - container.data());
    const std::uint64_t end = begin + r.bytes.size();
    const std::uint32_t length_at = length_field_position(view, header, index);
    const std::uint32_t offset_at = offset_field_position(view, header, index);
    const bool fits = encoded.bytes.size() <= r.bytes.size();
    const bool length_changes = encoded.bytes.size() != r.bytes.size();
    std::string in_place_conflict;
    if (const auto text = reads().texts.other_than(begin, end, index)) {
      in_place_conflict = "its bytes are shared with " + record_key(text->record) + ", whose text would change too";
    } else if (const auto structure = reads().structure.other_than(begin, end, index)) {
      in_place_conflict = "its bytes hold " + what_it_holds(*structure);
    } else if (overlaps(begin, end, length_at, 4) || overlaps(begin, end, offset_at, 4)) {
      // Its text and its length would be written over each other.
      in_place_conflict = "its bytes hold its own length and offset fields";
    } else if (const auto other = length_changes ? read_by_other(reads(), length_at, 4, index) : std::nullopt) {
      in_place_conflict = "its length field lies in " + what_it_holds(*other);
    } else if (begin < pool_start) {
      // The string wraps around into the tables.
      in_place_conflict = "its bytes lie outside the string pool";
    }
    std::string move_conflict;
    if (const auto other = length_changes ? read_by_other(reads(), length_at, 4, index) : std::nullopt) {
      move_conflict = "its length field lies in " + what_it_holds(*other);
    } else if (const auto other_offset = read_by_other(reads(), offset_at, 4, index)) {
      move_conflict = "its offset field lies in " + what_it_holds(*other_offset);
    }
    if (!options.grow) {
      if (!fits) {
        refuse(index, at + ": needs " + std::to_string(encoded.bytes.size()) + " bytes, has " +
                          std::to_string(r.bytes.size()));
        continue;
      }
      if (!in_place_conflict.empty()) {
        refuse(index, at + ": " + in_place_conflict + (move_conflict.empty() ? "; use --grow to move it" : ""));
        continue;
      }
    }
    const bool move = !fits || !in_place_conflict.empty();
    if (move && !move_conflict.empty()) {
      refuse(index, at + ": " + move_conflict);
      continue;
    }
    if (!move && !stays_listed(r.offset, encoded.bytes)) {
      refuse(index, at + ": the new text would no longer be listed (a NUL as its third byte, or one byte at offset 0)");
      continue;
    }
    if (move && !stays_listed(1, encoded.bytes)) {
      refuse(index, at + ": the new text would no longer be listed (a NUL as its third byte)");
      continue;
    }
    if (encoded.bytes.size() > 0x7FFFFFFF) {
      refuse(index, at + ": needs " + std::to_string(encoded.bytes.size()) + " bytes, more than a record can hold");
      continue;
    }
    plan.push_back(Planned{&r, std::move(encoded.bytes), move});
  }

  // The tail: positions stay 32-bit, and the string pool runs to the end of
  // the file.
  std::uint64_t size = container.size();
  for (const Planned& p : plan) {
    if (!p.move) continue;
    // Records cut off by the end of the file would come back into the
    // listing, reading the appended bytes.
    if (damage.any()) {
      refuse(p.record->record, " at " + hex_offset(p.record->offset) + ": " + describe(damage) +
                                  "; appending to it would change what other records read");
      continue;
    }
    if (size < pool_start) {
      refuse(p.record->record, " at " + hex_offset(p.record->offset) +
                                  ": the string pool starts past the end of the file; nothing can be appended");
      continue;
    }
    // Each moved string ends with a NUL, not counted in its length, as the
    // strings of a pool do: an engine that reads C strings stops there.
    if (size + p.bytes.size() + 1 > max_container_size) {
      refuse(p.record->record, " at " + hex_offset(p.record->offset) + ": appended at " + std::to_string(size) +
                                  ", it would reach past what 32-bit offsets can address");
      continue;
    }
    if (!stays_listed(static_cast<std::uint32_t>(size - pool_start), p.bytes)) {
      refuse(p.record->record, " at " + hex_offset(p.record->offset) +
                                  ": the new text would no longer be listed (one byte at offset 0)");
      continue;
    }
    size += p.bytes.size() + 1;
  }
  if (!result.refusals.empty()) {
    std::stable_sort(result.refusals.begin(), result.refusals.end(),
                     [](const Refusal& a, const Refusal& b) { return a.record < b.record; });
    return result;
  }

  result.bytes.assign(container.begin(), container.end());
  result.bytes.reserve(size);
  for (const Planned& p : plan) {
    const RecordView& r = *p.record;
    Change change{r.record, r.offset, r.offset, r.length, static_cast<std::int32_t>(p.bytes.size()), p.move};
    if (p.move) {
      change.new_offset = static_cast<std::uint32_t>(result.bytes.size() - pool_start);
      result.bytes.insert(result.bytes.end(), p.bytes.begin(), p.bytes.end());
      result.bytes.push_back(0);
      put_u32(result.bytes, offset_field_position(view, header, r.record), change.new_offset);
    } else {
      const auto begin = static_cast<std::size_t>(r.bytes.data() - container.data());
      std::copy(p.bytes.begin(), p.bytes.end(), result.bytes.begin() + static_cast<std::ptrdiff_t>(begin));
      std::fill(result.bytes.begin() + static_cast<std::ptrdiff_t>(begin + p.bytes.size()),
                result.bytes.begin() + static_cast<std::ptrdiff_t>(begin + r.bytes.size()), options.pad);
    }
    if (change.new_length != change.old_length) {
      put_u32(result.bytes, length_field_position(view, header, r.record), static_cast<std::uint32_t>(change.new_length));
    }
    result.changes.push_back(change);
  }
  result.grown_by = result.bytes.size() - container.size();
  result.ok = true;
  return result;
}

STRDUMP_NAMESPACE_END
