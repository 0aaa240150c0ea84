// Translations written back into containers, and two versions compared.
// The proofs run over the sample, the fuzz corpus and generated containers:
// identity gives the same bytes, a fit changes only the string's bytes and
// its length field, a growth only the offset and length fields and the tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "container_builder.h"
#include "container/container_view.h"
#include "strdump/export.h"
#include "strdump/strdump.h"
#include "strdump/text.h"
#include "strdump/translate.h"
#include "test_support.h"
#include "translate/codes.h"

namespace strdump {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The span only points into `s`, so the string must outlive it. Callers pass `r.raw` of a record
// list that stays alive for the whole loop.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Gives name and bytes pairs; the name goes into SCOPED_TRACE so that a failure tells which
// container it came from. A new input placed in the corpus directory joins the proofs without a
// change here.
std::vector<std::pair<std::string, Bytes>> proof_containers() {
  std::vector<std::pair<std::string, Bytes>> out;
  const fs::path source = STRDUMP_SOURCE_DIR;
  const auto add_file = [&](const fs::path& path) {
    const std::string data = strdump::testing::read_file(path);
    out.emplace_back(path.filename().string(), Bytes(data.begin(), data.end()));
  };
  // The sample must stay the first entry, because the growth test under Diff takes `containers[0]`
  // for it. The corpus files after it come in whatever order the directory iterator yields, so no
  // test may rely on their positions.
  add_file(source / "examples/sample.bin");
  for (const auto& entry : fs::directory_iterator(source / "fuzz/corpus/listing")) add_file(entry.path());
  build::Container generated;
  // The second string is code page 932 text whose trail bytes include the ASCII values of 'n' and
  // '['. Code that took those for characters of their own would break the round trip through the
  // notation.
  generated.add_group({"Hello", "\x83n\x83\x8D\x81[", "tab\there", "x"});
  generated.add_group({"\x82\xA0\x82\xA2\x82\xA4", "line\nfeed", "a\x00" "b"});
  generated.add_group({"%d items", "EE:\xEE\xEF", "\x80\xFD"});
  out.emplace_back("generated", build::serialize(generated));
  return out;
}

std::string raw_of(const Record& r) { return r.raw; }

// The positions where two files of the same size differ.
std::vector<std::size_t> differing(const Bytes& a, const Bytes& b, std::size_t n) {
  // Only the first `n` bytes are compared, so a grown container can be held against its shorter
  // original. Both must have at least `n` bytes, which the callers assert through the result's
  // size first.
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) out.push_back(k);
  }
  return out;
}

// Gives the file position of a record's 12 bytes: a first word at +0, the length at +4 and the
// pool offset at +8. The byte checks below rest on this layout.
std::uint32_t record_fields_at(const Bytes& container, std::uint32_t record) {
  const ContainerView view{container};
  return view.record_position(*view.header(), record);
}

std::uint32_t pool_start_of(const Bytes& container) {
  const ContainerView view{container};
  return view.pool_start(*view.header());
}

// Covers the two ways to leave a record alone: an empty text, which means untranslated, and a text
// equal to the source. Neither may count as a change, even with growing allowed, where a string
// with shared bytes could otherwise be moved for nothing.
TEST(Apply, IdentityGivesTheSameBytes) {
  for (const auto& [name, container] : proof_containers()) {
    SCOPED_TRACE(name);
    const ContainerRecords records = read_container(container);
    std::vector<Translation> none, same;
    for (const Record& r : records.records) {
      // The third member is the source text the translation was made from. It is filled in here,
      // so the check that the source still matches the container runs for every record as well.
      none.push_back(Translation{r.record, "", to_notation(bytes_of(r.raw))});
      same.push_back(Translation{r.record, to_notation(bytes_of(r.raw)), to_notation(bytes_of(r.raw))});
    }
    for (const auto* translations : {&none, &same}) {
      for (const bool grow : {false, true}) {
        const Applied applied = apply_translations(container, *translations, ApplyOptions{grow, 0});
        ASSERT_TRUE(applied.ok) << (applied.refusals.empty() ? "" : applied.refusals[0].message);
        EXPECT_EQ(applied.bytes, container);
        EXPECT_TRUE(applied.changes.empty());
      }
    }
  }
}

