// Hostile containers through the whole in-memory path: whatever the bytes
// hold, the listing keeps every line that could be read, nothing outside the
// file is read (the asan preset runs these too), and the damage is reported.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dump/dump.h"
#include "container_builder.h"

namespace strdump {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

// The listing's lines without their CR LF; fails the test unless the
// listing starts with FF FE, has an even length and ends each line in CR LF.
std::vector<std::u16string> lines_of(const std::string& listing) {
  std::vector<std::u16string> lines;
  EXPECT_GE(listing.size(), 2u);
  EXPECT_EQ(listing.size() % 2, 0u);
  if (listing.size() < 2 || listing.size() % 2 != 0) return lines;
  EXPECT_EQ(listing.substr(0, 2), "\xFF\xFE");
  std::u16string units;
  for (std::size_t i = 2; i < listing.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<std::uint8_t>(listing[i]) |
                                   static_cast<std::uint8_t>(listing[i + 1]) << 8);
  }
  std::size_t start = 0;
  while (start < units.size()) {
    const std::size_t end = units.find(u"\r\n", start);
    EXPECT_NE(end, std::u16string::npos) << "last line has no CR LF";
    if (end == std::u16string::npos) break;
    lines.push_back(units.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct Damage {
  bool no_header = false;
  bool table_cut = false;
  std::uint32_t cut_at_group = 0;
  std::uint64_t records_left_out = 0;
};

struct HostileCase {
  const char* name;
  Bytes container;
  std::vector<std::u16string> lines;
  Damage damage;
};

Bytes with_u32(Bytes bytes, std::size_t at, std::uint32_t value) {
  build::put_u32(bytes, at, value);
  return bytes;
}

// A pool holding "text", then a group whose first record is `hostile`, then a
// sound group listing "next": the walk must go on past the hostile record.
Bytes around(build::RawRecord hostile) {
  build::Container c;
  c.add_string("text");
  c.add_group(1, hostile);
  c.add_group({"next"sv});
  return build::serialize(c);
}

std::vector<HostileCase> hostile_cases() {
  std::vector<HostileCase> cases;
  const auto add = [&cases](const char* name, Bytes bytes, std::vector<std::u16string> lines,
                            Damage damage) {
    cases.push_back({name, std::move(bytes), std::move(lines), damage});
  };
  const std::u16string next = u"0x00000004,   4, next";

  {
    build::Container c;
    c.add_group({"abc"sv});
    const Bytes sound = build::serialize(c);
    add("empty file", {}, {}, {.no_header = true});
    add("31 bytes", Bytes(sound.begin(), sound.begin() + 31), {}, {.no_header = true});
  }
  {
    // Two empty entries fill the file; entry 2 is the first outside, and the
    // walk must stop there rather than count on to 2^31 - 1.
    build::Container c;
    c.add_group(0, {});
    c.add_group(0, {});
    c.group_count = 0x7FFFFFFF;
    const Bytes bytes = build::serialize(c);
    EXPECT_EQ(bytes.size(), 40u);
    add("group_count 2^31-1 on a 40-byte file", bytes, {}, {.table_cut = true, .cut_at_group = 2});
  }
  {
    // Entries past the first are read over the record (count bytes 0) and
    // the pool "a\0c" (count byte 0 at 49); entry 5, at 53, is outside.
    build::Container c;
    c.add_group({"a\0c"sv});
    c.group_count = 6;
    add("group table running past the end", build::serialize(c), {u"0x00000000,   3, a"},
        {.table_cut = true, .cut_at_group = 5});
  }
  {
    // Group 0 claims 200 records: group 1's record, index 200, lies far
    // past the end of the 2-record table.
    build::Container c;
    c.add_group({"hi"sv});
    c.add_group({"yo"sv});
    Bytes bytes = build::serialize(c);
    bytes[33] = 200;
    add("record past the end", bytes, {u"0x00000000,   2, hi"}, {.records_left_out = 1});
  }
  add("offset past the end", around({0, 4, 0x00100000}), {next}, {.records_left_out = 1});
  add("length past the end", around({0, 50, 0}), {next}, {.records_left_out = 1});
  add("length 0x7FFFFFFF", around({0, 0x7FFFFFFF, 0}), {next}, {.records_left_out = 1});
  {
    // "ab" is the whole pool: the byte at offset + 2 is the first outside.
    build::Container c;
    c.add_group(1, {0, 3, c.add_string("ab")});
    add("pool byte at offset + 2 past the end", build::serialize(c), {}, {.records_left_out = 1});
  }
  {
    // The pool starts at 48; 0xFFFFFFE4 = 2^32 - 48 + 20 wraps to header
    // byte 20, whose bytes are not interpreted as header fields.
    build::Container c;
    c.filler = 'W';
    c.add_group(1, {0, 3, 0xFFFFFFE4u});
    add("offset wrapping into the header", build::serialize(c), {u"0xFFFFFFE4,   3, WWW"}, {});
  }
  {
    // group_table_size 2^32 - 16 puts the record table at 32 - 16 = 16, in
    // the header: record 0's length is header bytes 20-23, its offset 24-27.
    // record_table_size 32 brings the pool back to 16 + 32 = 48.
    build::Container c;
    c.add_group({"abc"sv});
    Bytes bytes = build::serialize(c);
    build::put_u32(bytes, build::group_table_size_at, 0xFFFFFFF0u);
    build::put_u32(bytes, build::record_table_size_at, 32);
    build::put_u32(bytes, 20, 3);
    build::put_u32(bytes, 24, 0);
    add("group_table_size near 2^32", bytes, {u"0x00000000,   3, abc"}, {});
    // With record_table_size 2^32 - 16 as well, the pool starts at 0 and
    // offset 48 reaches "abc".
    add("group_table_size and record_table_size near 2^32",
        with_u32(with_u32(bytes, build::record_table_size_at, 0xFFFFFFF0u), 24, 48),
        {u"0x00000030,   3, abc"}, {});
  }
  {
    // record_table_size 2^32 - 8 puts the pool 8 bytes before the record
    // table, at 28: offset 20 reaches the pool "abc" at 48.
    build::Container c;
    c.add_group(1, {0, 3, 20});
    c.add_string("abc");
    c.record_table_size = 0xFFFFFFF8u;
    add("record_table_size near 2^32", build::serialize(c), {u"0x00000014,   3, abc"}, {});
  }
  return cases;
}

TEST(Hostile, ContainersKeepWhatCanBeReadAndReportTheRest) {
  for (const HostileCase& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    const ContainerListing r = render_container(c.container);
    EXPECT_EQ(lines_of(r.bytes), c.lines);
    EXPECT_EQ(r.damage.no_header, c.damage.no_header);
    EXPECT_EQ(r.damage.table_cut, c.damage.table_cut);
    if (c.damage.table_cut) {
      EXPECT_EQ(r.damage.cut_at_group, c.damage.cut_at_group);
    }
    EXPECT_EQ(r.damage.records_left_out, c.damage.records_left_out);
  }
}

TEST(Hostile, RunningRecordIndexWrapsPast2To32) {
  // Group 0 (count 1) lists record 0. Then 16843009 groups of 255 bring the
  // index to 1 + 255 * 16843009 = 2^32, that is 0, so the last group
  // (count 1) examines record 0 again and lists it a second time.
  constexpr std::uint32_t full_groups = 16843009;
  constexpr std::uint32_t group_count = full_groups + 2;
  constexpr std::uint32_t records_at = 32 + 4 * group_count;
  Bytes bytes(32, 0xFF);  // header bytes read as a length are negative
  build::put_u32(bytes, build::group_count_at, group_count);
  build::put_u32(bytes, build::group_table_size_at, 4 * group_count);
  build::put_u32(bytes, build::record_table_size_at, 12);
  // Byte 3 of every entry is 0x80: an examined record whose length field
  // lands on an entry has a negative length, passed over with no more reads.
  bytes.resize(records_at);
  const std::uint8_t full_entry[4] = {0, 255, 0, 0x80};
  std::memcpy(&bytes[32], full_entry, 4);
  for (std::size_t filled = 4; filled < 4 * std::size_t{group_count}; filled *= 2) {
    std::memcpy(&bytes[32 + filled], &bytes[32], std::min(filled, 4 * std::size_t{group_count} - filled));
  }
  bytes[33] = 1;               // group 0
  bytes[records_at - 3] = 1;   // the last group
  build::put_u32(bytes, records_at, 0);
  build::put_u32(bytes, records_at + 4, 2);
  build::put_u32(bytes, records_at + 8, 0);
  bytes.insert(bytes.end(), {'h', 'i'});

  // The groups of 255 examine records at 12 * (1 + 255 g) past the table's
  // start, modulo 2^32; those whose length field lies outside are left out.
  // None lands on the header's positive fields (bytes 8 to 19) or the record.
  std::uint64_t outside = 0;
  for (std::uint32_t g = 0; g < full_groups; ++g) {
    const std::uint32_t length_at = records_at + 12 * (1 + 255 * g) + 4;
    if (std::uint64_t{length_at} + 4 > bytes.size()) {
      ++outside;
    } else {
      ASSERT_TRUE(length_at < 8 || (length_at >= 20 && length_at + 4 <= records_at)) << g;
    }
  }
  ASSERT_GT(outside, 0u);

  const ContainerListing r = render_container(bytes);
  EXPECT_EQ(lines_of(r.bytes),
            (std::vector<std::u16string>{u"0x00000000,   2, hi", u"0x00000000,   2, hi"}));
  EXPECT_FALSE(r.damage.table_cut);
  EXPECT_EQ(r.damage.records_left_out, outside);
}

bool is_subsequence(const std::vector<std::u16string>& part, const std::vector<std::u16string>& whole) {
  std::size_t i = 0;
  for (const std::u16string& line : whole) {
    if (i < part.size() && part[i] == line) ++i;
  }
  return i == part.size();
}

TEST(Hostile, EveryTruncationIsClean) {
  build::Container c;
  c.add_group({"first"sv, "unlisted"sv});
  c.add_group(0, {});
  c.add_group({"\x82\xB1\x82\xF1"sv});
  c.add_group(1, {0, 0, 0});
  c.add_group({"two\nlines"sv});
  c.add_group({"ab\0cd"sv});
  c.add_group({"last"sv});
  const Bytes whole = build::serialize(c);
  const ContainerListing full = render_container(whole);
  ASSERT_FALSE(full.damage.any());
  const std::vector<std::u16string> all_lines = lines_of(full.bytes);
  ASSERT_EQ(all_lines.size(), 5u);  // "two\nlines" holds two

  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    // Exactly `size` bytes on the heap, so a read past them is caught.
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const ContainerListing cut = render_container(prefix);
    const std::vector<std::u16string> lines = lines_of(cut.bytes);
    EXPECT_TRUE(is_subsequence(lines, all_lines));
    EXPECT_EQ(cut.damage.no_header, size < 32);
    if (lines != all_lines) {
      EXPECT_TRUE(cut.damage.any()) << "lines lost without a report";
    }
  }
}

}  // namespace
}  // namespace strdump
