// The bytes of a container that its readers read, each with its reader, so
// that a write can be checked against every one of them before it is made.
//
// The structure: the header, the group entries that the walk goes through,
// the length and offset fields of every record of the table and of every
// record the walk examines (past the table too, where they lie in the pool),
// and the third pool byte of an examined string, which decides whether it is
// listed. The texts: the string of every record of the table whose length is
// positive (listed or not: the game reads every record), and of every listed
// record past the table. Positions wrap modulo 2^32 as the walk's do; what
// lies outside the file is left out, as no write can reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "container/container_view.h"
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

enum class ReadKind : std::uint8_t { header, group_table, fields, third_byte, text };

// Compact, as a container has a few for each record: positions are 32-bit,
// as the files are below 4 GiB.
struct Read {
  std::uint32_t begin, end;  // file positions, end exclusive
  std::uint32_t record;      // whose fields, third byte or text
  ReadKind kind;
};

// Reads in order of their start, for the question "who else reads a byte of
// [begin, end)?" in logarithmic time.
class ReadSet {
 public:
  void add(const Read& read) { reads_.push_back(read); }
  // Sorts, once all are added.
  void seal();
  // A read of [begin, end) by another than `self` (a record; header and
  // group table reads belong to no record), or nullopt.
  std::optional<Read> other_than(std::uint64_t begin, std::uint64_t end, std::optional<std::uint32_t> self) const;

 private:
  std::vector<Read> reads_;
  // Of reads_[0..k]: the one that ends last, and the one that ends last
  // among those of another reader than that one; none is `none`.
  std::vector<std::uint32_t> furthest_, furthest_other_;
};

struct ContainerReads {
  ReadSet structure;
  ReadSet texts;
};

// The reads of `view`'s container; empty when it has no header.
ContainerReads container_reads(const ContainerView& view);

// The two 4-byte fields of record i: length, then offset, each at its own
// position as the walk computes it.
inline std::uint32_t length_field_position(const ContainerView& view, const ContainerHeader& h, std::uint32_t i) {
  return view.record_position(h, i) + 4;
}
inline std::uint32_t offset_field_position(const ContainerView& view, const ContainerHeader& h, std::uint32_t i) {
  return view.record_position(h, i) + 8;
}

STRDUMP_NAMESPACE_END
