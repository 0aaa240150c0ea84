// The public interface, used as a program would use it: records that are
// exactly the listing's lines, the damage, loading.
#include "strdump/strdump.h"

#include "strdump/buffer.h"
#include "strdump/listing.h"
#include "strdump/records.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "test_support.h"

namespace strdump {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_tool;
using testing::TempDir;
using testing::write_file;

// Converting each char to std::uint8_t is modulo 256, so bytes of 0x80 and above keep their value
// even where char is signed.
std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  const std::string text = read_file(path);
  return {text.begin(), text.end()};
}

// The listing that `records` stand for, from their fields alone.
std::string lines_of(const std::vector<Record>& records) {
  std::u16string text;
  for (const Record& r : records) {
    // The longest head is 25 characters, with a length of -2147483648, so 40 leaves room for the
    // closing zero.
    char head[40];
    // %3d pads but never cuts: length 5 gives "  5", while 1234 keeps all four digits.
    std::snprintf(head, sizeof head, "0x%08X, %3d, ", r.offset, r.length);
    for (const char* p = head; *p != '\0'; ++p) text += static_cast<char16_t>(*p);
    for (const char16_t unit : r.text) {
      // Only a line feed inside the text gains a CR; a carriage return passes through unchanged.
      if (unit == u'\n') text += u'\r';
      text += unit;
    }
    text += u"\r\n";
  }
  // listing_bytes puts FF FE in front, so an empty vector of records still compares equal to a
  // listing that holds no lines.
  return testing::listing_bytes(text);
}

// Runs both readers over the same bytes and compares whole results, so a missing, extra or
// reordered record shows. The last check ties Damage::any() to describe(): text exists exactly
// when there is damage. `what` names the input in a failure.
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
  // This comparison with a stored listing anchors the test; the checks below only compare two ways
  // through the library with each other.
  EXPECT_EQ(render_container(sample).bytes, read_file(source / "tests/data/sample.bin.txt"));
  // The bound is inclusive: size 0 is the empty container and the last round is the whole sample.
  for (std::size_t size = 0; size <= sample.size(); ++size) {
    expect_records_are_the_listing({sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(size)},
                                   "sample prefix " + std::to_string(size));
  }
  for (const auto& entry : fs::directory_iterator(source / "fuzz/corpus/listing")) {
    expect_records_are_the_listing(bytes_of(entry.path()), entry.path().filename().string());
  }
}

// The listing made line by line: the sample's listing file, and for every
// prefix of the sample and the corpus what render_container gives.
std::string listing_line_by_line(std::span<const std::uint8_t> container) {
  Buffer out;
  // append_listing_line writes the line alone, so the byte order mark has to go in once, before
  // the first record.
  out.append(listing_bom);
  RecordWalk walk(container);
  while (const std::optional<RecordView> record = walk.next()) append_listing_line(out, *record);
  return std::string(out.view());
}

// The UTF-8 lines, from the UTF-16 listing: each CR LF that the listing
// made of a line feed back to LF.
std::string utf8_of_listing(const std::string& listing) {
  std::u16string text;
  // Starting at 2 skips FF FE, and k + 1 < size keeps the pair inside the listing; an empty
  // listing gives an empty text.
  for (std::size_t k = 2; k + 1 < listing.size(); k += 2) {
    // Low byte first: 42 30 becomes 0x0042 | 0x3000 = 0x3042. Without the casts to std::uint8_t, a
    // byte of 0x80 or more could be sign-extended and fill the high bits.
    text += static_cast<char16_t>(static_cast<std::uint8_t>(listing[k]) | static_cast<std::uint8_t>(listing[k + 1]) << 8);
  }
  std::u16string lines;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Drops a CR only when an LF follows directly. A record text of "x\r\n" is listed as
    // "x\r\r\n": the first CR is followed by another CR and stays, the second is dropped, and the
    // original text comes back.
    if (text[k] == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n') continue;
    lines += text[k];
  }
  return to_utf8(lines);
}

