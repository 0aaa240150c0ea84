// What a container's structure makes unsafe to translate: listed strings
// that share bytes with other records' strings, and listed strings that lie
// over what the walk or the game reads apart from the texts (the header, the
// group table, the fields of a record, the byte that decides whether a
// record is listed). Written in place, such a string would change the
// others; an apply refuses it or moves it. The findings in the text itself
// (code page 932's unsafe bytes) are scan_cp932()'s, in strdump/text.h.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN

enum class StructureFindingKind : std::uint8_t {
  overlapping_span,       // shares bytes with another record's string
  overlapping_structure,  // lies over the header, the group table, fields or a deciding byte
};

struct StructureFinding {
  std::size_t listed = 0;     // its record's place in walk order: its index in read_container().records
  std::uint32_t record = 0;   // that record's place in the record table
  std::uint32_t offset = 0;   // and its string's offset in the pool
  std::size_t position = 0;   // where in the string the finding lies (0 for a shared span)
  StructureFindingKind kind = StructureFindingKind::overlapping_span;
  // What it lies over, as a report says it: "shares bytes with record 2",
  // "covers the header", "covers the group table", "covers the fields of
  // record 1", "covers its own fields", "covers the byte that decides
  // whether record 3 is listed".
  std::string detail;
};

// The findings of every listed record, in walk order; for each record at
// most one of each kind, the shared span first. Empty for a container
// without a header; nothing outside `container` is read.
[[nodiscard]] std::vector<StructureFinding> check_structure(std::span<const std::uint8_t> container);

// A record whose string shares a byte with that of `other`.
struct SpanOverlap {
  std::uint32_t record;
  std::uint32_t other;
};

// Every record of the record table (listed or not, as the game reads them
// all) and every listed record past it whose string shares a byte with that
// of another, with one of those others; by record.
[[nodiscard]] std::vector<SpanOverlap> overlapping_spans(std::span<const std::uint8_t> container);

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
