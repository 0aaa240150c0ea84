// strkit pseudo end to end: the bytes a test build changes, compared with
// its input as `cmp -l` compares them, what strdump lists of it, and a
// folder built into a folder. Also run under Wine against strkit.exe.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "strdump/records.h"
#include "strkit_support.h"
#include "test_support.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;

// The positions where two files differ, as `cmp -l` lists them, over the
// shorter one's length.
std::vector<std::size_t> differing(const std::string& a, const std::string& b) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    if (a[k] != b[k]) out.push_back(k);
  }
  return out;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Listed {
  std::size_t begin, end;  // the string's bytes in the file
  std::size_t fields;      // where its record's fields start
};

// Each listed record of `container`: where its string and its fields lie.
std::map<std::uint32_t, Listed> listed_in(const std::string& container) {
  const std::span<const std::uint8_t> bytes = bytes_of(container);
  const detail::ContainerView view{bytes};
  const auto header = view.header();
  std::map<std::uint32_t, Listed> out;
  (void)walk_records(bytes, [&](const RecordView& r) {
    const auto begin = static_cast<std::size_t>(r.bytes.data() - bytes.data());
    out.emplace(r.record, Listed{begin, begin + r.bytes.size(), view.record_position(*header, r.record)});
    return true;
  });
  return out;
}

// Control codes, a C format text, odd and even lengths, a lone lead byte
// before text, and two records that share bytes.
std::string mixed_container() {
  build::Container c;
  // One group each: the walk lists a group's first record alone.
  for (const std::string& s : {std::string("Hello"), std::string("tab\there"), std::string("\x82\xA0\x82\xA2\x82\xA4"),
                               std::string("%d items"), std::string("line\nfeed"), std::string("\x1B" "C3red\x1B" "C0!"),
                               std::string("Bye\0", 4), std::string("\x81 lone lead"), std::string("\x01\x02\x03")}) {
    c.add_group({s});
  }
  for (int k = 0; k < 9; ++k) c.add_group({"x" + std::to_string(k) + "yz"});
  const std::uint32_t shared = c.add_string("Good evening");
  c.add_group(1, build::RawRecord{0, 12, shared});
  c.add_group(1, build::RawRecord{0, 7, shared + 5});
  const std::vector<std::uint8_t> bytes = build::serialize(c);
  return std::string(bytes.begin(), bytes.end());
}

struct Input {
  std::string name, bytes;
};