// Takes the callback route, where listing_line_by_line pulls records from a RecordWalk, so the two
// helpers together cover both ways of walking. No byte order mark is written, which matches
// utf8_of_listing. The result of walk_records is dropped because only the lines are compared.
std::string utf8_line_by_line(std::span<const std::uint8_t> container) {
  Buffer out;
  (void)walk_records(container, [&out](const RecordView& record) {
    append_listing_line_utf8(out, record);
    // Returning true lets the walk go on to the next record; the comparison with the full listing
    // depends on that.
    return true;
  });
  return std::string(out.view());
}

// Checks the line-at-a-time functions first against the stored listing, then against
// render_container for each prefix of the sample, where damage and cut records come into play.
TEST(Library, ListingLinesOneByOneAreTheListing) {
  const fs::path source(STRDUMP_SOURCE_DIR);
  const std::vector<std::uint8_t> sample = bytes_of(source / "examples/sample.bin");
  const std::string listing = read_file(source / "tests/data/sample.bin.txt");
  EXPECT_EQ(listing_line_by_line(sample), listing);
  EXPECT_EQ(utf8_line_by_line(sample), utf8_of_listing(listing));
  for (std::size_t size = 0; size <= sample.size(); ++size) {
    // A view into `sample`, not a copy, so `sample` has to stay unchanged while the loop runs.
    const std::span<const std::uint8_t> prefix(sample.data(), size);
    const std::string expected = render_container(prefix).bytes;
    EXPECT_EQ(listing_line_by_line(prefix), expected) << "sample prefix " << size;
    EXPECT_EQ(utf8_line_by_line(prefix), utf8_of_listing(expected)) << "sample prefix " << size;
  }
  for (const auto& entry : fs::directory_iterator(source / "fuzz/corpus/listing")) {
    const std::vector<std::uint8_t> bytes = bytes_of(entry.path());
    EXPECT_EQ(listing_line_by_line(bytes), render_container(bytes).bytes) << entry.path().filename();
  }
}