// Every listed record in turn: a shorter text in place, a longer one
// appended; the listing of the result differs on that record alone. The
// texts are arbitrary: control codes may change.
TEST(Apply, OneChangeTouchesOnlyItsBytes) {
  // `shared` counts the refused writes in place, whatever their reason, and `refused_moves` the
  // refused growths. The counts are checked after the loops, so that a refusal accepted on every
  // record could not make the test pass without proving anything.
  std::size_t fits = 0, grows = 0, shared = 0, refused_moves = 0;
  for (const auto& [name, container] : proof_containers()) {
    const ContainerRecords before = read_container(container);
    for (const Record& r : before.records) {
      SCOPED_TRACE(name + " " + record_key(r.record));
      const std::uint32_t fields = record_fields_at(container, r.record);
      // This is 32-bit arithmetic, so an offset near the top of the range wraps around to a
      // position before the pool. With the pool at 64, offset 0xFFFFFFEA gives position 42.
      const std::uint32_t begin = pool_start_of(container) + r.offset;
      // Reads the result back and compares it record by record with the listing before: same
      // record numbers in the same order, and the same raw bytes except for the record under test.
      const auto check_listing = [&](const Bytes& result, const std::string& new_raw) {
        const ContainerRecords after = read_container(result);
        // An ASSERT inside a lambda leaves only the lambda. That is enough here, since it keeps
        // the loop below from indexing past the end of either list, but the calling test goes on.
        ASSERT_EQ(after.records.size(), before.records.size());
        for (std::size_t k = 0; k < after.records.size(); ++k) {
          EXPECT_EQ(after.records[k].record, before.records[k].record);
          EXPECT_EQ(raw_of(after.records[k]), after.records[k].record == r.record ? new_raw : raw_of(before.records[k]));
        }
      };

      // The new text takes two bytes, so a shorter string could not hold it in place. Such a
      // record still goes through the growth half below.
      if (r.raw.size() >= 2) {
        const std::string text = "ZY";
        // The options are, in order: no growing, a space as the padding byte, and leave to change
        // control codes and directives. Without the last, a record with a directive such as "%d"
        // would be refused for losing it.
        const Applied applied = apply_translations(container, std::vector{Translation{r.record, text, {}}},
                                                   ApplyOptions{false, 0x20, true});
        if (!applied.ok) {
          // Only a write over what another reader reads (a string, fields,
          // the header or a table), or one that wraps around into the
          // tables, may be refused.
          ASSERT_EQ(applied.refusals.size(), 1u);
          const std::string& why = applied.refusals[0].message;
          EXPECT_TRUE(why.find("shared with record:") != std::string::npos ||
                      why.find("outside the string pool") != std::string::npos ||
                      why.find("its bytes hold") != std::string::npos ||
                      why.find("field lies in") != std::string::npos) << why;
          ++shared;
        } else {
          ++fits;
          ASSERT_EQ(applied.bytes.size(), container.size());
          // A write in place may touch the string's old span and the four bytes of its length
          // field. The offset field at +8 must keep its value, since the string does not move.
          for (const std::size_t k : differing(container, applied.bytes, container.size())) {
            const bool in_span = k >= begin && k < begin + r.raw.size();
            const bool in_length = k >= fields + 4 && k < fields + 8;
            EXPECT_TRUE(in_span || in_length) << "byte " << k << " changed";
          }
          // Despite its name, this is the string's old span and not the end of the file. "Hello"
          // becomes "ZY" and three spaces there, while the length field drops to 2, so the listing
          // reads back "ZY" without the padding.
          const std::string tail(reinterpret_cast<const char*>(applied.bytes.data()) + begin, r.raw.size());
          EXPECT_EQ(tail, text + std::string(r.raw.size() - text.size(), ' '));
          check_listing(applied.bytes, text);
        }
      }

      // Three bytes more than the old string can never fit in place, so the record has to move. A
      // five-byte string gets eight letters, and the container then grows by nine bytes with the
      // NUL.
      const std::string longer(r.raw.size() + 3, 'W');
      const Applied grown = apply_translations(container, std::vector{Translation{r.record, longer, {}}},
                                               ApplyOptions{true, 0, true});
      if (!grown.ok) {
        // Records cut off by the end would read the tail, and fields that
        // another reader reads cannot change: nothing is appended.
        ASSERT_EQ(grown.refusals.size(), 1u);
        const std::string& why = grown.refusals[0].message;
        EXPECT_TRUE((before.damage.any() && why.find("damaged container") != std::string::npos) ||
                    why.find("field lies in") != std::string::npos) << why;
        ++refused_moves;
        continue;
      }
      // A growth that went through proves the container was whole. A damaged one must have been
      // refused above, because appended bytes could turn up in a record that the end of the file
      // had cut off.
      EXPECT_FALSE(before.damage.any());
      ++grows;
      // The moved string and its NUL, which the length does not count.
      ASSERT_EQ(grown.bytes.size(), container.size() + longer.size() + 1);
      EXPECT_EQ(grown.grown_by, longer.size() + 1);
      // Within the old size only the length and offset fields, +4 to +11, may differ. The old
      // string bytes stay as they were, since another record may still read them.
      for (const std::size_t k : differing(container, grown.bytes, container.size())) {
        EXPECT_TRUE(k >= fields + 4 && k < fields + 12) << "byte " << k << " changed";
      }
      EXPECT_EQ(std::string(grown.bytes.end() - static_cast<std::ptrdiff_t>(longer.size() + 1), grown.bytes.end()),
                longer + '\0');
      ASSERT_EQ(grown.changes.size(), 1u);
      EXPECT_TRUE(grown.changes[0].moved);
      check_listing(grown.bytes, longer);
    }
  }
  // The proof covered every path.
  EXPECT_GT(fits, 20u);
  EXPECT_GT(grows, 20u);
  EXPECT_GT(shared, 0u);
  EXPECT_GT(refused_moves, 0u);
}

