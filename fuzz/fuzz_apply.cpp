// Translations written into a fuzzed container. The input:
//   byte 0     bit 0: grow mode; bits 1-2: the number of translations - 1;
//              bit 3: the code check may refuse
//   byte 1     the padding byte
//   then, for each translation: a byte that picks the record (below 0xF0:
//   a listed record, by its place in the listing modulo their number; else
//   the record number byte - 0xF0, listed or not), a length byte, and that
//   many bytes of code page 932 text, given in the byte notation so that
//   any bytes can be asked for;
//   the rest is the container.
// Whatever the bytes, apply_translations either refuses, writing nothing,
// or writes only what no other reader reads:
//   - every listed record of the container is listed after, in the same
//     order; a changed record reads its new bytes, every other its old ones
//     at its old offset; what the walk found damaged stays as it was;
//   - every translation that asked for new bytes of a listed record is
//     among the changes;
//   - inside the old file, only the changed records' own strings (in place)
//     and their length and offset fields differ; after it, each moved
//     string and one NUL, as much as grown_by says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "container/container_view.h"
#include "container/record_reads.h"
#include "strdump/strdump.h"
#include "strdump/text.h"
#include "strdump/translate.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_apply: invariant broken: %s\n", what);
    std::abort();
  }
}

bool same_damage(const strdump::Damage& a, const strdump::Damage& b) {
  return a.no_header == b.no_header && a.table_cut == b.table_cut && a.cut_at_group == b.cut_at_group &&
         a.records_left_out == b.records_left_out && a.first_record == b.first_record &&
         a.first_position == b.first_position;
}

bool inside(std::uint64_t k, std::uint64_t position, std::uint64_t width) {
  return k >= position && k < position + width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  strdump::ApplyOptions options;
  options.grow = (data[0] & 1) != 0;
  options.pad = data[1];
  // Mostly let code changes through, so that the write rule meets every
  // text; with bit 3 set the code check may refuse too.
  options.allow_code_changes = (data[0] & 8) == 0;
  const int wanted = (data[0] >> 1 & 3) + 1;
  std::size_t at = 2;
  struct Asked {
    std::uint8_t pick;
    std::string bytes;
  };
  std::vector<Asked> asked;
  for (int t = 0; t < wanted && at + 2 <= size; ++t) {
    const std::uint8_t pick = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    asked.push_back({pick, std::string(reinterpret_cast<const char*>(data) + at + 2, length)});
    at += 2 + length;
  }
  const std::span<const std::uint8_t> container{data + at, size - at};

  const strdump::ContainerRecords before = strdump::read_container(container);
  std::vector<strdump::Translation> translations;
  for (const Asked& a : asked) {
    std::uint32_t record = a.pick - 0xF0u;
    if (a.pick < 0xF0) {
      if (before.records.empty()) continue;
      record = before.records[a.pick % before.records.size()].record;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a.bytes.data());
    translations.push_back({record, strdump::to_notation({bytes, a.bytes.size()}), {}});
  }

  const strdump::Applied applied = strdump::apply_translations(container, translations, options);
  if (!applied.ok) {
    check(!applied.refusals.empty(), "a failed run says why");
    check(applied.bytes.empty(), "a refusal writes nothing");
    return 0;
  }
  check(applied.refusals.empty(), "a run that writes refuses nothing");

  // What each translation asked for, by record; a record translated twice
  // would have been refused.
  std::map<std::uint32_t, std::string> wanted_bytes;
  for (std::size_t k = 0; k < translations.size(); ++k) {
    if (translations[k].text.empty()) continue;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(asked[k].bytes.data());
    const strdump::Encoded encoded = strdump::from_notation(strdump::to_notation({bytes, asked[k].bytes.size()}));
    check(encoded.ok && encoded.bytes == asked[k].bytes, "the notation gives back the bytes");
    wanted_bytes.emplace(translations[k].record, encoded.bytes);
  }
  std::map<std::uint32_t, const strdump::Change*> changed;
  for (const strdump::Change& c : applied.changes) {
    check(changed.emplace(c.record, &c).second, "a record changes once");
    check(wanted_bytes.count(c.record) == 1, "only translated records change");
  }

  const strdump::ContainerRecords after = strdump::read_container(applied.bytes);
  check(after.records.size() == before.records.size(), "as many records are listed after as before");
  check(same_damage(after.damage, before.damage), "the damage is what it was");
  for (std::size_t k = 0; k < before.records.size(); ++k) {
    const strdump::Record& old_record = before.records[k];
    const strdump::Record& new_record = after.records[k];
    check(new_record.record == old_record.record, "the same records are listed, in the same order");
    const auto change = changed.find(old_record.record);
    const auto asked_for = wanted_bytes.find(old_record.record);
    if (change == changed.end()) {
      check(asked_for == wanted_bytes.end() || asked_for->second == old_record.raw,
            "every translation that asks for new bytes is applied");
      check(new_record.offset == old_record.offset && new_record.raw == old_record.raw,
            "a record that is not changed reads its old bytes");
    } else {
      check(new_record.raw == asked_for->second, "a changed record reads its new bytes");
      check(new_record.offset == change->second->new_offset, "a changed record is at its reported offset");
    }
  }

  // Byte by byte: what differs inside the old file, and what follows it.
  const strdump::ContainerView view{container};
  if (!view.header()) {
    check(applied.bytes.size() == container.size() && applied.changes.empty(), "without a header nothing changes");
    return 0;
  }
  const strdump::ContainerHeader header = *view.header();
  const std::uint64_t pool_start = view.pool_start(header);
  std::uint64_t appended = 0;
  for (const strdump::Change& c : applied.changes) {
    if (!c.moved) continue;
    const std::uint64_t end = pool_start + c.new_offset + static_cast<std::uint32_t>(c.new_length);
    check(end < applied.bytes.size() && applied.bytes[end] == 0, "a moved string is followed by a NUL");
    appended += static_cast<std::uint32_t>(c.new_length) + 1u;
  }
  check(applied.grown_by == appended, "grown_by counts each moved string and its NUL");
  check(applied.bytes.size() == container.size() + appended, "the file grows by what is appended");
  for (std::size_t k = 0; k < container.size(); ++k) {
    if (applied.bytes[k] == container[k]) continue;
    bool allowed = false;
    for (const strdump::Change& c : applied.changes) {
      const std::uint32_t old_begin = view.pool_start(header) + c.old_offset;
      allowed = allowed || inside(k, strdump::length_field_position(view, header, c.record), 4) ||
                (c.moved && inside(k, strdump::offset_field_position(view, header, c.record), 4)) ||
                (!c.moved && inside(k, old_begin, static_cast<std::uint32_t>(c.old_length)));
    }
    check(allowed, "only a changed record's string and fields differ");
  }
  return 0;
}