// What `strkit list` shows for a string with a line feed, a carriage return
// and a zero byte, and for lengths the head pads and does not; a record
// whose bytes lie outside its container (or that has none) is written from
// its bytes alone.
TEST(Library, ListingLinesOfOneRecord) {
  // `length` is what the head prints and `bytes` is what the text is decoded from. The two need
  // not agree: the second case prints 1234 for a much shorter record.
  struct Case {
    std::uint32_t offset;
    std::int32_t length;
    std::string bytes;
    std::string utf8;
    std::u16string utf16;
  };
  // The first case turns one LF into CR LF in UTF-16 only, the second has a length wider than the
  // three-column pad, and the third decodes the two bytes 82 A0 to the single character U+3042,
  // which is three bytes in UTF-8.
  const std::vector<Case> cases{
      {0x1, 5, "ab\ncd", "0x00000001,   5, ab\ncd\n", u"0x00000001,   5, ab\r\ncd\r\n"},
      {0xABCDEF12, 1234, "x\ry\0z", "0xABCDEF12, 1234, x\ry\n", u"0xABCDEF12, 1234, x\ry\r\n"},
      {0, 2, "\x82\xA0", "0x00000000,   2, \xE3\x81\x82\n", u"0x00000000,   2, \u3042\r\n"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    // Each case runs twice, once with the record's bytes as the container and once with an empty
    // container; the expected line is the same.
    for (const std::span<const std::uint8_t> container : {std::span<const std::uint8_t>(bytes), std::span<const std::uint8_t>()}) {
      const RecordView record{0, 0, c.offset, c.length, bytes, container};
      Buffer utf8;
      // Text already in the buffer must survive, since callers build a listing by appending line
      // after line.
      utf8.append("kept ");
      append_listing_line_utf8(utf8, record);
      EXPECT_EQ(utf8.view(), "kept " + c.utf8) << c.bytes;
      Buffer utf16;
      append_listing_line(utf16, record);
      EXPECT_EQ("\xFF\xFE" + std::string(utf16.view()), testing::listing_bytes(c.utf16)) << c.bytes;
    }
  }
  // A default RecordView, with no bytes, adds nothing at all: neither a head nor a line end.
  Buffer none;
  append_listing_line(none, RecordView{});
  append_listing_line_utf8(none, RecordView{});
  EXPECT_TRUE(none.empty());
}

// Only the first record of a group is listed, yet the record index advances by the group's full
// count. The empty group 0 and the skipped group 2 therefore still shift the group number and
// index of what follows, and neither counts as damage.
TEST(Library, RecordsCarryTheirGroupTheirIndexTheirBytesAndTheCutText) {
  build::Container c;
  c.add_group(0, {});
  c.add_group({"first\nline", "never reached"});
  c.add_group(3, {0, 0, c.add_string("skipped: length 0")});
  // The explicit length 9 carries the string past its zero byte: 2 letters, 82 A0, the zero and
  // "tail".
  c.add_group({std::string_view("ab\x82\xa0\0tail", 9)});
  const ContainerRecords contents = read_container(build::serialize(c));
  // An assertion rather than an expectation, because the code below indexes records 0 and 1.
  ASSERT_EQ(contents.records.size(), 2u);
  EXPECT_FALSE(contents.damage.any());

  const Record& first = contents.records[0];
  EXPECT_EQ(first.group, 1u);
  EXPECT_EQ(first.record, 0u);
  EXPECT_EQ(first.raw, "first\nline");
  // The text keeps the bare LF; the CR is added only when a line is written to the UTF-16 listing.
  EXPECT_EQ(first.text, u"first\nline");

  const Record& last = contents.records[1];
  EXPECT_EQ(last.group, 3u);
  EXPECT_EQ(last.record, 5u);  // after 0 + 2 + 3 records
  EXPECT_EQ(last.length, 9);
  EXPECT_EQ(last.raw, std::string_view("ab\x82\xa0\0tail", 9));
  // `raw` and `length` keep all nine bytes, while the decoded text stops at the zero byte, after
  // the fourth.
  EXPECT_EQ(last.text, u"ab\u3042");
  EXPECT_EQ(to_utf8(last.text), "ab\xE3\x81\x82");
}

TEST(Library, DamageKeepsTheReadableRecordsAndItsFacts) {
  build::Container c;
  c.add_group({"abc"});
  // "abc" fills pool bytes 0 to 2 with no terminator, so add_string returns 3. The record then
  // spans 4 to 8, and the pool ends at 5: its first byte is readable, the rest are not.
  c.add_group(1, {0, 4, c.add_string("xy") + 1});  // 4 bytes from pool offset 4 of a 5-byte pool
  std::vector<std::uint8_t> bytes = build::serialize(c);
  const ContainerRecords contents = read_container(bytes);
  ASSERT_EQ(contents.records.size(), 1u);
  EXPECT_EQ(contents.records[0].text, u"abc");
  EXPECT_EQ(contents.damage.records_left_out, 1u);
  EXPECT_EQ(contents.damage.first_record, 1u);
  // The position is that of the record's own entry in the file: 32 header bytes, two 4-byte group
  // entries, then one 12-byte record before it.
  EXPECT_EQ(contents.damage.first_position, 32u + 8u + 12u);
  EXPECT_FALSE(contents.damage.first_reason.empty());
  EXPECT_NE(describe(contents.damage).find(contents.damage.first_reason), std::string::npos);

  // 20 bytes are fewer than the 32-byte header, so nothing can be located and no record is
  // returned.
  bytes.resize(20);
  const ContainerRecords headless = read_container(bytes);
  EXPECT_TRUE(headless.records.empty());
  EXPECT_TRUE(headless.damage.no_header);
}

// Both loaders, the 8-bit path's and the std::filesystem::path's, are the
// one loader: the same outcomes, errors and reasons.
TEST(Library, LoadTellsWhyAPathCannotBeRead) {
  TempDir dir;
  write_file(dir / "c.bin", "container bytes");
  // Large enough to be read in slices on several threads, each byte telling
  // its place, so that a slice read to the wrong offset shows.
  std::string large((std::size_t{5} << 20) + 12345, '\0');
  for (std::size_t k = 0; k < large.size(); ++k) large[k] = static_cast<char>((k * 2654435761u) >> 13);
  write_file(dir / "large.bin", large);
  // Nothing opens the fifo for writing, so a loader that did a plain blocking open for reading
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  using Loader = LoadedContainer (*)(const std::string&);
  // Lambdas without captures convert to a plain function pointer, which lets both overloads share
  // one type and one loop.
  const Loader by_chars = [](const std::string& path) { return load_container(path.c_str()); };
  const Loader by_path = [](const std::string& path) { return load_container(fs::path(path)); };
  for (const Loader load : {by_chars, by_path}) {
    const LoadedContainer loaded = load((dir / "c.bin").string());
    ASSERT_EQ(loaded.outcome, LoadOutcome::loaded);
    EXPECT_EQ(std::string(loaded.bytes().begin(), loaded.bytes().end()), "container bytes");
    const LoadedContainer whole = load((dir / "large.bin").string());
    ASSERT_EQ(whole.outcome, LoadOutcome::loaded);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of data.
    EXPECT_TRUE(std::string(whole.bytes().begin(), whole.bytes().end()) == large);

    struct Case {
      std::string path;
      int error;
    };
    // A directory counts as cannot_open with EISDIR, unlike the fifo below, which is refused. The
    // empty path gives ENOENT, the same as a missing file.
    for (const Case& c : {Case{(dir / "missing").string(), ENOENT}, Case{dir.path().string(), EISDIR},
                          Case{"", ENOENT}}) {
      const LoadedContainer failed = load(c.path);
      EXPECT_EQ(failed.outcome, LoadOutcome::cannot_open) << c.path;
      // Error codes are equal only if the category matches as well as the number, so a loader must
      // report in the generic category.
      EXPECT_EQ(failed.error, std::error_code(c.error, std::generic_category())) << c.path;
      EXPECT_EQ(failed.reason, std::generic_category().message(c.error)) << c.path;
      EXPECT_TRUE(failed.bytes().empty()) << c.path;
    }

    const LoadedContainer fifo = load((dir / "fifo").string());
    EXPECT_EQ(fifo.outcome, LoadOutcome::refused);
    EXPECT_NE(fifo.reason.find("not a regular file"), std::string::npos);
  }
}

// Covers both the move constructor and move assignment. A source left behind must not claim to be
// loaded and must give an empty span, which read_container accepts like any other input.
TEST(Library, MovedFromContainerIsEmpty) {
  TempDir dir;
  write_file(dir / "c.bin", std::string(64, 'x'));
  LoadedContainer first = load_container((dir / "c.bin").c_str());
  ASSERT_EQ(first.outcome, LoadOutcome::loaded);

  LoadedContainer second(std::move(first));
  LoadedContainer third;
  third = std::move(second);
  for (const LoadedContainer* moved : {&first, &second}) {
    EXPECT_NE(moved->outcome, LoadOutcome::loaded);
    EXPECT_EQ(moved->bytes().size(), 0u);
    EXPECT_TRUE(moved->bytes().empty());
    EXPECT_TRUE(read_container(moved->bytes()).records.empty());
  }
  EXPECT_EQ(third.outcome, LoadOutcome::loaded);
  EXPECT_EQ(third.bytes().size(), 64u);
}

TEST(Library, NullPathCannotBeOpened) {
  const LoadedContainer loaded = load_container(nullptr);
  EXPECT_EQ(loaded.outcome, LoadOutcome::cannot_open);
  // Comparing with std::errc goes through an error condition, so this checks the meaning of the
  // error and not its category.
  EXPECT_EQ(loaded.error, std::errc::invalid_argument);
  EXPECT_FALSE(loaded.reason.empty());

  ::testing::internal::CaptureStdout();
  const int status = dump(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "cannot open infile\n");
  EXPECT_EQ(status, 1);
}

// dump() and dump_captured() by std::filesystem::path do what they do by
// the 8-bit path: the same listing, messages and status.
TEST(Library, DumpByPathIsDumpByChars) {
  TempDir dir;
  const fs::path source(STRDUMP_SOURCE_DIR);
  write_file(dir / "sample.bin", read_file(source / "examples/sample.bin"));
  std::vector<std::uint8_t> damaged = bytes_of(source / "examples/sample.bin");
  // Losing the last three bytes makes the final part of the container unreadable, so this input
  // yields a listing and a damage message together.
  damaged.resize(damaged.size() - 3);
  write_file(dir / "damaged.bin", damaged);
  for (const char* name : {"sample.bin", "damaged.bin", "missing.bin"}) {
    const fs::path path = dir / name;
    const DumpResult by_chars = dump_captured(path.c_str());
    // "none" stands for a listing that was not written, so the missing input can go through the
    // same comparison.
    const std::string listing = fs::exists(dir / (std::string(name) + ".txt")) ? read_file(dir / (std::string(name) + ".txt")) : "none";
    // The first listing has to go before the second call, or a by_path call that wrote nothing
    // would pass on the old file. Removing a file that does not exist is not an error.
    fs::remove(dir / (std::string(name) + ".txt"));
    const DumpResult by_path = dump_captured(path);
    EXPECT_EQ(by_path.status, by_chars.status) << name;
    EXPECT_EQ(by_path.out, by_chars.out) << name;
    EXPECT_EQ(by_path.err, by_chars.err) << name;
    const fs::path written = dir / (std::string(name) + ".txt");
    EXPECT_EQ(fs::exists(written) ? read_file(written) : "none", listing) << name;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // dump() writes to the real stdout and stderr what dump_captured() returns as strings, hence
    // the captures around it.
    EXPECT_EQ(dump(path), by_chars.status) << name;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), by_chars.out) << name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), by_chars.err) << name;
  }
  EXPECT_EQ(read_file(dir / "sample.bin.txt"), read_file(source / "tests/data/sample.bin.txt"));
  EXPECT_EQ(dump_captured(dir / "missing.bin").out, "cannot open infile\n");
  EXPECT_NE(dump_captured(dir / "damaged.bin").err.find("damaged container"), std::string::npos);
}

