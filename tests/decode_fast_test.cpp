// Listing::write_line decodes a record straight into the output block, 64
// bytes at a time, reading them in place when the buffer goes on after the
// record and from a padded copy otherwise. Either way it must give exactly the
// line that the plain route gives: decode_code_page into a WideText, then
// formatting unit by unit (plain_line.h). The UTF-8 form of the same writer
// (strkit's listing) is held to the same text, encoded unit by unit.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listing/listing.h"
#include "text/block_masks.h"
#include "text/listing_text.h"
#include "plain_line.h"
#include "strdump/strdump.h"
#include "test_support.h"
#include "text/decode.h"

namespace strdump {
namespace {

RecordView record_of(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  return RecordView{.offset = offset, .length = static_cast<std::int32_t>(bytes.size()), .bytes = {bytes.data(), bytes.size()}, .container = {bytes.data(), bytes.size()}};
}

// The line by the plain route: one table look-up per byte into a WideText,
// then formatting unit by unit. Listing bytes without the byte-order mark.
std::string plain_line(const RecordView& record) {
  WideText text;
  if (!decode_code_page(code_page_shift_jis, record.bytes, text)) return {};
  return testing::plain_line(record.offset, record.length, text);
}

// The line from Listing::write_line, once with the record's bytes as the end
// of their buffer and once followed by more bytes that it may read but must
// not use. These form valid pairs with any lead byte and would also continue
// an ASCII run, so a decoder that reads past the record shows it. When the
// two lines differ, the result says so instead of returning either.
// The record's text by the plain route as UTF-8, cut at U+0000.
std::string plain_utf8(const RecordView& record) {
  WideText text;
  if (!decode_code_page(code_page_shift_jis, record.bytes, text)) return {};
  const std::u16string_view units(text);
  return to_utf8(units.substr(0, units.find(u'\0')));
}

std::string fast_utf8(std::span<const std::uint8_t> bytes, const std::uint8_t* readable_end) {
  std::vector<std::uint8_t> out(3 * bytes.size() + listing_text_overrun);
  const std::uint8_t* const end = put_utf8_text(bytes, readable_end, out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(end - out.data()));
}

std::string fast_line(const RecordView& record) {
  Listing alone;
  EXPECT_TRUE(alone.write_line(record));

  std::vector<std::uint8_t> buffer(record.bytes.begin(), record.bytes.end());
  for (int k = 0; k < 40; ++k) buffer.insert(buffer.end(), {0x82, 0xA0, 'z'});
  RecordView inside = record;
  inside.bytes = {buffer.data(), record.bytes.size()};
  Listing followed;
  EXPECT_TRUE(followed.write_line(inside, buffer.data() + buffer.size()));

  if (alone.bytes() != followed.bytes()) return "differs when followed by more bytes";
  const std::string utf8 = fast_utf8(record.bytes, nullptr);
  if (utf8 != fast_utf8(inside.bytes, buffer.data() + buffer.size())) return "UTF-8 differs when followed";
  if (utf8 != plain_utf8(record)) return "UTF-8 differs from the plain route";
  return std::string(alone.bytes().substr(2));
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s;
  for (const std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 0xF];
    s += ' ';
  }
  return s;
}

TEST(DecodeFast, EveryByteAndPairInAsciiContext) {
  // Each byte pair after ASCII runs of 0, 7 and 8 bytes, so that it starts
  // on an even and on an odd place of its block, and before nothing, ASCII,
  // a line feed or another pair.
  const std::vector<std::vector<std::uint8_t>> prefixes = {{}, {'A', 'B', 'C', 'D', 'E', 'F', 'G'},
                                                           {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}};
  const std::vector<std::vector<std::uint8_t>> suffixes = {{}, {'z'}, {'\n'}, {0x82, 0xA0}};
  int failures = 0;
  for (unsigned first = 0; first < 256; ++first) {
    const std::vector<std::uint8_t> single{static_cast<std::uint8_t>(first)};
    ASSERT_EQ(fast_line(record_of(1, single)), plain_line(record_of(1, single))) << hex(single);
    for (unsigned second = 0; second < 256 && failures < 10; ++second) {
      for (const auto& prefix : prefixes) {
        for (const auto& suffix : suffixes) {
          std::vector<std::uint8_t> bytes = prefix;
          bytes.push_back(static_cast<std::uint8_t>(first));
          bytes.push_back(static_cast<std::uint8_t>(second));
          bytes.insert(bytes.end(), suffix.begin(), suffix.end());
          const RecordView r = record_of(first << 8 | second, bytes);
          const std::string fast = fast_line(r);
          if (fast != plain_line(r)) {
            ADD_FAILURE() << "bytes " << hex(bytes);
            ++failures;
          }
        }
      }
    }
  }
}

TEST(DecodeFast, CharactersAroundTheBlockBoundary) {
  // A block ends after byte 63. Put every kind of character there: ASCII up
  // to the boundary, then runs of lead bytes of both parities (each of which
  // can also be a trail), then a byte that ends the last pair, is a zero, a
  // line feed, or a trail too low to pair so that it stands alone; so pairs
  // end before, at and after byte 64, and a block starts after a restart.
  const std::vector<std::uint8_t> leads = {0x82, 0x88, 0xE0, 0xFC};
  const std::vector<std::uint8_t> enders = {0x40, 0xA0, 0x7F, 'a', 0x0A, 0x00, 0xFD};
  int failures = 0;
  for (std::size_t ascii = 56; ascii < 70 && failures < 10; ++ascii) {
    for (std::size_t run = 0; run <= 5; ++run) {
      for (const std::uint8_t lead : leads) {
        for (const std::uint8_t ender : enders) {
          for (std::size_t tail = 0; tail <= 66; tail += 33) {
            std::vector<std::uint8_t> bytes(ascii, 'a');
            bytes.insert(bytes.end(), run, lead);
            bytes.push_back(ender);
            for (std::size_t k = 0; k < tail; ++k) bytes.push_back(k % 3 == 0 ? 0x82 : 0xA0);
            const RecordView r = record_of(7, bytes);
            if (fast_line(r) != plain_line(r)) {
              ADD_FAILURE() << "bytes " << hex(bytes);
              ++failures;
            }
          }
        }
      }
    }
  }
}

TEST(DecodeFast, BlockMasksMatchThePortableForm) {
  // Every byte value at every place of a block among random neighbours, so
  // each compare and each 16-byte lane of the SIMD form is met; on a
  // processor without it both are the portable form.
  std::mt19937 rng(3);
  std::uint8_t bytes[block_size];
  for (unsigned value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < block_size; ++at) {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      bytes[at] = static_cast<std::uint8_t>(value);
      const BlockMasks fast = classify_block(bytes);
      const BlockMasks portable = classify_block_portable(bytes);
      ASSERT_EQ(fast.lead, portable.lead) << value << " at " << at;
      ASSERT_EQ(fast.high, portable.high) << value << " at " << at;
      ASSERT_EQ(fast.zero, portable.zero) << value << " at " << at;
      ASSERT_EQ(fast.line_feed, portable.line_feed) << value << " at " << at;
    }
  }
}

