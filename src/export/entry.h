// What the writers of every format share: an entry as they take it, the
// look at its raw bytes that decides whether it can be written in place,
// and the UTF-8 check of the names that go into the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "strdump/export.h"
#include "strdump/records.h"
#include "text/block_masks.h"  // STRDUMP_SSE2
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// One entry's record and its bytes. The bytes after `raw` up to
// `readable_end` may be read, never used, which lets the text be decoded in
// whole blocks; nullptr stands for the end of `raw`.
struct EntryData {
  std::uint32_t group = 0;
  std::uint32_t record = 0;
  std::uint32_t offset = 0;
  std::int32_t length = 0;
  std::span<const std::uint8_t> raw;
  const std::uint8_t* readable_end = nullptr;
  // Another record whose string shares bytes with this one's: a write-back
  // of one changes the other, which the entry tells the translator.
  std::optional<std::uint32_t> shared_with = std::nullopt;
};

inline EntryData entry_data(const ExportEntry& e) {
  return {e.group, e.record, e.offset, e.length, e.raw, nullptr, e.shared_with};
}

// A record of the walk may be read to its container's end. Its sharing is
// the exporter's to find (ExporterCore::record_entry).
inline EntryData entry_data(const RecordView& r) {
  return {r.group, r.record, r.offset, r.length, r.bytes, r.container.data() + r.container.size(), std::nullopt};
}

// The key of the entry's shared record, "record:12", after `prefix`.
void append_shared_with(std::string& out, std::string_view prefix, std::uint32_t record);

// Whether `raw` holds any of `special` (ASCII bytes), read in place. Only
// an ASCII byte of its own shows in the notation as that byte (controls
// show as hex, and no other character's UTF-8 holds an ASCII byte), so a
// raw string without them has a text without them. Asked of the raw bytes
// rather than of the text just written, whose reading back would wait on
// its stores. Inlined into each writer, as it was when they shared a file:
// for a short string, a call costs about what the look does.
#if defined(__GNUC__)
#define STRDUMP_EXPORT_INLINE [[gnu::always_inline]] inline
#else
#define STRDUMP_EXPORT_INLINE inline
#endif
template <char... special>
STRDUMP_EXPORT_INLINE bool may_hold(std::span<const std::uint8_t> raw, [[maybe_unused]] const std::uint8_t* readable_end) {
  std::size_t j = 0;
#ifdef STRDUMP_SSE2
  const std::size_t readable =
      readable_end != nullptr ? static_cast<std::size_t>(readable_end - raw.data()) : raw.size();
  for (; j < raw.size() && j + 16 <= readable; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + j));
    __m128i found = _mm_setzero_si128();
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(v, _mm_set1_epi8(special)))), ...);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (raw.size() - j < 16) mask &= (1u << (raw.size() - j)) - 1;
    if (mask != 0) return true;
  }
#endif
  for (; j < raw.size(); ++j) {
    if (((raw[j] == static_cast<std::uint8_t>(special)) || ...)) return true;
  }
  return false;
}

// A block kept from entry to entry: never cleared, only grown.
struct Scratch {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  // At least `bytes` of it; what it held is not kept.
  [[nodiscard]] char* room(std::uint64_t bytes);
};

// Valid UTF-8 of `text`, each malformed byte as U+FFFD: a file name on a
// system whose names are bytes need not be UTF-8, and every format here is.
[[nodiscard]] std::string valid_utf8(std::string_view text);

STRDUMP_NAMESPACE_END