// A container built for the refusals: record 0 "Hello", record 1 reads the
// last three bytes of record 2's string, record 4 (not listed) reads bytes
// of record 3's string.
Bytes refusal_container() {
  // Strings lie in the pool without a gap, which gives the offsets in the expected messages:
  // "Hello" at 0x00, "Good morning" at 0x05 and "Evening" at 0x11.
  build::Container c;
  c.add_group({"Hello"});
  const std::uint32_t shared_at = c.add_string("Good morning");
  // `add_string` only puts bytes in the pool, and the record is then given by hand as first word,
  // length and offset. This one starts at 5 + 9 = 14, or 0x0E, and reads "ing".
  c.add_group(1, build::RawRecord{0, 3, shared_at + 9});
  c.add_group(1, build::RawRecord{0, 12, shared_at});
  const std::uint32_t hidden_at = c.add_string("Evening");
  // A group of two records: the walk examines only its first (record 3,
  // "Evening"); record 4, never listed, reads "eni" inside it.
  c.add_group(2, build::RawRecord{0, 7, hidden_at});
  // The group of two gives the container a fifth record, and its fields are set here. Offset 17 +
  // 2 falls on the third letter of "Evening".
  c.records[4] = build::RawRecord{0, 3, hidden_at + 2};
  return build::serialize(c);
}