TEST(DecodeFast, RandomRecords) {
  // Bytes drawn to hit the cases that matter: ASCII runs of every length,
  // zero bytes, line feeds, CR, lead bytes (also last), valid and invalid
  // trails, single-byte katakana and unlisted bytes.
  const std::vector<std::uint8_t> pool = {'a',  'b',  ' ',  '0',  0x00, 0x0A, 0x0D, 0x1A, 0x7F,
                                          0x80, 0x81, 0x82, 0x82, 0x9F, 0xA0, 0xA6, 0xDF, 0xE0,
                                          0xEA, 0xFC, 0xFD, 0xFF, 0x40, 0x7E, 0xA0, 0xFC, 0x3F};
  std::mt19937 rng(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::uint8_t> bytes(1 + rng() % (round % 10 == 0 ? 300 : 24));
    // Mostly runs of one kind, so long ASCII runs and long pair runs occur.
    const bool ascii_heavy = rng() % 2 == 0;
    for (auto& b : bytes) {
      if (ascii_heavy && rng() % 8 != 0) {
        b = static_cast<std::uint8_t>(0x20 + rng() % 0x5F);
      } else if (rng() % 3 == 0) {
        b = static_cast<std::uint8_t>(rng());
      } else {
        b = pool[rng() % pool.size()];
      }
    }
    const RecordView r = record_of(static_cast<std::uint32_t>(rng()), bytes);
    ASSERT_EQ(fast_line(r), plain_line(r)) << "bytes " << hex(bytes);
  }
}

TEST(DecodeFast, LongRecordsGrowTheBlock) {
  // Line feeds expand the most (one byte, two units); a line far larger than
  // the block must still be written whole, also when the block is nearly full.
  std::vector<std::vector<std::uint8_t>> longs = {std::vector<std::uint8_t>(70000, 0x0A), {}};
  for (int k = 0; k < 3000; ++k) longs[1].insert(longs[1].end(), {'a', 0x82, 0xA0, 0x0A});
  for (const auto& bytes : longs) {
    const RecordView r = record_of(5, bytes);
    EXPECT_EQ(fast_line(r), plain_line(r));

    Listing out;
    const std::vector<std::uint8_t> small = {'x', 'y'};
    out.write_line(record_of(0, small));
    out.write_line(r);
    EXPECT_EQ(out.bytes(), "\xFF\xFE" + plain_line(record_of(0, small)) + plain_line(r));
  }
}

TEST(DecodeFast, BlocksStoredToAFileMatchThePlainRoute) {
  // Many lines through small blocks, so lines straddle every store.
  std::mt19937 rng(7);
  std::vector<std::vector<std::uint8_t>> records(500);
  std::string expected = "\xFF\xFE";
  for (auto& bytes : records) {
    bytes.resize(1 + rng() % 60);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % 5 == 0 ? 0x0A : 0x81 + rng() % 3);
    expected += plain_line(record_of(3, bytes));
  }
  // One line far larger than a block, to grow it between stores.
  records[250].assign(70000, 0x0A);
  expected = "\xFF\xFE";
  for (const auto& bytes : records) expected += plain_line(record_of(3, bytes));
  for (const std::size_t block : {1u, 33u, 1000u}) {
    testing::TempDir dir;
    const std::string name = (dir / "out.txt").string();
    Listing out = create_listing(name, block);
    ASSERT_TRUE(out.is_open());
    for (const auto& bytes : records) ASSERT_TRUE(out.write_line(record_of(3, bytes)));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(testing::read_file(name), expected) << block;
  }
}

}  // namespace
}  // namespace strdump
