// The container view and the record walk: which records are listed, in which
// order, and what damage costs.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/container_view.h"
#include "strdump/records.h"
#include "container_builder.h"
#include "test_support.h"

namespace strdump {
namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;

struct Listed {
  std::uint32_t offset;
  std::int32_t length;
  std::string bytes;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << "{" << l.offset << ", " << l.length << ", \"" << l.bytes << "\"}";
}

struct Walked {
  std::vector<Listed> listed;
  Damage damage;
};

Walked walk(const std::vector<std::uint8_t>& bytes) {
  Walked w;
  w.damage = walk_records(bytes, [&w](const RecordView& r) {
    w.listed.push_back({r.offset, r.length, std::string(r.bytes.begin(), r.bytes.end())});
    return true;
  });
  return w;
}

Walked walk(const build::Container& c) { return walk(build::serialize(c)); }

TEST(Walk, ExaminesOnlyTheFirstRecordOfEachGroup) {
  build::Container c;
  c.add_group({"r0"sv, "r1"sv});
  c.add_group(std::vector<std::string_view>{});
  c.add_group({"r2"sv, "r3"sv, "r4"sv});
  const Walked w = walk(c);
  EXPECT_EQ(w.listed, (std::vector<Listed>{{0, 2, "r0"}, {4, 2, "r2"}}));
  EXPECT_FALSE(w.damage.any());
}

TEST(Walk, IndexAdvancesByTheWholeGroupWhateverTheVerdict) {
  build::Container c;
  c.add_group(255, {0, 0, 0});             // not listed, yet takes 255 records
  c.add_group(3, {0, -1, 0});              // not listed, takes 3 more
  c.add_group(1, {0, 4, c.add_string("kept")});  // record 258
  const Walked w = walk(c);
  EXPECT_EQ(w.listed, (std::vector<Listed>{{0, 4, "kept"}}));
}

TEST(Walk, NoGroupsMeansNothingListed) {
  for (const std::int32_t count : {0, -1, INT32_MIN}) {
    build::Container c;
    c.add_group({"text"sv});
    c.group_count = count;
    const Walked w = walk(c);
    EXPECT_TRUE(w.listed.empty()) << count;
    EXPECT_FALSE(w.damage.any()) << count;
  }
}

TEST(Walk, SelectionTests) {
  struct Case {
    const char* name;
    std::uint32_t offset;
    std::int32_t length;
    bool listed;
  };
  // Pool: "\0" at 0, "AB\0CDEFGHIJ" at 1, "\0B" at 12, "\0\0\0XYZ..." at 14.
  const std::string pool = "\0AB\0CDEFGHIJ\0B\0\0\0XYZWVUTSR"s;
  const Case cases[] = {
      {"length 0", 1, 0, false},
      {"length -1", 1, -1, false},
      {"length with the top bit set", 1, INT32_MIN, false},
      {"1 byte at offset 0", 0, 1, false},
      {"2 bytes at offset 0", 0, 2, true},
      {"1 byte at offset 7", 7, 1, true},
      {"1 zero byte away from offset 0", 3, 1, true},
      {"2 bytes, both zero", 14, 2, true},
      {"3 bytes whose third is zero", 1, 3, false},
      {"10 bytes whose third is zero", 1, 10, false},
      {"10 bytes whose third is not zero, first zero", 15, 10, true},
      {"3 bytes all zero away from offset 0", 14, 3, false},
  };
  for (const Case& k : cases) {
    build::Container c;
    c.pool = pool;
    c.add_group(1, {0, k.length, k.offset});
    const Walked w = walk(c);
    EXPECT_EQ(w.listed.size(), k.listed ? 1u : 0u) << k.name;
    EXPECT_FALSE(w.damage.any()) << k.name;
    if (k.listed && !w.listed.empty()) {
      EXPECT_EQ(w.listed[0], (Listed{k.offset, k.length, pool.substr(k.offset, static_cast<std::size_t>(k.length))}))
          << k.name;
    }
  }
}

TEST(Walk, TablesAreFoundFromTheHeaderAlone) {
  build::Container c;
  c.add_group({"one"sv});
  c.add_group({"two"sv});
  // Slack after the group entries: the record table starts at 32 + group_table_size.
  c.group_table_size = 64;
  EXPECT_EQ(walk(c).listed, (std::vector<Listed>{{0, 3, "one"}, {3, 3, "two"}}));

  // Header bytes that are not interpreted change nothing.
  c.filler = 0xFF;
  EXPECT_EQ(walk(c).listed, (std::vector<Listed>{{0, 3, "one"}, {3, 3, "two"}}));
}

TEST(Walk, GroupEntriesAreReadOverTheRecordTableWhenItsSizeIsShort) {
  // group_table_size 4 with two entries: entry 1 is read from the record
  // table's first bytes, whose byte 1 is record 0's first_word byte 1.
  build::Container c;
  c.add_group(1, {0x0200, 1, c.add_string("A")});  // first_word byte 1 = 2: entry 1 has 2 records
  c.add_group(1, {0, 1, c.add_string("B")});
  c.add_group(1, {0, 1, c.add_string("C")});
  c.group_table_size = 4;
  c.group_count = 2;
  // Entry 0 -> record 0 ("A"), entry 1 (count 2) -> record 1 ("B").
  EXPECT_EQ(walk(c).listed, (std::vector<Listed>{{1, 1, "B"}}));
}

TEST(Walk, PositionsWrapModulo2To32) {
  // An offset of 2^32 - 3 reaches, through the wrap, the pool's start - 3:
  // the last three bytes of the record table (record 1's offset field).
  build::Container c;
  c.add_group(1, {0, 3, 0xFFFFFFFDu});
  c.add_group(1, {0, 0, 0x44434241});  // "ABCD"; length 0 keeps it out of the listing
  const Walked w = walk(c);
  ASSERT_EQ(w.listed.size(), 1u);
  EXPECT_EQ(w.listed[0], (Listed{0xFFFFFFFDu, 3, "BCD"}));
}

TEST(Walk, DamagedRecordsAreLeftOutAndCounted) {
  build::Container c;
  c.add_group({"ok"sv});
  c.add_group(2, {0, 40, 0});              // record 1: its string reaches past the end
  c.add_group(1, {0, 5, 0xF0000000u});     // record 3: offset + 2 past the end
  c.add_group({"end"sv});                  // record 4
  const Walked w = walk(c);
  EXPECT_EQ(w.listed, (std::vector<Listed>{{0, 2, "ok"}, {2, 3, "end"}}));
  EXPECT_EQ(w.damage.records_left_out, 2u);
  EXPECT_FALSE(w.damage.table_cut);
  EXPECT_EQ(w.damage.first_record, 1u);
  EXPECT_EQ(w.damage.first_position, 32u + 4 * 4 + 12 * 1);
  EXPECT_EQ(describe(w.damage),
            "damaged container: 2 records left out (first: record 1 at 0x0000003C has a string "
            "that reaches past the end of the file)");
}

TEST(Walk, RecordsPastTheEndAreLeftOutButLaterGroupsStillWalked) {
  // The record table is empty, so every examined record lies outside.
  build::Container c;
  c.add_group(1, {});
  c.add_group(1, {});
  c.records.clear();
  const Walked w = walk(c);
  EXPECT_TRUE(w.listed.empty());
  EXPECT_EQ(w.damage.records_left_out, 2u);
}

TEST(Walk, GroupTableRunningPastTheEndStopsTheWalk) {
  build::Container c;
  c.add_group({"ok"sv});
  c.group_count = 1000;
  std::vector<std::uint8_t> bytes = build::serialize(c);
  const Walked w = walk(bytes);
  EXPECT_EQ(w.listed, (std::vector<Listed>{{0, 2, "ok"}}));
  EXPECT_TRUE(w.damage.table_cut);
  // Entry k's count byte lies at 33 + 4k: the first outside the file.
  EXPECT_EQ(w.damage.cut_at_group, static_cast<std::uint32_t>((bytes.size() - 33 + 3) / 4));
  EXPECT_NE(describe(w.damage).find("group table cut short at entry"), std::string::npos);
}

TEST(Walk, DamageMessageSaysOnlyWhatHappened) {
  // A group table cut short with no record left out once said "0 records
  // left out".
  // 51 bytes: entries 1-4 lie over the record (count bytes 0) and the pool
  // "a\0c" (count byte 0 at 49); entry 5's, at 53, is outside.
  build::Container ok_then_cut;
  ok_then_cut.add_group({"a\0c"sv});
  ok_then_cut.group_count = 6;
  build::Container bad_record;
  bad_record.add_group({"ok"sv});
  bad_record.add_group(1, {0, 2, 0x100});  // record 1, at 0x34
  // 48 bytes: entries 1-3 lie over record 0, whose count bytes (37, 41, 45)
  // are 0; entry 4's, at 49, is outside.
  build::Container both;
  both.add_group(1, {0, 2, 0});  // record 0, at 0x24: the pool is empty
  both.group_count = 1000;
  const struct {
    const build::Container& container;
    const char* message;
  } cases[] = {
      {ok_then_cut, "damaged container: group table cut short at entry 5"},
      {bad_record,
       "damaged container: 1 record left out (first: record 1 at 0x00000034 has a string that "
       "reaches past the end of the file)"},
      {both,
       "damaged container: group table cut short at entry 4; 1 record left out (first: record 0 "
       "at 0x00000024 has a string that reaches past the end of the file)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(walk(c.container).damage), c.message);
  }
}

TEST(Walk, FileShorterThanTheHeaderIsDamage) {
  for (std::size_t size : {0u, 1u, 31u}) {
    const Walked w = walk(std::vector<std::uint8_t>(size, 0x01));
    EXPECT_TRUE(w.damage.no_header) << size;
    EXPECT_TRUE(w.listed.empty());
  }
  // 32 bytes of header alone, no groups: sound and empty.
  EXPECT_FALSE(walk(std::vector<std::uint8_t>(32, 0)).damage.any());
}

// The cursor, one record at a time, against the walk: the same records and
// the same damage on the sample, every prefix of it and the fuzz corpus.
Walked walk_with_cursor(const std::vector<std::uint8_t>& bytes) {
  Walked w;
  RecordWalk cursor(bytes);
  while (const std::optional<RecordView> r = cursor.next()) {
    w.listed.push_back({r->offset, r->length, std::string(r->bytes.begin(), r->bytes.end())});
  }
  EXPECT_FALSE(cursor.next()) << "a finished walk stays finished";
  w.damage = cursor.damage();
  return w;
}

void expect_cursor_is_the_walk(const std::vector<std::uint8_t>& bytes, const std::string& what) {
  const Walked expected = walk(bytes);
  const Walked got = walk_with_cursor(bytes);
  EXPECT_EQ(got.listed, expected.listed) << what;
  EXPECT_EQ(describe(got.damage), describe(expected.damage)) << what;
  EXPECT_EQ(got.damage.first_reason, expected.damage.first_reason) << what;
}

TEST(Walk, CursorGivesWhatTheWalkGives) {
  namespace fs = std::filesystem;
  const fs::path source(STRDUMP_SOURCE_DIR);
  const std::string sample = testing::read_file(source / "examples/sample.bin");
  for (std::size_t size = 0; size <= sample.size(); ++size) {
    expect_cursor_is_the_walk({sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(size)},
                              "sample prefix " + std::to_string(size));
  }
  for (const auto& entry : fs::directory_iterator(source / "fuzz/corpus/listing")) {
    const std::string bytes = testing::read_file(entry.path());
    expect_cursor_is_the_walk({bytes.begin(), bytes.end()}, entry.path().filename().string());
  }
  build::Container cut;
  cut.add_group({"abc"});
  cut.add_group({"def"});
  std::vector<std::uint8_t> bytes = build::serialize(cut);
  bytes.resize(32 + 5);  // the group table cut after its first entry
  expect_cursor_is_the_walk(bytes, "group table cut");
}

TEST(Walk, SinkCanStopTheWalk) {
  build::Container c;
  c.add_group({"a1"sv});
  c.add_group({"b2"sv});
  int calls = 0;
  (void)walk_records(build::serialize(c), [&calls](const RecordView&) {
    ++calls;
    return false;
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace strdump