// Each case compares the complete list of messages, so a refusal too many fails as well as one
// missing. A record given three times yields two refusals for repetition, and a repeated record
// that is not listed yields that refusal too. The list follows the record numbers even where the
// translations come in another order.
TEST(Apply, RefusalsNameTheKeyAndTheReason) {
  const Bytes container = refusal_container();
  // Some literals are split, as in "\xA6" "4", because a hex escape takes in every hex digit after
  // it. Joined, the digit would become part of the escape instead of the text.
  struct Case {
    const char* name;
    std::vector<Translation> translations;
    bool grow;
    std::vector<std::string> expected;  // each refusal's message, in record order
  } cases[] = {
      {"too long", {{0, "Hello world", {}}}, false, {"record:0 at 0x00000000: needs 11 bytes, has 5"}},
      {"unencodable", {{0, "caf\xC3\xA9", {}}}, false, {"record:0 at 0x00000000: column 4: U+00E9 has no code page 932 form"}},
      {"malformed notation", {{0, "ab\xE2\x9F\xA6" "4", {}}}, true, {"record:0 at 0x00000000: column 3: unterminated byte notation"}},
      {"not listed", {{4, "x", {}}, {77, "y", {}}}, true,
       {"record:4: no such listed record in the container; run strkit update first",
        "record:77: no such listed record in the container; run strkit update first"}},
      {"source changed", {{0, "Hi", std::string("Hallo")}}, true,
       {"record:0: the source text is no longer the container's; run strkit update first"}},
      {"shared, listed", {{2, "Good evening", {}}}, false,
       {"record:2 at 0x00000005: its bytes are shared with record:1, whose text would change too; use --grow to move it"}},
      {"shared, inside another", {{1, "ong", {}}}, false,
       {"record:1 at 0x0000000E: its bytes are shared with record:2, whose text would change too; use --grow to move it"}},
      {"shared, unlisted", {{3, "Morning", {}}}, false,
       {"record:3 at 0x00000011: its bytes are shared with record:4, whose text would change too; use --grow to move it"}},
      {"twice", {{0, "Hi", {}}, {0, "Ho", {}}}, false, {"record:0: translated more than once"}},
      {"twice and thrice, among others", {{4, "x", {}}, {0, "Hi", {}}, {4, "y", {}}, {0, "Ho", {}}, {0, "Hu", {}}}, false,
       {"record:0: translated more than once", "record:0: translated more than once",
        "record:4: translated more than once", "record:4: no such listed record in the container; run strkit update first"}},
      {"would drop out of the listing", {{0, "ab\xE2\x9F\xA6" "00\xE2\x9F\xA7", {}}}, false,
       {"record:0 at 0x00000000: the new text would no longer be listed (a NUL as its third byte, or one byte at offset 0)"}},
      {"every refusal of a run", {{0, "Hello world", {}}, {2, "Good evening", {}}, {3, "\xE2\x82\xAC", {}}}, false,
       {"record:0 at 0x00000000: needs 11 bytes, has 5",
        "record:2 at 0x00000005: its bytes are shared with record:1, whose text would change too; use --grow to move it",
        "record:3 at 0x00000011: column 1: U+20AC has no code page 932 form"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Applied applied = apply_translations(container, c.translations, ApplyOptions{c.grow, 0, true});
    EXPECT_FALSE(applied.ok);
    // One refusal stops the whole run: no bytes come back, even when other translations in the
    // list could have been applied.
    EXPECT_TRUE(applied.bytes.empty());
    std::vector<std::string> messages;
    for (const Refusal& r : applied.refusals) messages.push_back(r.message);
    EXPECT_EQ(messages, c.expected);
  }
}

// Growing is a permission and not an order: a string moves only when it does not fit or when its
// bytes are shared. The translations are given as 2, 3, 0, and the changes come back in record
// order.
TEST(Apply, GrowMovesSharedStringsAndLeavesTheOthersAlone) {
  const Bytes container = refusal_container();
  const Applied applied =
      apply_translations(container, std::vector<Translation>{{2, "Good", {}}, {3, "Morning", {}}, {0, "Hey", {}}},
                         ApplyOptions{true, 0});
  ASSERT_TRUE(applied.ok) << applied.refusals[0].message;
  ASSERT_EQ(applied.changes.size(), 3u);
  EXPECT_FALSE(applied.changes[0].moved);  // record 0 fits and is alone
  EXPECT_TRUE(applied.changes[1].moved);   // record 2 fits but record 1 reads its bytes
  EXPECT_TRUE(applied.changes[2].moved);   // record 3 fits but record 4 reads its bytes
  // Each moved string ends with a NUL, as the pool's strings do.
  EXPECT_EQ(applied.grown_by, 4u + 1u + 7u + 1u);
  // The length 13 is passed because the text holds NULs: "Good" and "Morning" with one each make 5
  // + 8 bytes. Without it the string would stop after "Good".
  EXPECT_EQ(std::string(applied.bytes.begin() + static_cast<std::ptrdiff_t>(container.size()), applied.bytes.end()),
            std::string("Good\0Morning\0", 13));
  const ContainerRecords after = read_container(applied.bytes);
  ASSERT_EQ(after.records.size(), 4u);
  // Indexing by record number works here because records 0 to 3 are all listed. Record 4 is not,
  // which is why the listing has four entries.
  EXPECT_EQ(after.records[0].raw, "Hey");
  EXPECT_EQ(after.records[1].raw, "ing");  // record 1 still reads the old bytes
  EXPECT_EQ(after.records[2].raw, "Good");
  EXPECT_EQ(after.records[3].raw, "Morning");
}

// Containers where a listed record reads bytes that a write of another
// would touch. In the first three, one record is declared and the walk
// reaches record 1 past the table, where it lies at the pool's start, the
// string bytes 12 further on.
Bytes past_table_reads_a_shared_string() {
  build::Container c;
  // The pool starts where the declared table ends, so record 1's 12 bytes take up pool offsets 0
  // to 11 and the string follows at 12. Every offset into the string area needs this shift.
  const std::uint32_t at = c.add_string("Good morning") + 12;
  c.add_group(1, build::RawRecord{0, 12, at});
  c.add_group(1, build::RawRecord{0, 3, at + 9});  // "ing"
  // Declares one 12-byte record although two exist. Without this line record 1 would lie in the
  // table, and the offsets above would be 12 too far.
  c.record_table_size = 12;
  return build::serialize(c);
}

// Record 1 lies at pool offset 0, so its length field is at offset 4, which is also where its text
// starts. Writing the text in place would overwrite the length just set, so only a move can work.
Bytes reads_its_own_length_field() {
  build::Container c;
  c.add_group(1, build::RawRecord{0, 5, c.add_string("Hello") + 12});
  c.add_group(1, build::RawRecord{0, 2, 4});  // its length field, 02 00, is its text
  c.record_table_size = 12;
  return build::serialize(c);
}

// Record 0's text is the 12 bytes of record 1 itself. Any new length or offset for record 1
// therefore changes record 0's text, and even a short text for record 0, padded to 12 bytes,
// overwrites record 1's fields.
Bytes fields_inside_a_string() {
  build::Container c;
  c.add_group(1, build::RawRecord{0, 12, 0});  // record 1's 12 bytes
  c.add_group(1, build::RawRecord{0x41414141, 3, c.add_string("abc") + 12});
  c.record_table_size = 12;
  return build::serialize(c);
}

// Record 1's string wraps around to the record table: the last two bytes of
// record 0's first word ("AA") and its length field, 05 00 00 00.
Bytes reads_the_record_table() {
  build::Container c;
  c.add_group(1, build::RawRecord{0x41414141, 5, c.add_string("Hello")});
  // The two records take positions 40 to 63 and the pool starts at 64. The subtraction wraps to
  // 0xFFFFFFEA, and adding the pool start wraps back to 42, so the six bytes read are positions 42
  // to 47.
  c.add_group(1, build::RawRecord{0, 6, 42u - 64u});
  return build::serialize(c);
}

// Record 1's two bytes wrap around to `position`, before the pool at 64.
Bytes reads_at(std::uint32_t position) {
  build::Container c;
  c.add_group({"Hello"});
  c.add_group(1, build::RawRecord{0, 2, position - 64u});
  return build::serialize(c);
}

// A growth can free a string from shared bytes, but it still has to write the record's own fields.
// Where those lie in another record's text, the run is refused with growing too, and the message
// does not suggest --grow. A text of the same length, written in place, leaves the fields alone:
// "Hallo" over "Hello" passes where "Hi" is refused.
TEST(Apply, WritesOnlyWhatNoOtherListedRecordReads) {
  struct Case {
    const char* name;
    Bytes container;
    std::vector<Translation> translations;
    bool grow;
    std::vector<std::string> refusals;  // or, when none, the listing after
    std::vector<std::string> listing = {};
  } cases[] = {
      {"fit: a string shared with a record past the table", past_table_reads_a_shared_string(),
       {{0, "Good night!!", {}}}, false,
       {"record:0 at 0x0000000C: its bytes are shared with record:1, whose text would change too; use --grow to move it"}},
      {"grow: moved", past_table_reads_a_shared_string(), {{0, "Good night!!", {}}}, true, {},
       {"Good night!!", "ing"}},
      {"fit: the string past the table", past_table_reads_a_shared_string(), {{1, "ong", {}}}, false,
       {"record:1 at 0x00000015: its bytes are shared with record:0, whose text would change too; use --grow to move it"}},

      {"fit: over its own length field", reads_its_own_length_field(), {{1, "ab", {}}}, false,
       {"record:1 at 0x00000004: its bytes hold its own length and offset fields; use --grow to move it"}},
      {"grow: moved off its own fields", reads_its_own_length_field(), {{1, "ab", {}}}, true, {}, {"Hello", "ab"}},

      {"grow: fields inside another string", fields_inside_a_string(), {{1, "abcdef", {}}}, true,
       {"record:1 at 0x0000000C: its length field lies in the text of record:0, which would change too"}},
      {"fit: padding over another record's fields", fields_inside_a_string(), {{0, "Hi", {}}}, false,
       {"record:0 at 0x00000000: its bytes hold the fields of record:1, which would change too; use --grow to move it"}},
      {"grow: the string over the fields moved", fields_inside_a_string(), {{0, "Hi", {}}}, true, {},
       {"Hi", "abc"}},

      {"fit: a length change in another string", reads_the_record_table(), {{0, "Hi", {}}}, false,
       {"record:0 at 0x00000000: its length field lies in the text of record:1, which would change too"}},
      {"grow: moving changes the length too", reads_the_record_table(), {{0, "Hi", {}}}, true,
       {"record:0 at 0x00000000: its length field lies in the text of record:1, which would change too"}},
      {"fit: the same length leaves the field alone", reads_the_record_table(), {{0, "Hallo", {}}}, false, {},
       {"Hallo", std::string("AA\x05\0\0\0", 6)}},
      {"fit: a string over the record table", reads_the_record_table(), {{1, "xyz", {}}}, false,
       {"record:1 at 0xFFFFFFEA: its bytes hold the fields of record:0, which would change too; use --grow to move it"}},
      {"grow: moved out of the table", reads_the_record_table(), {{1, "xyz", {}}}, true, {}, {"Hello", "xyz"}},

      {"fit: over the header", reads_at(8), {{1, "ab", {}}}, false,
       {"record:1 at 0xFFFFFFC8: its bytes hold the header; use --grow to move it"}},
      {"fit: over the group table", reads_at(33), {{1, "ab", {}}}, false,
       {"record:1 at 0xFFFFFFE1: its bytes hold the group table; use --grow to move it"}},
      {"grow: moved off the group table", reads_at(33), {{1, "ab", {}}}, true, {}, {"Hello", "ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ContainerRecords before = read_container(c.container);
    // Overlapping strings and wrapped offsets do not count as damage. Checking this first makes
    // sure that a refusal comes from the overlap and not from a damaged container.
    ASSERT_EQ(before.records.size(), 2u);
    ASSERT_FALSE(before.damage.any());
    const Applied applied = apply_translations(c.container, c.translations, ApplyOptions{c.grow, 0, true});
    std::vector<std::string> refusals;
    for (const Refusal& r : applied.refusals) refusals.push_back(r.message);
    EXPECT_EQ(refusals, c.refusals);
    EXPECT_EQ(applied.ok, c.refusals.empty());
    if (!applied.ok) {
      EXPECT_TRUE(applied.bytes.empty());
      continue;
    }
    const ContainerRecords after = read_container(applied.bytes);
    std::vector<std::string> listing;
    for (const Record& r : after.records) listing.push_back(r.raw);
    // The whole listing is compared, so a translation that altered the other record's text would
    // fail here even though the run itself reported success.
    EXPECT_EQ(listing, c.listing);
    EXPECT_FALSE(after.damage.any());
  }
}

// Codes and directives are compared without regard to their order, so a translation may put
// "%5.2f" before "%d". A lost or added one refuses the run, while a different number of line feeds
// only gives a warning.
TEST(Apply, ControlCodesAndDirectivesMustSurvive) {
  build::Container c;
  c.add_group({"\x82\xA0\x01\x82\xA2\x82\xA4"});  // record 0: "a<01>iu" in hiragana, at 0x00
  c.add_group({"%d items: %5.2f%%"});             // record 1: C format, at 0x07
  c.add_group({"100% sure"});                     // record 2: a '%' of prose, at 0x18
  c.add_group({"line\nfeed"});                    // record 3, at 0x21
  c.add_group({"x\x1By"});                        // record 4, at 0x2A
  c.add_group({"Score"});                         // record 5, at 0x2D
  const Bytes container = build::serialize(c);
  // The ending shared by every refusal in this test. The cases state only the part that differs,
  // and the ending is added when the messages are compared.
  const std::string must_stay = ": control codes and format directives must stay as in the source"
                                " (--allow-code-changes applies it anyway)";
  struct Case {
    std::uint32_t record;
    std::string text;
    // Left empty, the source text decides: record 1 counts as a C format and "100% sure" does not.
    // True forces the check, so "%d" is refused for "Score", which has no directive, and false
    // turns it off.
    std::optional<bool> c_format;
    std::string refusal;  // "" when applied
    std::string warning;  // "" when none
  } cases[] = {
      {0, "aiu", {}, "record:0 at 0x00000000: the translation drops \"\u27E601\u27E7\"", ""},
      {0, "a\u27E601\u27E7iu", {}, "", ""},
      {0, "\u27E601\u27E7a\u27E601\u27E7", {}, "record:0 at 0x00000000: the translation adds \"\u27E601\u27E7\"", ""},
      {0, "a\u27E602\u27E7iu", {}, "record:0 at 0x00000000: the translation drops \"\u27E601\u27E7\" and adds \"\u27E602\u27E7\"", ""},
      // Compared as the bytes' notation: the case of the hex digits is the writer's.
      {4, "z\u27E61b\u27E7w", {}, "", ""},
      {4, "z\u27E61B1C\u27E7w", {}, "record:4 at 0x0000002A: the translation drops \"\u27E61B\u27E7\" and adds \"\u27E61B1C\u27E7\"", ""},
      {1, "%5.2f%% : %d objets", {}, "", ""},
      {1, "objets : %5.2f%%", {}, "record:1 at 0x00000007: the translation drops \"%d\"", ""},
      {1, "%s objets : %5.2f %", {}, "record:1 at 0x00000007: the translation drops \"%d\", \"%%\" and adds \"%s\", \"%\"", ""},
      {1, "%d objets : %.2f%%", {}, "record:1 at 0x00000007: the translation drops \"%5.2f\" and adds \"%.2f\"", ""},
      {1, "objets", false, "", ""},  // a PO entry flagged no-c-format
      {2, "sure", {}, "", ""},       // not C format: its '%' is prose
      {5, "%d pts", true, "record:5 at 0x0000002D: the translation adds \"%d\"", ""},
      {3, "one line", {}, "", "record:3 at 0x00000021: 0 line feeds, its source has 1"},
      {3, "l\ni\nnes", {}, "", "record:3 at 0x00000021: 2 line feeds, its source has 1"},
      {3, "two\nlines", {}, "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const std::vector<Translation> translations{Translation{k.record, k.text, {}, k.c_format}};
    // Growing is allowed so that a text longer than its source is never refused for its size,
    // which would hide the refusal under test.
    const Applied applied = apply_translations(container, translations, ApplyOptions{true, 0});
    std::vector<std::string> refusals, warnings;
    for (const Refusal& r : applied.refusals) refusals.push_back(r.message);
    for (const Warning& w : applied.warnings) warnings.push_back(w.message);
    EXPECT_EQ(refusals, k.refusal.empty() ? std::vector<std::string>{} : std::vector{k.refusal + must_stay});
    EXPECT_EQ(applied.ok, k.refusal.empty());
    if (k.refusal.empty()) {
      EXPECT_EQ(warnings, k.warning.empty() ? std::vector<std::string>{} : std::vector{k.warning});
      continue;
    }
    // Let through, the translation is what is written.
    const Applied allowed = apply_translations(container, translations, ApplyOptions{true, 0, true});
    ASSERT_TRUE(allowed.ok);
    // The refused text is applied again with code changes allowed and must then arrive byte for
    // byte. The record number serves as the index because all six records are listed.
    EXPECT_EQ(read_container(allowed.bytes).records[k.record].raw, from_notation(k.text).bytes);
  }
}

// Directives are taken from left to right, so "%%%" gives "%%" and then a lone "%". A '%' that no
// conversion completes is still reported, with the flags read so far: "50 % " before a Japanese
// letter gives "% ", because a space is a flag.
TEST(Apply, PrintfDirectivesAsPrintfReadsThem) {
  const struct {
    std::string text;
    std::vector<std::string_view> directives;
  } cases[] = {
      {"", {}},
      {"no directive", {}},
      {"%d%s%%", {"%d", "%s", "%%"}},
      {"%5.2f %-08.3lf %lld %hhu %zu %Lg %p %c", {"%5.2f", "%-08.3lf", "%lld", "%hhu", "%zu", "%Lg", "%p", "%c"}},
      {"%2$s %1$d %*d %.*s %-*.*f", {"%2$s", "%1$d", "%*d", "%.*s", "%-*.*f"}},
      {"% d %+i %#x %'d", {"% d", "%+i", "%#x", "%'d"}},
      {"100%", {"%"}},
      {"100%!", {"%"}},
      {"%%%", {"%%", "%"}},
      {"50 % \xE3\x81\x82", {"% "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printf_directives(c.text), c.directives) << c.text;
  }
}

// The new version edits bravo, drops charlie, adds echo and swaps the order of delta and xray. The
// number of records stays at five, so the groups copied from the old container still fit.
TEST(Diff, ReportsExactlyTheEditAdditionRemovalAndMove) {
  build::Container old_c;
  for (const char* s : {"alpha", "bravo", "charlie", "delta", "xray"}) old_c.add_group({s});
  build::Container new_c = old_c;
  // The replacement has the same five bytes as the old text, so the offsets of the strings after
  // it stay valid.
  new_c.pool.replace(new_c.records[1].offset, 5, "BRAVO");
  const std::uint32_t echo = new_c.add_string("echo");
  const build::RawRecord delta = new_c.records[3];
  new_c.records = {old_c.records[0], new_c.records[1], old_c.records[4], {0, 4, echo}, delta};
  const Bytes old_bytes = build::serialize(old_c), new_bytes = build::serialize(new_c);

  const Diff diff = diff_containers(old_bytes, new_bytes);
  std::vector<std::string> seen;
  for (const DiffEntry& e : diff.entries) {
    // Written as kind, old text, '>' and new text. An addition has nothing before the sign and a
    // removal nothing after it.
    seen.push_back(std::string(diff_kind_name(e.kind)) + " " + e.old_raw + ">" + e.new_raw);
  }
  // Sorted so that the test does not depend on the order in which the diff reports its entries.
  std::sort(seen.begin(), seen.end());
  // Which of two equal-length matches a diff keeps is its own choice: xray
  // or delta is the one moved.
  const std::vector<std::string> via_xray = {"added >echo", "edited bravo>BRAVO", "moved delta>delta", "removed charlie>"};
  const std::vector<std::string> via_delta = {"added >echo", "edited bravo>BRAVO", "moved xray>xray", "removed charlie>"};
  EXPECT_TRUE(seen == via_xray || seen == via_delta) << ::testing::PrintToString(seen);

  for (const auto& [name, container] : proof_containers()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(diff_containers(container, container).entries.empty());
  }
}

// Ties the two halves together: a string moved to the tail has a new offset and a new length, yet
// the diff must show only the changed text.
TEST(Diff, AnAppliedGrowthIsOneEdit) {
  const auto containers = proof_containers();
  const Bytes& sample = containers[0].second;
  const ContainerRecords records = read_container(sample);
  ASSERT_GT(records.records.size(), 3u);
  const Record& r = records.records[2];
  // Changing codes is not allowed here, so the chosen record must hold no control code or
  // directive that the row of Qs would drop. Keep this in mind when replacing the sample.
  const Applied applied = apply_translations(
      sample, std::vector<Translation>{{r.record, std::string(r.raw.size() + 4, 'Q'), {}}}, ApplyOptions{true, 0});
  ASSERT_TRUE(applied.ok);
  const Diff diff = diff_containers(sample, applied.bytes);
  ASSERT_EQ(diff.entries.size(), 1u);
  // A diff calls a record moved when its place among the records changes, as delta or xray does
  // above. A new place in the pool, which is what `moved` means for an applied change, does not
  // count.
  EXPECT_EQ(diff.entries[0].kind, DiffKind::edited);
  EXPECT_EQ(diff.entries[0].old_record, r.record);
  EXPECT_EQ(diff.entries[0].new_raw, std::string(r.raw.size() + 4, 'Q'));
}

}  // namespace
}  // namespace strdump
