// The structural findings of a container (strdump/check.h): the lines of
// `strkit check` for these fixtures, the shared spans among all records of
// the table, and nothing for a sound or headless container.
#include "strdump/check.h"

#include <cstdio>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"

namespace strdump {
namespace {

// A finding as strkit's report line shows it, without the file's name and severity.
std::string line_of(const StructureFinding& f) {
  char head[96];
  std::snprintf(head, sizeof head, "record %u at 0x%08X, byte %zu: ", static_cast<unsigned>(f.record),
                static_cast<unsigned>(f.offset), f.position);
  return head + std::string(f.kind == StructureFindingKind::overlapping_span ? "overlapping-span: "
                                                                                : "overlapping-structure: ") +
         f.detail;
}

struct Fixture {
  const char* name;
  std::function<build::Container()> make;
  std::vector<std::string> lines;  // as strkit check reports them
};

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all{
      {"shared",
       [] {
         build::Container c;
         c.pool = "Hello, world";
         c.add_group(1, {0, 12, 0});  // the whole pool
         c.add_group(1, {0, 5, 7});   // "world", inside it
         c.add_group(1, {0, 2, 5});   // ", ", inside it too
         return c;
       },
       {"record 0 at 0x00000000, byte 0: overlapping-span: shares bytes with record 2",
        "record 1 at 0x00000007, byte 0: overlapping-span: shares bytes with record 0",
        "record 2 at 0x00000005, byte 0: overlapping-span: shares bytes with record 0"}},
      // Record 1, found by the walk past the one-record table, lies where the
      // pool starts, inside record 0's string; record 2's string is its own
      // length field.
      {"fields",
       [] {
         build::Container c;
         c.add_group(1, {0, 12, 0});
         c.add_group(1, {0x41414141, 3, c.add_string("abc") + 24});
         c.add_group(1, {0, 2, 16});
         c.record_table_size = 12;
         return c;
       },
       {"record 0 at 0x00000000, byte 4: overlapping-structure: covers the fields of record 1",
        "record 2 at 0x00000010, byte 0: overlapping-structure: covers its own fields"}},
      {"header",
       [] {
         build::Container c;
         c.add_group({"Hello"});
         c.add_group(1, {0, 2, 8u - 64u});  // the group count's two bytes
         return c;
       },
       {"record 1 at 0xFFFFFFC8, byte 0: overlapping-structure: covers the header"}},
      {"group table",
       [] {
         build::Container c;
         c.add_group({"Hello"});
         c.add_group(1, {0, 2, 33u - 64u});  // bytes 1 and 2 of the first group entry
         return c;
       },
       {"record 1 at 0xFFFFFFE1, byte 0: overlapping-structure: covers the group table"}},
      // Record 1 is not listed for the zero byte at its offset + 2, which
      // record 0's string holds.
      {"third byte",
       [] {
         build::Container c;
         c.pool = std::string("abc\0ef", 6);
         c.add_group(1, {0, 6, 0});
         c.add_group(1, {0, 3, 1});
         return c;
       },
       {"record 0 at 0x00000000, byte 0: overlapping-span: shares bytes with record 1",
        "record 0 at 0x00000000, byte 3: overlapping-structure: covers the byte that decides whether record 1 is listed"}},
      {"sound",
       [] {
         build::Container c;
         c.add_group({"one", "two"});
         c.add_group({"three"});
         return c;
       },
       {}},
  };
  return all;
}

TEST(Check, FindingsAreThoseOfStrkitCheck) {
  for (const Fixture& f : fixtures()) {
    const std::vector<std::uint8_t> bytes = build::serialize(f.make());
    std::vector<std::string> lines;
    const std::vector<StructureFinding> findings = check_structure(bytes);
    const std::vector<Record> records = read_container(bytes).records;
    for (const StructureFinding& finding : findings) {
      lines.push_back(line_of(finding));
      // `listed` is the record's place in walk order.
      ASSERT_LT(finding.listed, records.size()) << f.name;
      EXPECT_EQ(records[finding.listed].record, finding.record) << f.name;
      EXPECT_EQ(records[finding.listed].offset, finding.offset) << f.name;
    }
    EXPECT_EQ(lines, f.lines) << f.name;
  }
}

TEST(Check, NothingForAContainerWithoutItsHeader) {
  std::vector<std::uint8_t> bytes = build::serialize(fixtures()[0].make());
  bytes.resize(31);
  EXPECT_TRUE(check_structure(bytes).empty());
  EXPECT_TRUE(overlapping_spans(bytes).empty());
}

TEST(Check, OverlapsAreFoundAmongAllRecordsOfTheTable) {
  struct Case {
    std::vector<build::RawRecord> records;
    std::vector<std::uint32_t> overlapping;
  };
  const std::vector<Case> cases{
      {{{0, 4, 0}, {0, 4, 4}, {0, 4, 8}}, {}},         // side by side
      {{{0, 4, 0}, {0, 4, 0}}, {0, 1}},                // the same span twice
      {{{0, 10, 0}, {0, 2, 8}, {0, 1, 11}}, {0, 1}},   // one ends inside another
      {{{0, 2, 8}, {0, 12, 0}, {0, 1, 2}}, {0, 1, 2}}, // unsorted, both inside the long one
      {{{0, 0, 0}, {0, -5, 0}, {0, 3, 1}}, {}},        // empty and negative lengths take no bytes
      {{{0, 3, 1}, {0, 100, 2}}, {0, 1}},              // a span past the end still overlaps
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    build::Container c;
    c.pool = "0123456789AB";
    c.group_counts = {static_cast<std::uint8_t>(cases[k].records.size())};
    c.records = cases[k].records;
    const std::vector<std::uint8_t> bytes = build::serialize(c);
    std::vector<std::uint32_t> found;
    for (const SpanOverlap& o : overlapping_spans(bytes)) found.push_back(o.record);
    EXPECT_EQ(found, cases[k].overlapping) << "case " << k;
  }
}

// Against every pair compared: tables in pool order (swept as they are
// read) and out of it (sorted first) give each record that shares a byte
// with another, once, in record order, with a partner it does share with.
TEST(Check, OverlapsAreThoseOfEveryPairComparedInAnyTableOrder) {
  std::mt19937 random(7);
  const std::string pool = "0123456789ABCDEFGHIJ";
  std::size_t in_order = 0;
  for (int round = 0; round < 2000; ++round) {
    build::Container c;
    c.pool = pool;
    const std::size_t count = 1 + random() % 10;
    const bool sorted = round % 2 == 0;
    std::uint32_t offset = 0;
    for (std::size_t k = 0; k < count; ++k) {
      offset = sorted ? offset + static_cast<std::uint32_t>(random() % 4) : static_cast<std::uint32_t>(random() % 24);
      c.records.push_back({0, static_cast<std::int32_t>(random() % 8) - 1, offset});
    }
    c.group_counts = {static_cast<std::uint8_t>(count)};
    const std::vector<std::uint8_t> bytes = build::serialize(c);
    const std::size_t pool_start = bytes.size() - pool.size();
    // Each record's bytes in the file: [start, end), cut at its end.
    const auto span = [&](std::size_t k) -> std::pair<std::size_t, std::size_t> {
      const std::size_t start = pool_start + c.records[k].offset;
      if (c.records[k].length <= 0 || start >= bytes.size()) return {0, 0};
      return {start, std::min(bytes.size(), start + static_cast<std::size_t>(c.records[k].length))};
    };
    const auto share = [&](std::size_t a, std::size_t b) {
      const auto [a0, a1] = span(a);
      const auto [b0, b1] = span(b);
      return a != b && a0 < a1 && b0 < b1 && a0 < b1 && b0 < a1;
    };
    std::vector<std::uint32_t> expected;
    for (std::size_t a = 0; a < count; ++a) {
      for (std::size_t b = 0; b < count; ++b) {
        if (share(a, b)) {
          expected.push_back(static_cast<std::uint32_t>(a));
          break;
        }
      }
    }
    std::vector<std::uint32_t> found;
    for (const SpanOverlap& o : overlapping_spans(bytes)) {
      found.push_back(o.record);
      EXPECT_TRUE(share(o.record, o.other)) << "round " << round << ": " << o.record << " and " << o.other;
    }
    EXPECT_EQ(found, expected) << "round " << round;
    bool ascending = true;
    for (std::size_t k = 1; k < count; ++k) ascending = ascending && c.records[k].offset >= c.records[k - 1].offset;
    in_order += ascending ? 1 : 0;
  }
  EXPECT_GT(in_order, 900u);  // both paths are taken
  EXPECT_LT(in_order, 1900u);
}

}  // namespace
}  // namespace strdump
