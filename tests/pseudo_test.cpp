// Pseudo builds: the marks, fills and growths each record gets, and the
// proof over the sample, the fuzz corpus and generated containers that a
// build changes only what apply would let a translation change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "container_builder.h"
#include "container/container_view.h"
#include "strdump/export.h"
#include "strdump/pseudo.h"
#include "strdump/records.h"
#include "strdump/strdump.h"
#include "strdump/text.h"
#include "test_support.h"

namespace strdump {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Full-width characters in code page 932.
const std::string sign = "\x81\x94", space = "\x81\x40";
std::string wide(std::string_view digits) {
  std::string out;
  for (const char c : digits) out += "\x82" + std::string(1, static_cast<char>(0x4F + (c - '0')));
  return out;
}

// A container listing each string as the record number given with it:
// skipped numbers are groups of unlisted (empty) records.
Bytes numbered(const std::vector<std::pair<std::uint32_t, std::string>>& strings) {
  build::Container c;
  std::uint32_t next = 0;
  for (const auto& [record, text] : strings) {
    while (next < record) {
      const auto step = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, record - next));
      c.add_group(step, build::RawRecord{0, 0, 0});
      next += step;
    }
    c.add_group({text});
    ++next;
  }
  return build::serialize(c);
}

std::map<std::uint32_t, std::string> raw_by_record(const Bytes& container) {
  std::map<std::uint32_t, std::string> out;
  for (const Record& r : read_container(container).records) out.emplace(r.record, r.raw);
  return out;
}

PseudoOptions mode(std::string_view text, bool keep_codes = false) {
  std::optional<PseudoOptions> options = parse_pseudo_mode(text);
  EXPECT_TRUE(options.has_value()) << text;
  PseudoOptions out = options.value_or(PseudoOptions{});
  out.keep_codes = keep_codes;
  return out;
}

