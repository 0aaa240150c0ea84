// Listing lines, the listing's name, and storing in blocks.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dump_strings.h"
#include "container_builder.h"
#include "listing/listing.h"
#include "test_support.h"

namespace strdump {
namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;
using testing::listing_bytes;

// The listing of one line formatted from these fields.
std::string one_line(std::uint32_t offset, std::int32_t length, std::u16string_view text) {
  ListingOutput out = memory_listing();
  format_listing_line(out, offset, length, text);
  return std::string(out.pending());
}

TEST(Listing, LineLayout) {
  struct Case {
    std::uint32_t offset;
    std::int32_t length;
    std::u16string_view text;
    std::u16string_view line;
  };
  const Case cases[] = {
      {42, 5, u"abc", u"0x0000002A,   5, abc\r\n"},
      {0xDEADBEEF, 42, u"x", u"0xDEADBEEF,  42, x\r\n"},
      {0, 999, u"", u"0x00000000, 999, \r\n"},
      {0, 1234, u"y", u"0x00000000, 1234, y\r\n"},
      {0xFFFFFFFF, 2147483647, u"z", u"0xFFFFFFFF, 2147483647, z\r\n"},
      // The text ends at its first U+0000, wherever it stands.
      {1, 1, u"\0"sv, u"0x00000001,   1, \r\n"},
      {1, 5, u"ab\0cd"sv, u"0x00000001,   5, ab\r\n"},
      // Every U+000A becomes CR LF; nothing else is translated.
      {3, 9, u"a\nb", u"0x00000003,   9, a\r\nb\r\n"},
      {3, 9, u"a\r\nb", u"0x00000003,   9, a\r\r\nb\r\n"},
      {3, 9, u"\n\n", u"0x00000003,   9, \r\n\r\n\r\n"},
      {3, 9, u"\u300A\u0A0A\x1A\r", u"0x00000003,   9, \u300A\u0A0A\x1A\r\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(one_line(c.offset, c.length, c.text), listing_bytes(c.line))
        << std::string(c.line.begin(), c.line.end());
  }
}

TEST(Listing, UnitsAreStoredLittleEndian) {
  // U+300A is stored as 0A 30 and gains no CR: only the unit U+000A expands.
  EXPECT_EQ(one_line(0, 2, u"\u300A\u3042").substr(2 + 2 * 17), "\x0A\x30\x42\x30\r\0\n\0"s);
}

TEST(Listing, LongLinesAreWrittenWhole) {
  const std::u16string text(5000, u'\u3042');
  const std::string line = one_line(7, 10000, text);
  EXPECT_EQ(line, listing_bytes(u"0x00000007, 10000, " + text + u"\r\n"));
}

TEST(Listing, NameIsThePathDecodedAsGbkWithTxt) {
  EXPECT_EQ(make_listing_name("dir/msg.bin"), u"dir/msg.bin.txt");
  // The bytes CA FD BE DD are "shu ju" (data) in code page 936.
  EXPECT_EQ(make_listing_name("\xCA\xFD\xBE\xDD.bin"), u"\u6570\u636E.bin.txt");
  EXPECT_EQ(make_listing_name(""), std::nullopt);
  EXPECT_EQ(listing_file_name("\xCA\xFD\xBE\xDD.bin"), "\xCA\xFD\xBE\xDD.bin.txt");
}

TEST(Listing, RecordsAreDecodedAsShiftJis) {
  ListingOutput out = memory_listing();
  const std::string_view bytes = "\x82\xA0\x81\x60\x87\x40\\~"sv;
  const SelectedRecord record{16, 8, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}};
  EXPECT_TRUE(write_listing_line(out, record));
  EXPECT_EQ(out.pending(), listing_bytes(u"0x00000010,   8, \u3042\uFF5E\u2460\\~\r\n"));
}

TEST(Listing, EmptyContainerGivesTheByteOrderMarkAlone) {
  build::Container c;
  EXPECT_EQ(render_listing(build::serialize(c)).bytes, "\xFF\xFE");
}

TEST(Listing, StoringInSmallBlocksGivesTheSameBytes) {
  // Lines that straddle block boundaries, with a block smaller than a line.
  build::Container c;
  for (int k = 0; k < 50; ++k) c.add_group({k % 7 == 0 ? "\x82\xA0\n\x82\xA2"sv : "line"sv});
  const auto container = build::serialize(c);
  const std::string expected = render_listing(container).bytes;

  for (const std::size_t block : {1u, 7u, 40u, 4096u}) {
    testing::TempDir dir;
    const std::string name = (dir / "out.txt").string();
    ListingOutput out;
    out.flush_size = block;
    ASSERT_TRUE(open_listing(name, out));
    walk_records(ContainerView{container},
                 [&out](const SelectedRecord& r) { return write_listing_line(out, r); });
    ASSERT_TRUE(close_listing(out));
    EXPECT_EQ(testing::read_file(name), expected) << block;
  }
}

TEST(Listing, FailedStoreIsReportedAndStopsStoring) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ListingOutput full;
  EXPECT_FALSE(open_listing("/dev/full", full));
  EXPECT_EQ(full.error, ENOSPC);

  // A store that fails after the listing was created: the line is refused,
  // the walk is told to stop, and close reports the first error.
  testing::TempDir dir;
  ListingOutput out;
  out.flush_size = 1;
  ASSERT_TRUE(open_listing((dir / "out.txt").string(), out));
  ::close(out.fd);
  out.fd = ::open((dir / "out.txt").c_str(), O_RDONLY);
  const std::uint8_t text[] = {'h', 'i'};
  EXPECT_FALSE(write_listing_line(out, SelectedRecord{0, 2, text}));
  EXPECT_EQ(out.error, EBADF);
  EXPECT_FALSE(close_listing(out));
  EXPECT_EQ(out.error, EBADF);
  EXPECT_EQ(testing::read_file(dir / "out.txt"), "\xFF\xFE");
}

}  // namespace
}  // namespace strdump
