// Translations written back into a container.
#include <algorithm>
#include <cstdio>
#include <map>

#include "container/container_view.h"
#include "container/record_walk.h"
#include "strdump/export.h"
#include "strdump/strdump.h"
#include "strdump/text.h"
#include "strdump/translate.h"
#include "translate/codes.h"

namespace strdump {
namespace {

std::string hex_offset(std::uint32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "0x%08X", static_cast<unsigned>(value));
  return digits;
}

std::string code_point(char32_t c) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "U+%04X", static_cast<unsigned>(c));
  return digits;
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

struct Span {
  std::uint64_t begin, end;  // file positions, end exclusive
  std::uint32_t record;
};

// Every record of the table whose fields lie in the file and whose string is
// not empty, as file positions: listed or not, each is text that an in-place
// write must not touch. A position that wraps past 2^32 is taken as it
// wraps, as the readers of the format take it.
struct Spans {
  std::vector<Span> sorted;           // by begin, then record
  std::vector<std::size_t> reach;     // reach[k]: the span of sorted[0..k] that ends last
};

Spans record_spans(const ContainerView& view, const ContainerHeader& header) {
  Spans spans;
  const std::uint32_t count = header.record_table_size / record_size;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto length = view.record_length(header, i);
    if (!length) break;
    if (*length <= 0) continue;
    const auto offset = view.record_offset(header, i);
    if (!offset) break;
    const std::uint32_t begin = view.pool_start(header) + *offset;
    spans.sorted.push_back(Span{begin, std::uint64_t{begin} + static_cast<std::uint32_t>(*length), i});
  }
  std::sort(spans.sorted.begin(), spans.sorted.end(),
            [](const Span& a, const Span& b) { return a.begin != b.begin ? a.begin < b.begin : a.record < b.record; });
  for (std::size_t k = 0; k < spans.sorted.size(); ++k) {
    const bool further = k == 0 || spans.sorted[k].end > spans.sorted[spans.reach[k - 1]].end;
    spans.reach.push_back(further ? k : spans.reach[k - 1]);
  }
  return spans;
}

// A record other than `self` whose string shares a byte with [begin, end):
// one that starts inside it, else one that starts before it and reaches in.
std::optional<std::uint32_t> sharing(const Spans& spans, std::uint64_t begin, std::uint64_t end, std::uint32_t self) {
  const auto by_begin = [](const Span& s, std::uint64_t at) { return s.begin < at; };
  const auto lo = std::lower_bound(spans.sorted.begin(), spans.sorted.end(), begin, by_begin);
  for (auto it = lo; it != spans.sorted.end() && it->begin < end; ++it) {
    if (it->record != self) return it->record;
  }
  if (lo != spans.sorted.begin()) {
    const Span& furthest = spans.sorted[spans.reach[static_cast<std::size_t>(lo - spans.sorted.begin()) - 1]];
    if (furthest.end > begin) return furthest.record;
  }
  return std::nullopt;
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
  std::map<std::uint32_t, SelectedRecord> listed;
  const Damage damage = walk_records(view, [&](const SelectedRecord& r) {
    listed.emplace(r.index, r);
    return true;
  });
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
  std::map<std::uint32_t, const Translation*> by_record;
  for (const Translation& t : translations) {
    if (!by_record.emplace(t.record, &t).second) refuse(t.record, ": translated more than once");
  }

  struct Planned {
    const SelectedRecord* record;
    std::string bytes;
    bool move;
  };
  std::vector<Planned> plan;
  const Spans spans = record_spans(view, header);
  const std::uint64_t pool_start = view.pool_start(header);
  for (const auto& [index, translation] : by_record) {
    const auto it = listed.find(index);
    if (it == listed.end()) {
      refuse(index, ": no such listed record in the container; run strkit update first");
      continue;
    }
    const SelectedRecord& r = it->second;
    const std::string at = " at " + hex_offset(r.offset);
    if (translation->source && *translation->source != to_notation(r.bytes)) {
      refuse(index, ": the source text is no longer the container's; run strkit update first");
      continue;
    }
    if (translation->text.empty()) continue;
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
    const std::uint64_t begin = pool_start + r.offset;
    const std::uint64_t end = begin + static_cast<std::uint32_t>(r.length);
    const bool fits = encoded.bytes.size() <= r.bytes.size();
    // A string that wraps around to the tables, or whose bytes another record
    // reads too, cannot be rewritten in place without changing more.
    const std::optional<std::uint32_t> other = sharing(spans, begin, end, index);
    const bool in_pool = begin >= pool_start && end <= container.size();
    if (!options.grow) {
      if (!fits) {
        refuse(index, at + ": needs " + std::to_string(encoded.bytes.size()) + " bytes, has " +
                          std::to_string(r.bytes.size()));
        continue;
      }
      if (other) {
        refuse(index, at + ": its bytes are shared with " + record_key(*other) +
                          ", whose text would change too; use --grow to move it");
        continue;
      }
      if (!in_pool) {
        refuse(index, at + ": its bytes lie outside the string pool; use --grow to move it");
        continue;
      }
    }
    const bool move = !fits || other || !in_pool;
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
      refuse(p.record->index, " at " + hex_offset(p.record->offset) + ": " + describe(damage) +
                                  "; appending to it would change what other records read");
      continue;
    }
    if (size < pool_start) {
      refuse(p.record->index, " at " + hex_offset(p.record->offset) +
                                  ": the string pool starts past the end of the file; nothing can be appended");
      continue;
    }
    if (size + p.bytes.size() > max_container_size) {
      refuse(p.record->index, " at " + hex_offset(p.record->offset) + ": appended at " + std::to_string(size) +
                                  ", it would reach past what 32-bit offsets can address");
      continue;
    }
    size += p.bytes.size();
  }
  if (!result.refusals.empty()) {
    std::stable_sort(result.refusals.begin(), result.refusals.end(),
                     [](const Refusal& a, const Refusal& b) { return a.record < b.record; });
    return result;
  }

  result.bytes.assign(container.begin(), container.end());
  result.bytes.reserve(size);
  for (const Planned& p : plan) {
    const SelectedRecord& r = *p.record;
    const std::size_t fields = view.record_position(header, r.index);
    Change change{r.index, r.offset, r.offset, r.length, static_cast<std::int32_t>(p.bytes.size()), p.move};
    if (p.move) {
      change.new_offset = static_cast<std::uint32_t>(result.bytes.size() - pool_start);
      result.bytes.insert(result.bytes.end(), p.bytes.begin(), p.bytes.end());
      put_u32(result.bytes, fields + 8, change.new_offset);
    } else {
      const std::size_t begin = static_cast<std::size_t>(pool_start + r.offset);
      std::copy(p.bytes.begin(), p.bytes.end(), result.bytes.begin() + static_cast<std::ptrdiff_t>(begin));
      std::fill(result.bytes.begin() + static_cast<std::ptrdiff_t>(begin + p.bytes.size()),
                result.bytes.begin() + static_cast<std::ptrdiff_t>(begin + r.bytes.size()), options.pad);
    }
    put_u32(result.bytes, fields + 4, static_cast<std::uint32_t>(change.new_length));
    result.changes.push_back(change);
  }
  result.grown_by = result.bytes.size() - container.size();
  result.ok = true;
  return result;
}

}  // namespace strdump
