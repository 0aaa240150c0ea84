// Listing lines, the listing's name, and storing in blocks.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump/dump.h"
#include "container_builder.h"
#include "common/no_memory.h"
#include "container/record_walk.h"
#include "listing/listing.h"
#include "listing/listing_file.h"
#include "plain_line.h"
#include "test_support.h"

namespace strdump {
namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;
using testing::listing_bytes;

// The listing of one line formatted from these fields.
std::string one_line(std::uint32_t offset, std::int32_t length, std::u16string_view text) {
  return "\xFF\xFE" + testing::plain_line(offset, length, text);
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

// A listing in storage lent by its caller, lent again larger and elsewhere
// halfway, as a caller that grows its own buffer does: the same bytes as a
// listing of its own, and a line with no room left is refused as an
// allocation is, never written past the storage.
TEST(Listing, LentStorageHoldsTheSameListing) {
  build::Container c;
  for (int i = 0; i < 40; ++i) c.add_group({std::string(static_cast<std::size_t>(i * 7 + 1), 'a') + "\n\x82\xa0"});
  const std::vector<std::uint8_t> bytes = build::serialize(c);
  const std::string expected = render_container(bytes).bytes;

  std::vector<std::uint8_t> first(line_room(400));
  Listing listing(first);
  RecordCursor cursor(bytes);
  std::vector<std::uint8_t> second;
  int written = 0;
  while (const std::optional<SelectedRecord> r = cursor.next()) {
    if (line_room(r->bytes.size()) > listing.room_left()) {
      ASSERT_TRUE(second.empty()) << "the second storage is room for all";
      second.assign(2 * expected.size() + line_room(400), 0);
      std::copy(first.begin(), first.end(), second.begin());
      first.assign(first.size(), 0xEE);
      listing.lend(second);
    }
    listing.write_line(*r, bytes.data() + bytes.size());
    ++written;
  }
  EXPECT_EQ(written, 40);
  EXPECT_FALSE(second.empty());
  EXPECT_EQ(std::string(listing.bytes()), expected);

  std::vector<std::uint8_t> small(line_room(3));
  Listing full(small);
  const std::uint8_t text[] = {'a', 'b', 'c', 'd'};
  EXPECT_THROW(full.write_line(SelectedRecord{.offset = 0, .length = 4, .bytes = text, .container = text}), std::bad_alloc);
  EXPECT_EQ(full.bytes().size(), 2u);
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
  Listing out;
  const std::string_view bytes = "\x82\xA0\x81\x60\x87\x40\\~"sv;
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const SelectedRecord record{.offset = 16, .length = 8, .bytes = raw, .container = raw};
  EXPECT_TRUE(out.write_line(record));
  EXPECT_EQ(out.bytes(), listing_bytes(u"0x00000010,   8, \u3042\uFF5E\u2460\\~\r\n"));
}

TEST(Listing, EmptyContainerGivesTheByteOrderMarkAlone) {
  build::Container c;
  EXPECT_EQ(render_container(build::serialize(c)).bytes, "\xFF\xFE");
}

TEST(Listing, StoringInSmallBlocksGivesTheSameBytes) {
  // Lines that straddle block boundaries, with a block smaller than a line.
  build::Container c;
  for (int k = 0; k < 50; ++k) c.add_group({k % 7 == 0 ? "\x82\xA0\n\x82\xA2"sv : "line"sv});
  const auto container = build::serialize(c);
  const std::string expected = render_container(container).bytes;

  for (const std::size_t block : {1u, 7u, 40u, 4096u}) {
    testing::TempDir dir;
    const std::string name = (dir / "out.txt").string();
    Listing out = create_listing(name, block);
    ASSERT_TRUE(out.is_open());
    walk_records(ContainerView{container}, [&out](const SelectedRecord& r) { return out.write_line(r); });
    ASSERT_TRUE(out.close());
    EXPECT_EQ(testing::read_file(name), expected) << block;
  }
}

TEST(Listing, FailedStoreIsReportedAndStopsStoring) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const Listing full = create_listing("/dev/full");
  EXPECT_FALSE(full.is_open());
  EXPECT_EQ(full.error(), ENOSPC);

  // A store that fails after the listing was created, into a pipe whose
  // reader has gone: the line is refused, the walk is told to stop, and
  // close reports the first error.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const auto old_sigpipe = std::signal(SIGPIPE, SIG_IGN);
  Listing out = start_listing(pipe_ends[1], 0, 1);
  ASSERT_TRUE(out.is_open());
  char bom[3] = {};
  EXPECT_EQ(::read(pipe_ends[0], bom, sizeof bom), 2);
  ::close(pipe_ends[0]);
  const std::uint8_t text[] = {'h', 'i'};
  EXPECT_FALSE(out.write_line(SelectedRecord{.offset = 0, .length = 2, .bytes = text, .container = text}));
  EXPECT_EQ(out.error(), EPIPE);
  EXPECT_FALSE(out.write_line(SelectedRecord{.offset = 0, .length = 2, .bytes = text, .container = text}));
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.error(), EPIPE);
  std::signal(SIGPIPE, old_sigpipe);
}