std::vector<Input> inputs() {
  return {{"sample.bin", read_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin")}, {"mixed.bin", mixed_container()}};
}

TEST(StrkitPseudo, IdAndFillChangeOnlyBytesOfListedStrings) {
  TempDir dir;
  for (const Input& in : inputs()) {
    write_file(dir / in.name, in.bytes);
    const std::map<std::uint32_t, Listed> listed = listed_in(in.bytes);
    for (const std::string mode : {"id", "fill"}) {
      for (const bool keep : {false, true}) {
        SCOPED_TRACE(in.name + " " + mode + (keep ? " --keep-codes" : ""));
        std::vector<std::string> args{"pseudo", in.name, "-o", "out.bin", "--mode", mode};
        if (keep) args.push_back("--keep-codes");
        const RunResult r = strkit(args, dir.path());
        const bool shares = in.name == "mixed.bin";
        // The two records that share bytes keep them, each named, and the
        // run says so by its status; the build is written all the same.
        EXPECT_EQ(r.status, shares ? 1 : 0) << r.err;
        if (shares) {
          EXPECT_NE(r.err.find("strkit: mixed.bin: record:18 at "), std::string::npos) << r.err;
          EXPECT_NE(r.err.find("its bytes are shared with record:19"), std::string::npos) << r.err;
          EXPECT_NE(r.out.find("2 records kept their bytes"), std::string::npos) << r.out;
        } else {
          EXPECT_EQ(r.err, "");
        }
        const std::string out = read_file(dir / "out.bin");
        ASSERT_EQ(out.size(), in.bytes.size());
        const std::vector<std::size_t> changed = differing(in.bytes, out);
        EXPECT_GT(changed.size(), listed.size());
        for (const std::size_t k : changed) {
          const bool in_span = std::any_of(listed.begin(), listed.end(), [&](const auto& l) {
            return k >= l.second.begin && k < l.second.end;
          });
          EXPECT_TRUE(in_span) << "byte " << k;
        }
        // The shared strings are the input's.
        if (shares) {
          for (const std::uint32_t record : {18u, 19u}) {
            const Listed& l = listed.at(record);
            EXPECT_EQ(out.substr(l.begin, l.end - l.begin), in.bytes.substr(l.begin, l.end - l.begin));
          }
        }
        EXPECT_EQ(read_file(dir / in.name), in.bytes);
      }
    }
  }
}

TEST(StrkitPseudo, GrowChangesOnlyOffsetAndLengthFieldsAndTheTail) {
  TempDir dir;
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.name);
    write_file(dir / in.name, in.bytes);
    const RunResult r = strkit({"pseudo", in.name, "-o", "out.bin", "--mode", "grow=40%"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::map<std::uint32_t, Listed> listed = listed_in(in.bytes);
    EXPECT_NE(r.out.find(std::to_string(listed.size()) + " records written (0 in place, " +
                         std::to_string(listed.size()) + " moved); the file grew by "),
              std::string::npos) << r.out;
    const std::string out = read_file(dir / "out.bin");
    ASSERT_GT(out.size(), in.bytes.size());
    for (const std::size_t k : differing(in.bytes, out)) {
      const bool field = std::any_of(listed.begin(), listed.end(), [&](const auto& l) {
        return k >= l.second.fields + 4 && k < l.second.fields + 12;
      });
      EXPECT_TRUE(field) << "byte " << k;
    }
    // Each string now lies in the tail, 40 % longer (rounded up), with its
    // text kept.
    const std::map<std::uint32_t, Listed> now = listed_in(out);
    ASSERT_EQ(now.size(), listed.size());
    for (const auto& [record, l] : listed) {
      const Listed& m = now.at(record);
      const std::size_t n = l.end - l.begin;
      EXPECT_GE(m.begin, in.bytes.size());
      EXPECT_EQ(m.end - m.begin, n + (n * 40 + 99) / 100);
    }
  }
}

// What strdump lists of a small build: each string's mark, fill or growth.
TEST(StrkitPseudo, TheBuildListsTheMarks) {
  TempDir dir;
  build::Container c;
  c.add_group({"Hello!!!"});      // 8 bytes: the whole mark
  c.add_group({"Hi\x01there"});   // 8 bytes, a control code at byte 2
  c.add_group({"abcde"});         // 5 bytes: a shorter mark and an ASCII space
  write_file(dir / "small.bin", build::serialize(c));
  struct Case {
    std::vector<std::string> options;
    std::u16string listing;
  } cases[] = {
      {{"--mode", "id"},
       u"0x00000000,   8, ＃０００\r\n0x00000008,   8, ＃００１\r\n0x00000010,   5, ＃２ \r\n"},
      {{"--mode", "id", "--keep-codes"},
       u"0x00000000,   8, ＃０００\r\n0x00000008,   8, 　\u0001＃１ \r\n0x00000010,   5, ＃２ \r\n"},
      {{"--mode", "fill"},
       u"0x00000000,   8, １２３４\r\n0x00000008,   8, １２３４\r\n0x00000010,   5, １２3\r\n"},
      {{"--mode", "grow=50%"},
       u"0x00000015,  12, Hello!!!１２\r\n0x00000022,  12, Hi\u0001there１２\r\n0x0000002F,   8, abcde１2\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.options[1] + (k.options.size() > 2 ? " " + k.options[2] : ""));
    std::vector<std::string> args{"pseudo", "small.bin", "-o", "built.bin"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    const RunResult r = strkit(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult listing = run_tool({(dir / "built.bin").string()});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(read_file(dir / "built.bin.txt"), listing_bytes(k.listing));
  }
}

TEST(StrkitPseudo, AFolderIsBuiltIntoAFolderAtTheSamePaths) {
  TempDir dir;
  const std::string sample = read_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin");
  fs::create_directories(dir / "game/sub/deeper");
  write_file(dir / "game/a.bin", sample);
  write_file(dir / "game/sub/deeper/b.bin", mixed_container());
  write_file(dir / "game/notes.txt", "not a container");
  const RunResult r = strkit({"pseudo", "game", "--name", "*.bin", "-o", "built", "--mode", "fill"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;  // b.bin's shared records keep their bytes
  EXPECT_NE(r.err.find("2 containers: 2 built, 0 damaged, 0 unreadable"), std::string::npos) << r.err;
  ASSERT_TRUE(fs::exists(dir / "built/a.bin"));
  ASSERT_TRUE(fs::exists(dir / "built/sub/deeper/b.bin"));
  EXPECT_FALSE(fs::exists(dir / "built/notes.txt"));
  EXPECT_EQ(read_file(dir / "built/a.bin").size(), sample.size());
  EXPECT_NE(read_file(dir / "built/a.bin"), sample);
  EXPECT_EQ(read_file(dir / "game/a.bin"), sample);

  // A folder of outputs inside the folder searched is no input of the next run.
  const RunResult again = strkit({"pseudo", "game", "--name", "*.bin", "-o", "game/built", "--mode", "id"}, dir.path());
  EXPECT_EQ(again.status, 1) << again.err;
  const RunResult third = strkit({"pseudo", "game", "--name", "*.bin", "-o", "game/built", "--mode", "id"}, dir.path());
  EXPECT_EQ(third.status, 1) << third.err;
  EXPECT_NE(third.err.find("2 containers: 2 built"), std::string::npos) << third.err;
  EXPECT_FALSE(fs::exists(dir / "game/built/built"));
  // Into the folder itself, every output would be its input: nothing written.
  const RunResult over = strkit({"pseudo", "game", "--name", "*.bin", "-o", "game", "--mode", "id"}, dir.path());
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("strkit: pseudo: nothing written: "), std::string::npos) << over.err;
  EXPECT_EQ(read_file(dir / "game/a.bin"), sample);
}

TEST(StrkitPseudo, UsageAndRefusals) {
  TempDir dir;
  write_file(dir / "s.bin", read_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // what standard error starts with
  } cases[] = {
      {{"pseudo", "s.bin", "-o", "o.bin", "--mode", "grow=0%"}, 2, "strkit: --mode: 'grow=0%' is none of id, fill and grow=P%"},
      {{"pseudo", "s.bin", "-o", "o.bin", "--mode", "loud"}, 2, "strkit: --mode: 'loud' is none of"},
      {{"pseudo", "s.bin", "-o", "o.bin"}, 2, "strkit: --mode is required"},
      {{"pseudo", "s.bin", "--mode", "id"}, 2, "strkit: --output is required"},
      {{"pseudo", "s.bin", "-o", "s.bin", "--mode", "id"}, 1, "strkit: s.bin: it is the input s.bin; never written over"},
      {{"pseudo", "missing.bin", "-o", "o.bin", "--mode", "id"}, 1, "strkit: missing.bin: cannot open: "},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = strkit(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_FALSE(fs::exists(dir / "o.bin"));
  }
  // Given a folder as -o, a container goes into it by its name.
  fs::create_directories(dir / "into");
  const RunResult r = strkit({"pseudo", "s.bin", "-o", "into", "--mode", "id"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "into/s.bin"));
}

}  // namespace
}  // namespace strdump::testing