TEST(Library, DumpRefusesAListingThatIsTheInput) {
  TempDir dir;
  write_file(dir / "a.bin", "container bytes");
  // The listing's name differs from the input's but both lead to the same file, so comparing paths
  // would not reveal it. Opening the output with truncation would wipe the input, which the last
  // check rules out.
  fs::create_hard_link(dir / "a.bin", dir / "a.bin.txt");
  ::testing::internal::CaptureStderr();
  const int status = dump((dir / "a.bin").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "strdump: " + (dir / "a.bin.txt").string() + ": cannot create: it is the input file\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(dir / "a.bin"), "container bytes");
}

// Uses values near or at the top of their types and a reason over 300 characters long, so a signed
// format or a short fixed buffer would show up as a wrong number or a cut message.
TEST(Library, DescribeKeepsALongReasonWhole) {
  Damage damage;
  damage.table_cut = true;
  damage.cut_at_group = 4000000000u;
  damage.records_left_out = 18446744073709551615u;
  damage.first_record = 4294967295u;
  damage.first_position = 0xFFFFFFF0u;
  damage.first_reason = std::string(300, 'r') + " end";
  EXPECT_EQ(describe(damage),
            "damaged container: group table cut short at entry 4000000000; 18446744073709551615 records "
            "left out (first: record 4294967295 at 0xFFFFFFF0 " + damage.first_reason + ")");
}

// `size` bytes of address space that may not be read at all (PROT_NONE), or
// that read as zeros; no memory is committed either way.
struct Reservation {
  // The constructor does not throw when mmap fails, so a test has to check `start` against
  // MAP_FAILED before using bytes(). The object owns the mapping: a copy would unmap the same
  // range twice, and a span from bytes() must not outlive it.
  Reservation(std::size_t bytes_wanted, int protection)
      : size(bytes_wanted), start(::mmap(nullptr, bytes_wanted, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~Reservation() {
    if (start != MAP_FAILED) ::munmap(start, size);
  }
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(start), size}; }
  std::size_t size;
  void* start;
};

TEST(Library, ContainersOf4GiBOrMoreAreRefusedAsTheCommandRefusesThem) {
  if constexpr (sizeof(std::size_t) < 8) GTEST_SKIP() << "a 32-bit host cannot address 4 GiB";
  // 2^32 is the first size whose last byte offset plus one no longer fits in 32 bits; 2^32 - 1 is
  // still accepted below.
  constexpr std::uint64_t too_large = std::uint64_t{1} << 32;
  TempDir dir;
  write_file(dir / "a.bin", "");
  // Extends the empty file without writing its contents, so file systems with sparse files need
  // almost no disk space.
  fs::resize_file(dir / "a.bin", too_large);
  const std::string path = (dir / "a.bin").string();
  const LoadedContainer loaded = load_container(path.c_str());
  ASSERT_EQ(loaded.outcome, LoadOutcome::refused);
  EXPECT_EQ(run_tool({path}).err, "strdump: " + path + ": " + loaded.reason + "\n");

  // Nothing of a refused container is read: reading this one would fault.
  const Reservation unreadable(static_cast<std::size_t>(too_large), PROT_NONE);
  ASSERT_NE(unreadable.start, MAP_FAILED);
  const ContainerRecords records = read_container(unreadable.bytes());
  // The file loader, the command and both in-memory readers must all give the same reason text.
  EXPECT_EQ(records.refusal, loaded.reason);
  EXPECT_TRUE(records.records.empty());
  const ContainerListing listing = render_container(unreadable.bytes());
  EXPECT_EQ(listing.refusal, loaded.reason);
  // A refused container has no byte order mark either, which sets it apart from an accepted
  // container with nothing to list, where the mark is present.
  EXPECT_EQ(listing.bytes, "");

  // One byte less is a container: all zeros, no groups, nothing to list.
  const Reservation zeros(static_cast<std::size_t>(too_large - 1), PROT_READ);
  ASSERT_NE(zeros.start, MAP_FAILED);
  EXPECT_FALSE(read_container(zeros.bytes()).refusal);
  const ContainerListing largest = render_container(zeros.bytes());
  EXPECT_FALSE(largest.refusal);
  EXPECT_EQ(largest.bytes, "\xFF\xFE");
}

// Checks the three numbers joined by dots and the ready-made string separately, so a version
// change applied to only one of them fails.
TEST(Library, VersionMacrosAreTheProjectsVersion) {
  EXPECT_EQ(std::to_string(STRDUMP_VERSION_MAJOR) + "." + std::to_string(STRDUMP_VERSION_MINOR) + "." +
                std::to_string(STRDUMP_VERSION_PATCH),
            STRDUMP_PROJECT_VERSION);
  EXPECT_STREQ(STRDUMP_VERSION_STRING, STRDUMP_PROJECT_VERSION);
}

TEST(Library, Utf8OfSurrogatePairsAndLoneSurrogates) {
  EXPECT_EQ(to_utf8(u"A\u00E9\u3042"), "A\xC3\xA9\xE3\x81\x82");
  // U+1F600 is two UTF-16 units, D83D DE00, which must be joined into one four-byte sequence and
  // not encoded half by half.
  EXPECT_EQ(to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(to_utf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(to_utf8(std::u16string(1, char16_t{0xDC00})), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace strdump