TEST(Pseudo, ParsesTheModes) {
  struct Case {
    const char* text;
    std::optional<PseudoMode> mode;
    std::uint32_t percent;
  } cases[] = {
      {"id", PseudoMode::id, 30},         {"fill", PseudoMode::fill, 30},   {"grow=30%", PseudoMode::grow, 30},
      {"grow=5", PseudoMode::grow, 5},    {"grow=1000%", PseudoMode::grow, 1000},
      {"grow=0%", std::nullopt, 0},       {"grow=1001%", std::nullopt, 0}, {"grow=%", std::nullopt, 0},
      {"grow=-5%", std::nullopt, 0},      {"grow=99999999999%", std::nullopt, 0},
      {"grow=3x%", std::nullopt, 0},      {"grow", std::nullopt, 0},        {"ID", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<PseudoOptions> parsed = parse_pseudo_mode(c.text);
    ASSERT_EQ(parsed.has_value(), c.mode.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->mode, *c.mode);
    if (parsed->mode == PseudoMode::grow) {
      EXPECT_EQ(parsed->grow_percent, c.percent);
    }
  }
}

// Each string's mark at every length that changes its form: the longest
// form that fits, padded with full-width spaces and, for an odd byte, an
// ASCII space; cut on a character boundary when none fits.
TEST(Pseudo, IdMarksEachStringWithItsRecordNumber) {
  struct Case {
    std::uint32_t record;
    std::string text;      // the container's string (its length is what counts)
    std::string expected;  // the pseudo string
  } cases[] = {
      {0, "abcdefgh", sign + wide("000")},
      {1, "abcdefghi", sign + wide("001") + " "},
      {2, "abcdefghijkl", sign + wide("002") + space + space},
      {3, "abcde", sign + wide("3") + " "},
      {12, "abcdefg", sign + wide("12") + " "},
      {13, "abcd", wide("13")},
      {123, "abcde", wide("12") + " "},
      {124, "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9", sign + wide("124") + space + space},
      {300, "ab", wide("3")},
      {301, "x", " "},
      {4321, "abcdefghij", sign + wide("4321")},
  };
  std::vector<std::pair<std::uint32_t, std::string>> strings;
  for (const Case& c : cases) strings.emplace_back(c.record, c.text);
  const Bytes container = numbered(strings);
  const PseudoBuild build = pseudo_build(container, mode("id"));
  ASSERT_TRUE(build.ok) << build.error;
  EXPECT_TRUE(build.skipped.empty());
  EXPECT_EQ(build.bytes.size(), container.size());
  const auto after = raw_by_record(build.bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_EQ(after.count(c.record), 1u);
    EXPECT_EQ(after.at(c.record), c.expected);
    EXPECT_EQ(after.at(c.record).size(), c.text.size());
  }
}

TEST(Pseudo, FillTakesEachStringsWholeBudget) {
  // (One byte at offset 0 is never listed: the first string is longer.)
  const Bytes container = numbered({{0, "abcde"}, {1, "a"}, {2, std::string(23, 'x')}, {3, "\x82\xA0\x82\xA2"}});
  const PseudoBuild build = pseudo_build(container, mode("fill"));
  ASSERT_TRUE(build.ok) << build.error;
  const auto after = raw_by_record(build.bytes);
  EXPECT_EQ(after.at(0), wide("12") + "3");
  EXPECT_EQ(after.at(1), "1");
  EXPECT_EQ(after.at(2), wide("1234567890") + wide("1") + "2");
  EXPECT_EQ(after.at(3), wide("12"));
}

// With keep_codes the runs of the notation stay at their bytes and the text
// between is replaced piece by piece. A run that ends in a lone lead byte
// is followed by an ASCII space, which no lead byte pairs with: a
// full-width character there would make one character of the two.
TEST(Pseudo, KeepCodesLeavesEveryRunWhereItWas) {
  struct Case {
    const char* mode;
    std::string text, expected;
  } cases[] = {
      {"id", std::string("Hello\x01\x02World!!\x00", 15), sign + wide("0") + " " + "\x01\x02" + space + space + space + " " + std::string(1, '\0')},
      {"id", "ab\x01" "abcdefgh", space + "\x01" + sign + wide("001")},
      {"id", "Hi\n\x1B" "C3 there", space + " " + "\x1B" + sign + wide("002")},
      {"fill", "ab\x01" "cde\x7F" "f", wide("1") + "\x01" + wide("2") + "3" + "\x7F" + "4"},
      {"fill", "\x81 12", "\x81 " + wide("1")},
      {"id", "\x01\x02\x03", "\x01\x02\x03"},
  };
  std::vector<std::pair<std::uint32_t, std::string>> strings;
  for (std::uint32_t k = 0; k < std::size(cases); ++k) strings.emplace_back(k, cases[k].text);
  const Bytes container = numbered(strings);
  for (const char* m : {"id", "fill"}) {
    const PseudoBuild build = pseudo_build(container, mode(m, true));
    ASSERT_TRUE(build.ok) << build.error;
    EXPECT_TRUE(build.skipped.empty()) << build.skipped.front().message;
    const auto after = raw_by_record(build.bytes);
    for (std::uint32_t k = 0; k < std::size(cases); ++k) {
      if (std::string_view(cases[k].mode) != m) continue;
      SCOPED_TRACE(std::string(m) + " " + std::to_string(k));
      EXPECT_EQ(to_notation({reinterpret_cast<const std::uint8_t*>(after.at(k).data()), after.at(k).size()}),
                to_notation({reinterpret_cast<const std::uint8_t*>(cases[k].expected.data()), cases[k].expected.size()}));
    }
  }
  // Without keep_codes the codes go with the rest.
  const PseudoBuild plain = pseudo_build(container, mode("fill"));
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(raw_by_record(plain.bytes).at(0), wide("1234567") + "8");
}

TEST(Pseudo, GrowAppendsEachStringLongerBeforeItsClosingCodes) {
  const Bytes container = numbered({{0, "Hello"}, {1, std::string("Start\0", 6)}, {2, "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8"}});
  const PseudoBuild build = pseudo_build(container, mode("grow=30%"));
  ASSERT_TRUE(build.ok) << build.error;
  EXPECT_TRUE(build.skipped.empty());
  const auto after = raw_by_record(build.bytes);
  // 5 bytes + 30 % = 6.5, rounded up; 6 + 1.8 -> 8; 10 + 3.
  EXPECT_EQ(after.at(0), "Hello" + wide("1"));
  EXPECT_EQ(after.at(1), "Start" + wide("1") + std::string(1, '\0'));
  EXPECT_EQ(after.at(2), "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8" + wide("1") + "2");
  ASSERT_EQ(build.changes.size(), 3u);
  for (const Change& c : build.changes) EXPECT_TRUE(c.moved);
  // Each moved string ends with a NUL that its length does not count.
  EXPECT_EQ(build.grown_by, (7u + 1u) + (8u + 1u) + (13u + 1u));
  EXPECT_EQ(build.bytes.size(), container.size() + build.grown_by);
}

// What apply refuses keeps its bytes and is named; the rest is written.
TEST(Pseudo, RecordsApplyRefusesKeepTheirBytesAndAreNamed) {
  build::Container c;
  c.add_group({"Alone"});
  const std::uint32_t shared = c.add_string("Good evening");
  c.add_group(1, build::RawRecord{0, 12, shared});
  c.add_group(1, build::RawRecord{0, 7, shared + 5});  // "evening", inside record 1
  const Bytes container = build::serialize(c);
  for (const char* m : {"id", "fill"}) {
    SCOPED_TRACE(m);
    const PseudoBuild build = pseudo_build(container, mode(m));
    ASSERT_TRUE(build.ok) << build.error;
    ASSERT_EQ(build.skipped.size(), 2u);
    EXPECT_EQ(build.skipped[0].record, 1u);
    EXPECT_EQ(build.skipped[1].record, 2u);
    EXPECT_EQ(build.skipped[0].message,
              "record:1 at 0x00000005: its bytes are shared with record:2, whose text would change too; "
              "the mode grow moves it");
    const auto after = raw_by_record(build.bytes);
    EXPECT_NE(after.at(0), "Alone");
    EXPECT_EQ(after.at(1), "Good evening");
    EXPECT_EQ(after.at(2), "evening");
  }
  // Grow moves the shared strings, as apply does.
  const PseudoBuild grown = pseudo_build(container, mode("grow=50%"));
  ASSERT_TRUE(grown.ok) << grown.error;
  EXPECT_TRUE(grown.skipped.empty());
  EXPECT_EQ(grown.changes.size(), 3u);

  // A damaged container's tail cannot take appended strings: every record
  // is named, the bytes are the container's, and the damage is there.
  Bytes cut = container;
  cut.resize(cut.size() - 3);
  const PseudoBuild damaged = pseudo_build(cut, mode("grow=50%"));
  ASSERT_TRUE(damaged.ok) << damaged.error;
  EXPECT_TRUE(damaged.damage.any());
  EXPECT_EQ(damaged.bytes, cut);
  EXPECT_FALSE(damaged.skipped.empty());
  for (const Refusal& r : damaged.skipped) EXPECT_NE(r.message.find("damaged container"), std::string::npos) << r.message;
}

TEST(Pseudo, RefusesAPercentOutOfRange) {
  PseudoOptions options = mode("grow=10%");
  options.grow_percent = 0;
  const Bytes container = numbered({{0, "Hello"}});
  const PseudoBuild zero = pseudo_build(container, options);
  EXPECT_FALSE(zero.ok);
  EXPECT_FALSE(zero.error.empty());
  EXPECT_TRUE(pseudo_translations(container, options).empty());
}

// ---- the proof over many containers ----

std::vector<std::pair<std::string, Bytes>> proof_containers() {
  std::vector<std::pair<std::string, Bytes>> out;
  const fs::path source = STRDUMP_SOURCE_DIR;
  const auto add_file = [&](const fs::path& path) {
    const std::string data = strdump::testing::read_file(path);
    out.emplace_back(path.filename().string(), Bytes(data.begin(), data.end()));
  };
  add_file(source / "examples/sample.bin");
  for (const auto& entry : fs::directory_iterator(source / "fuzz/corpus/listing")) add_file(entry.path());
  for (const auto& entry : fs::directory_iterator(source / "fuzz/corpus/apply")) add_file(entry.path());
  build::Container generated;
  generated.add_group({"Hello", "\x83n\x83\x8D\x81[", "tab\there", "x"});
  generated.add_group({"\x82\xA0\x82\xA2\x82\xA4", "line\nfeed", "a\x00" "b"});
  generated.add_group({"%d items", "EE:\xEE\xEF", "\x80\xFD"});
  generated.add_group({"\x81 odd\x01\x81", "\x1B" "C3red\x1B" "C0!", "ab"});
  generated.add_group({"\x01\x02\x03\x04"});
  out.emplace_back("generated", build::serialize(generated));
  return out;
}

// The notation runs of a string with the byte place of each.
std::vector<std::pair<std::size_t, std::string>> runs_at(std::string_view raw) {
  const std::string text = to_notation({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
  std::vector<std::pair<std::size_t, std::string>> out;
  std::size_t at = 0, byte = 0;
  const std::string open = "\xE2\x9F\xA6", close = "\xE2\x9F\xA7";
  while (at < text.size()) {
    if (text.compare(at, open.size(), open) == 0) {
      const std::size_t end = text.find(close, at);
      const std::string hex = text.substr(at + open.size(), end - at - open.size());
      out.emplace_back(byte, hex);
      byte += hex.size() / 2;
      at = end + close.size();
      continue;
    }
    std::size_t end = text.find(open, at);
    if (end == std::string::npos) end = text.size();
    byte += encode_cp932(std::string_view(text).substr(at, end - at)).bytes.size();
    at = end;
  }
  return out;
}

TEST(Pseudo, ChangesOnlyWhatApplyLetsATranslationChange) {
  std::size_t written = 0, skipped = 0;
  for (const auto& proof : proof_containers()) {
    // Named, not bound: a lambda below takes the container, and clang 14
    // captures no structured binding.
    const auto& name = proof.first;
    const auto& container = proof.second;
    const ContainerView view{container};
    const auto header = view.header();
    const ContainerRecords before = read_container(container);
    std::map<std::uint32_t, const Record*> listed;
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> spans;  // record -> its string's [begin, end)
    (void)walk_records(container, [&](const RecordView& r) {
      const auto begin = static_cast<std::size_t>(r.bytes.data() - container.data());
      spans.emplace(r.record, std::pair{begin, begin + r.bytes.size()});
      return true;
    });
    for (const Record& r : before.records) listed.emplace(r.record, &r);
    for (const char* m : {"id", "fill", "grow=25%", "grow=300%"}) {
      for (const bool keep : {false, true}) {
        SCOPED_TRACE(name + " " + m + (keep ? " keep_codes" : ""));
        const PseudoOptions options = mode(m, keep);
        const bool grow = options.mode == PseudoMode::grow;
        const PseudoBuild build = pseudo_build(container, options);
        ASSERT_TRUE(build.ok) << build.error;
        ASSERT_GE(build.bytes.size(), container.size());
        EXPECT_EQ(build.bytes.size() - container.size(), build.grown_by);
        if (!grow) {
          EXPECT_EQ(build.grown_by, 0u);
        }
        written += build.changes.size();
        skipped += build.skipped.size();
        // Every listed record is written, named as skipped, or (keep_codes:
        // a string of codes alone) left as it is.
        std::map<std::uint32_t, const Change*> changed;
        for (const Change& c : build.changes) changed.emplace(c.record, &c);
        for (const Refusal& r : build.skipped) EXPECT_EQ(changed.count(r.record), 0u) << r.message;
        for (const auto& [key, r] : listed) {
          const std::uint32_t record = key;
          const bool named = std::any_of(build.skipped.begin(), build.skipped.end(),
                                         [&](const Refusal& s) { return s.record == record; });
          if (changed.count(record) == 0 && !named) {
            EXPECT_TRUE(keep && !grow) << record_key(record);
            std::size_t in_runs = 0;
            for (const auto& run : runs_at(r->raw)) in_runs += run.second.size() / 2;
            EXPECT_EQ(in_runs, r->raw.size()) << record_key(record) << " has text and was not written";
          }
        }
        // Which bytes may differ: in id and fill the strings written; in
        // grow the offset and length fields of those moved, and the tail.
        std::vector<bool> may(container.size(), false);
        for (const Change& c : build.changes) {
          if (grow) {
            EXPECT_TRUE(c.moved);
            EXPECT_GT(c.new_length, c.old_length);
            const std::uint32_t fields = view.record_position(*header, c.record);
            for (std::size_t k = fields + 4; k < fields + 12 && k < may.size(); ++k) may[k] = true;
          } else {
            EXPECT_FALSE(c.moved);
            EXPECT_EQ(c.new_length, c.old_length);
            for (std::size_t k = spans.at(c.record).first; k < spans.at(c.record).second; ++k) may[k] = true;
          }
        }
        for (std::size_t k = 0; k < container.size(); ++k) {
          if (build.bytes[k] != container[k]) {
            EXPECT_TRUE(may[k]) << "byte " << k;
          }
        }
        // The result lists the same records, each changed one as the mode
        // makes it; with keep_codes every run at its byte place.
        const ContainerRecords after = read_container(build.bytes);
        ASSERT_EQ(after.records.size(), before.records.size());
        for (std::size_t k = 0; k < after.records.size(); ++k) {
          const Record& old = before.records[k];
          const Record& now = after.records[k];
          ASSERT_EQ(now.record, old.record);
          const auto c = changed.find(now.record);
          if (c == changed.end()) {
            EXPECT_EQ(now.raw, old.raw);
            continue;
          }
          if (grow) {
            const std::size_t n = old.raw.size();
            EXPECT_EQ(now.raw.size(), n + (n * options.grow_percent + 99) / 100);
            // Its text and codes stay, the fill inserted among them.
            const auto old_runs = runs_at(old.raw), new_runs = runs_at(now.raw);
            ASSERT_EQ(old_runs.size(), new_runs.size());
            for (std::size_t j = 0; j < old_runs.size(); ++j) EXPECT_EQ(old_runs[j].second, new_runs[j].second);
          } else if (keep) {
            EXPECT_EQ(runs_at(now.raw), runs_at(old.raw)) << record_key(now.record);
          } else {
            EXPECT_TRUE(runs_at(now.raw).empty()) << record_key(now.record);
          }
        }
      }
    }
  }
  // The proof is worth something only if it wrote records, and skipped some.
  EXPECT_GT(written, 100u);
  EXPECT_GT(skipped, 0u);
}

}  // namespace
}  // namespace strdump
