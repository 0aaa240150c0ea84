// The public interface, used as a program would use it: records that are
// exactly the listing's lines, the damage, loading.
#include "strdump/strdump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "test_support.h"

namespace strdump {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  const std::string text = read_file(path);
  return {text.begin(), text.end()};
}

// The listing that `records` stand for, from their fields alone.
std::string lines_of(const std::vector<Record>& records) {
  std::u16string text;
  for (const Record& r : records) {
    char head[40];
    std::snprintf(head, sizeof head, "0x%08X, %3d, ", r.offset, r.length);
    for (const char* p = head; *p != '\0'; ++p) text += static_cast<char16_t>(*p);
    for (const char16_t unit : r.text) {
      if (unit == u'\n') text += u'\r';
      text += unit;
    }
    text += u"\r\n";
  }
  return testing::listing_bytes(text);
}

void expect_records_are_the_listing(const std::vector<std::uint8_t>& container, const std::string& what) {
  const ContainerRecords contents = read_container(container);
  const ContainerListing listing = render_container(container);
  EXPECT_EQ(lines_of(contents.records), listing.bytes) << what;
  EXPECT_EQ(describe(contents.damage), describe(listing.damage)) << what;
  EXPECT_EQ(contents.damage.any(), !describe(contents.damage).empty()) << what;
}

TEST(Library, RecordsAreTheListingsLinesOnTheSampleTheCorpusAndEveryPrefix) {
  const fs::path source(STRDUMP_SOURCE_DIR);
  const std::vector<std::uint8_t> sample = bytes_of(source / "examples/sample.bin");
  EXPECT_EQ(render_container(sample).bytes, read_file(source / "tests/data/sample.bin.txt"));
  for (std::size_t size = 0; size <= sample.size(); ++size) {
    expect_records_are_the_listing({sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(size)},
                                   "sample prefix " + std::to_string(size));
  }
  for (const auto& entry : fs::directory_iterator(source / "fuzz/corpus/listing")) {
    expect_records_are_the_listing(bytes_of(entry.path()), entry.path().filename().string());
  }
}

TEST(Library, RecordsCarryTheirGroupTheirIndexTheirBytesAndTheCutText) {
  build::Container c;
  c.add_group(0, {});
  c.add_group({"first\nline", "never reached"});
  c.add_group(3, {0, 0, c.add_string("skipped: length 0")});
  c.add_group({std::string_view("ab\x82\xa0\0tail", 9)});
  const ContainerRecords contents = read_container(build::serialize(c));
  ASSERT_EQ(contents.records.size(), 2u);
  EXPECT_FALSE(contents.damage.any());

  const Record& first = contents.records[0];
  EXPECT_EQ(first.group, 1u);
  EXPECT_EQ(first.record, 0u);
  EXPECT_EQ(first.raw, "first\nline");
  EXPECT_EQ(first.text, u"first\nline");

  const Record& last = contents.records[1];
  EXPECT_EQ(last.group, 3u);
  EXPECT_EQ(last.record, 5u);  // after 0 + 2 + 3 records
  EXPECT_EQ(last.length, 9);
  EXPECT_EQ(last.raw, std::string_view("ab\x82\xa0\0tail", 9));
  EXPECT_EQ(last.text, u"ab\u3042");
  EXPECT_EQ(to_utf8(last.text), "ab\xE3\x81\x82");
}

TEST(Library, DamageKeepsTheReadableRecordsAndItsFacts) {
  build::Container c;
  c.add_group({"abc"});
  c.add_group(1, {0, 4, c.add_string("xy") + 1});  // 4 bytes from pool offset 4 of a 5-byte pool
  std::vector<std::uint8_t> bytes = build::serialize(c);
  const ContainerRecords contents = read_container(bytes);
  ASSERT_EQ(contents.records.size(), 1u);
  EXPECT_EQ(contents.records[0].text, u"abc");
  EXPECT_EQ(contents.damage.records_left_out, 1u);
  EXPECT_EQ(contents.damage.first_record, 1u);
  EXPECT_EQ(contents.damage.first_position, 32u + 8u + 12u);
  EXPECT_FALSE(contents.damage.first_reason.empty());
  EXPECT_NE(describe(contents.damage).find(contents.damage.first_reason), std::string::npos);

  bytes.resize(20);
  const ContainerRecords headless = read_container(bytes);
  EXPECT_TRUE(headless.records.empty());
  EXPECT_TRUE(headless.damage.no_header);
}

TEST(Library, LoadTellsWhyAPathCannotBeRead) {
  TempDir dir;
  write_file(dir / "c.bin", "container bytes");
  const LoadedContainer loaded = load_container((dir / "c.bin").c_str());
  ASSERT_EQ(loaded.outcome, LoadOutcome::loaded);
  EXPECT_EQ(std::string(loaded.bytes().begin(), loaded.bytes().end()), "container bytes");

  struct Case {
    std::string path;
    int error;
  };
  for (const Case& c : {Case{(dir / "missing").string(), ENOENT}, Case{dir.path().string(), EISDIR},
                        Case{"", ENOENT}}) {
    const LoadedContainer failed = load_container(c.path.c_str());
    EXPECT_EQ(failed.outcome, LoadOutcome::cannot_open) << c.path;
    EXPECT_EQ(failed.error, c.error) << c.path;
    EXPECT_FALSE(failed.reason.empty()) << c.path;
  }

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const LoadedContainer fifo = load_container((dir / "fifo").c_str());
  EXPECT_EQ(fifo.outcome, LoadOutcome::refused);
  EXPECT_NE(fifo.reason.find("not a regular file"), std::string::npos);
}

TEST(Library, Utf8OfSurrogatePairsAndLoneSurrogates) {
  EXPECT_EQ(to_utf8(u"A\u00E9\u3042"), "A\xC3\xA9\xE3\x81\x82");
  EXPECT_EQ(to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(to_utf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(to_utf8(std::u16string(1, char16_t{0xDC00})), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace strdump