TEST(Listing, OwnsItsFileAndClosesItWhenNobodyDid) {
  testing::TempDir dir;
  const std::uint8_t text[] = {'h', 'i'};
  const int fd = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  {
    Listing out = start_listing(fd, 0, default_flush_size);
    ASSERT_TRUE(out.write_line(SelectedRecord{.offset = 7, .length = 2, .bytes = text, .container = text}));
    Listing moved = std::move(out);  // the file goes with it, and is closed once
    EXPECT_FALSE(out.is_open());
    EXPECT_TRUE(moved.is_open());
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(testing::read_file(dir / "out.txt"), listing_bytes(u"0x00000007,   2, hi\r\n"));
}

// A write whose results are scripted: each entry is what one call returns,
// -1 standing for an error with errno set to `failure_errno`; after the script,
// every call stores all it is given.
struct ScriptedWrite {
  std::vector<long> results;
  int failure_errno = 0;
  std::size_t calls = 0;
  std::string stored;

  long operator()(const std::uint8_t* data, std::size_t size) {
    const long result = calls < results.size() ? results[calls] : static_cast<long>(size);
    ++calls;
    if (result < 0) errno = failure_errno;
    if (result > 0) stored.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(result));
    return result;
  }
};

TEST(Listing, StoreLoopStopsOnErrorsAndOnWritesThatStoreNothing) {
  struct Case {
    std::vector<long> results;
    int failure_errno;
    bool ok;
    int error;
    std::size_t calls;
    std::string_view stored;
  };
  const Case cases[] = {
      {{}, 0, true, 0, 1, "abcdef"},
      {{2, 3}, 0, true, 0, 3, "abcdef"},           // short writes go on where they stopped
      {{-1}, EINTR, true, 0, 2, "abcdef"},         // an interrupted write is retried
      {{2, -1}, EIO, false, EIO, 2, "ab"},
      // A write that stores nothing would be asked again forever: a full disk.
      {std::vector<long>(100, 0), 0, false, ENOSPC, 1, ""},
  };
  for (const Case& c : cases) {
    const std::string_view bytes = "abcdef";
    ScriptedWrite write{c.results, c.failure_errno, 0, {}};
    int error = 0;
    EXPECT_EQ(store_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error,
                        std::ref(write)),
              c.ok)
        << c.results.size();
    EXPECT_EQ(error, c.error) << c.results.size();
    EXPECT_EQ(write.calls, c.calls) << c.results.size();
    EXPECT_EQ(write.stored, c.stored) << c.results.size();
  }
}

TEST(Listing, BlockSizesCannotWrapOnA32BitHost) {
  // On a 32-bit host a string of 1 GiB or more needs a line room past what
  // size_t holds; before, the sums wrapped and the block came out too small.
  constexpr std::uint64_t max32 = 0xFFFFFFFF;
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  constexpr std::uint64_t first = (1 << 20) + (64 << 10);
  EXPECT_EQ(line_room(gib - 64), 4 * gib - 256 + 54 + 128);
  EXPECT_EQ(line_room(max32), 4 * max32 + 54 + 128);
  struct Case {
    std::uint64_t used, extra, capacity;
    std::optional<std::uint64_t> wanted;
  };
  const Case cases[] = {
      {100, 1000, first, first},                            // fits: no growth
      {100, line_room(gib - 128), first, 100 + line_room(gib - 128)},
      {100, line_room(gib - 64), first, std::nullopt},     // 4 GiB + 26
      {100, line_room(gib), first, std::nullopt},           // 4 GiB + 182: more than size_t
      {100, line_room(max32), first, std::nullopt},
      {max32 - 10, 20, max32 - 10, std::nullopt},           // the sum passes the limit
      {max32 - 100, 20, max32 - 100, max32 - 1},            // doubling stops at the limit
      {3 * gib, 2 * gib, 3 * gib, std::nullopt},
      {gib, gib, 3 * gib / 2, 3 * gib},                     // doubling
  };
  for (const Case& c : cases) {
    const auto wanted = block_capacity(c.used, c.extra, c.capacity, first, max32);
    EXPECT_EQ(wanted, c.wanted) << c.used << " + " << c.extra << " in " << c.capacity;
    if (wanted) {
      EXPECT_GE(*wanted, c.used + c.extra);
    }
  }
}

TEST(Listing, MemoryThatCannotBeHadFailsAsOperatorNewDoes) {
  // With no new handler the core throws std::bad_alloc for its caller;
  // with one, the handler runs (the tool's ends the process).
  struct HandlerRan {};
  const std::new_handler old = std::set_new_handler(nullptr);
  EXPECT_THROW(no_memory(), std::bad_alloc);
  std::set_new_handler([] { throw HandlerRan{}; });
  EXPECT_THROW(no_memory(), HandlerRan);
  std::set_new_handler(old);
}

}  // namespace
}  // namespace strdump
