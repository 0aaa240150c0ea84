// strkit apply, diff and update end to end: translation files filled in as
// a translator would, written back, and what the result lists.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "strkit_support.h"
#include "test_support.h"
#include "po/po.h"
#include "strdump/text.h"
#include "translations.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;

// A scratch directory that lives as long as the test body that declares it. The path is built from
// the test's own name, so a test holds one Workdir at a time: a second one would get the same path
// and its constructor would empty the first.
struct Workdir {
  fs::path path;
  Workdir() {
    // current_test_info() is null while no test is running, so a Workdir can be made only inside a
    // test body, not as a global or static object.
    path = fs::temp_directory_path() / ("strkit_translate_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached the destructor. Its files go first, since a leftover
    // out.bin would upset the checks that a refused command writes nothing.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  // Runs on an early return as well, so a failed ASSERT_ still leaves no directory behind.
  ~Workdir() { fs::remove_all(path); }
};

// Replaces the first occurrence only; later ones stay as they are, which the update test relies on
// to translate one of two equal entries. A `from` that is not there fails the test but returns the
// text unchanged, because ASSERT_ cannot be used in a function that returns a value.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The listing lines strdump writes for `container` (UTF-16LE, CR LF).
std::vector<std::string> listing_lines(const fs::path& container) {
  // strdump puts its listing beside the container, under the container's name with .txt added, so
  // a second call for the same path reads a newly written listing.
  const RunResult r = run_tool({container.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string listing = read_file(container.string() + ".txt");
  std::vector<std::string> lines;
  std::size_t start = 2;  // after the byte-order mark
  // Steps by one UTF-16 code unit, so a match cannot begin in the middle of a character. k + 3 <
  // size keeps the four bytes of a CR LF pair inside the listing.
  for (std::size_t k = start; k + 3 < listing.size(); k += 2) {
    // The length is passed because the pair holds NUL bytes: built from the literal alone, the
    // string would stop after the CR.
    if (listing.compare(k, 4, std::string("\r\0\n\0", 4)) == 0) {
      lines.push_back(listing.substr(start, k - start));
      start = k + 4;
      // Together with the loop's own step this passes the four bytes of the pair. For FF FE 41 00
      // 0D 00 0A 00 the match is at k = 4, the line is bytes 2 and 3, and the next line starts at
      // 8.
      k += 2;
    }
  }
  // A line counts only once its CR LF has been seen; text after the last pair is not returned.
  return lines;
}

// Gives the little-endian UTF-16 form by adding a zero high byte to each character, which is right
// for ASCII only: "Hi" becomes 48 00 69 00.
std::string utf16(std::string_view ascii) {
  std::string out;
  for (const char c : ascii) out += c, out += '\0';
  return out;
}

// Positions (from 0) where two files differ, and the longer one's tail.
std::vector<std::size_t> differing(const std::string& a, const std::string& b) {
  std::vector<std::size_t> out;
  // Stops at the end of the shorter file. Bytes appended to one of them give no position here, so
  // the callers compare the sizes and the tail themselves.
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    if (a[k] != b[k]) out.push_back(k);
  }
  return out;
}

// The sample's record 3 ("hajimeru", 8 bytes at 0x19) translated in each
// format; "Start" fits, "Continue the game" does not.
std::string translated(const fs::path& dir, const std::string& format, const std::string& text) {
  // Exports anew on each call, and --force lets it write over the files an earlier call left in
  // ex. `text` goes into the file as it is, so it must hold nothing that the format would need
  // escaped.
  const RunResult r = strkit({"export", "--force", "--format", format, "s.bin", "-o", "ex"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string file = read_file(dir / "ex" / ("s.bin." + format));
  if (format == "po") {
    // The msgctxt line is part of the search, which ties the edit to record 3 even if another
    // record held the same text.
    file = replace_once(file, "msgctxt \"record:3\"\nmsgid \"\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x82\x8B\"\nmsgstr \"\"",
                        "msgctxt \"record:3\"\nmsgid \"\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x82\x8B\"\nmsgstr \"" + text + "\"");
  } else if (format == "jsonl") {
    // The anchor is the raw field, the string's code page 932 bytes in hex, with the empty
    // translation that follows it.
    file = replace_once(file, "82CD82B682DF82E9\",\"translation\":\"\"", "82CD82B682DF82E9\",\"translation\":\"" + text + "\"");
  } else {
    // The two commas at the end of the row enclose the empty translation, and the last column,
    // shared_with, is empty too. The new text goes between them, in quotes.
    file = replace_once(file, "82CD82B682DF82E9,,\r\n", "82CD82B682DF82E9,\"" + text + "\",\r\n");
  }
  const std::string name = "t." + format;
  write_file(dir / name, file);
  // A name relative to `dir`, because the callers run strkit with that directory as its working
  // directory.
  return name;
}

// Where record 3's fields start: after the header, the group table and three records.
std::size_t record3_fields(const std::string& container) {
  // Reads the group table's size, four bytes at 12 in the header, low byte first. The cast to
  // unsigned char comes before the shift: a byte of 0x80 or more in a signed char would otherwise
  // be widened with its sign and set the higher bits.
  std::size_t group_table = 0;
  for (std::size_t k = 0; k < 4; ++k) group_table |= std::size_t{static_cast<unsigned char>(container[12 + k])} << (8 * k);
  // The header takes 32 bytes and a record 12. With a group table of 24 bytes, for example, record
  // 3 begins at 32 + 24 + 36 = 92, its length is at 96 and its offset at 100.
  return 32 + group_table + 3 * 12;
}

// Runs three formats, each with a text that fits and one that does not, and accounts for every
// changed byte. The byte comparison shows that nothing else in the container was touched; the
// listings before and after show that strdump reads the result as one changed string.
TEST(StrkitApply, EachFormatWritesOneRecordAndNothingElse) {
  Workdir w;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", w.path / "s.bin");
  const std::string original = read_file(w.path / "s.bin");
  const std::vector<std::string> before = listing_lines(w.path / "s.bin");
  for (const std::string format : {"po", "jsonl", "csv"}) {
    for (const bool grow : {false, true}) {
      SCOPED_TRACE(format + (grow ? " grow" : " fit"));
      // Record 3 has 8 bytes: "Start" needs 5 and stays in place, "Continue the game" needs 17 and
      // can only go in with --grow.
      const std::string text = grow ? "Continue the game" : "Start";
      const std::string name = translated(w.path, format, text);
      std::vector<std::string> args = {"apply", "s.bin", name, "-o", "out.bin"};
      if (grow) args.push_back("--grow");
      const RunResult r = strkit(args, w.path);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string result = read_file(w.path / "out.bin");
      const std::vector<std::size_t> changed = differing(original, result);
      // Without a single change the loop over the changed bytes would have nothing to check and
      // would pass.
      ASSERT_FALSE(changed.empty());
      if (grow) {
        EXPECT_NE(r.out.find("record:3: 8 -> 17 bytes, moved from 0x00000019 to "), std::string::npos) << r.out;
        // The string and the NUL that ends it, as the pool's strings end.
        EXPECT_NE(r.out.find("the file grew by 18 bytes"), std::string::npos) << r.out;
        // 17 bytes of text and one NUL make the 18. The tail is compared separately because
        // differing() stops at the original's length.
        EXPECT_EQ(result.size(), original.size() + 18);
        EXPECT_EQ(result.substr(original.size()), text + '\0');
      } else {
        EXPECT_EQ(r.out, "record:3: 8 -> 5 bytes, in place at 0x00000019\n1 record changed (1 in place, 0 moved)\n");
        EXPECT_EQ(result.size(), original.size());
      }
      const std::size_t fields = record3_fields(original);
      for (const std::size_t k : changed) {
        // Within the record the length is at bytes 4 to 7 and the offset at 8 to 11. The first
        // four bytes belong to neither, so a change there fails the test.
        const bool length_field = k >= fields + 4 && k < fields + 8;
        // The offset may change only when the string moves; in place it must stay 0x19.
        const bool offset_field = grow && k >= fields + 8 && k < fields + 12;
        const std::size_t span = original.find("\x82\xCD\x82\xB6\x82\xDF\x82\xE9");
        // Only the text that fits may touch the old string. When the string moves its old 8 bytes
        // must stay as they were.
        const bool in_span = !grow && k >= span && k < span + 8;
        EXPECT_TRUE(length_field || offset_field || in_span) << "byte " << k;
      }
      const std::vector<std::string> after = listing_lines(w.path / "out.bin");
      // An ASSERT, because the loop below reads both lists with the same index.
      ASSERT_EQ(after.size(), before.size());
      std::size_t differ = 0;
      for (std::size_t k = 0; k < after.size(); ++k) {
        if (after[k] == before[k]) continue;
        ++differ;
        // The line that differs must carry the new text, and the listing is UTF-16LE, so the text
        // is converted before the search.
        EXPECT_NE(after[k].find(utf16(text)), std::string::npos);
      }
      EXPECT_EQ(differ, 1u);
    }
  }
}

// Applies two files that ask for no change: the export as it comes, with its translations empty,
// and a copy in which each single-line source is its own translation. An empty msgstr means
// untranslated, so neither may alter a byte, and text in the byte notation has to turn back into
// the bytes it came from.
TEST(StrkitApply, IdentityIsByteForByte) {
  Workdir w;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", w.path / "s.bin");
  ASSERT_EQ(strkit({"export", "s.bin", "-o", "ex"}, w.path).status, 0);
  const std::string po = read_file(w.path / "ex/s.bin.po");
  // Every msgstr its msgid: text and byte notation alike.
  std::string same;
  std::string last_msgid;
  std::size_t start = 0;
  // Goes line by line and counts on the export ending in a line feed: without one, find would give
  // npos, and npos + 1 would put start back at 0.
  while (start < po.size()) {
    std::size_t end = po.find('\n', start);
    std::string line = po.substr(start, end - start);
    // Keeps the msgid with its quotes, ready to be put after msgstr unchanged, so its escapes need
    // no decoding.
    if (line.rfind("msgid ", 0) == 0) last_msgid = line.substr(6);
    // An empty msgid is either the header's or the first line of a source written over several
    // lines. Both are passed over: the header's msgstr must stay, and a longer source is left
    // untranslated.
    if (line == "msgstr \"\"" && last_msgid != "\"\"") line = "msgstr " + last_msgid;
    same += line + "\n";
    start = end + 1;
  }
  ASSERT_NE(same.find("\xE2\x9F\xA6"), std::string::npos) << "the sample holds raw bytes in the notation";
  write_file(w.path / "same.po", same);
  for (const char* name : {"ex/s.bin.po", "same.po"}) {
    SCOPED_TRACE(name);
    const RunResult r = strkit({"apply", "s.bin", name, "-o", "out.bin"}, w.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(w.path / "out.bin"), read_file(w.path / "s.bin"));
    EXPECT_NE(r.out.find("0 records changed"), std::string::npos);
  }
}

// Checks each refusal by its exact messages, and that a refused or dry run neither creates the
// output nor alters the input. The container has two records that share bytes, so that a text of
// the right length can still be refused.
TEST(StrkitApply, RefusalsLeaveNoOutput) {
  Workdir w;
  build::Container c;
  c.add_group({"Hello"});
  // add_string returns where the text starts in the pool: 5, right after "Hello".
  const std::uint32_t at = c.add_string("Good morning");
  // Record 1 is the "ing" at the end of "Good morning", 3 bytes at 5 + 9 = 14, the 0x0E of the
  // message below. Record 2 is the whole string, 12 bytes at 5.
  c.add_group(1, build::RawRecord{0, 3, at + 9});
  c.add_group(1, build::RawRecord{0, 12, at});
  write_file(w.path / "c.bin", build::serialize(c));
  write_file(w.path / "link.bin", std::string());
  fs::remove(w.path / "link.bin");
  // Another name for the input: the command has to see that writing to link.bin would write to
  // c.bin.
  fs::create_symlink("c.bin", w.path / "link.bin");
  // Puts the header that declares UTF-8 in front of the entries given.
  const auto po = [](std::string_view entries) {
    return "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + std::string(entries);
  };
  // Three refusals for three reasons. "Hello world" is too long for 5 bytes; "Good evening" has
  // the right 12 bytes but would change the "ing" that record 1 reads; the accented letter has no
  // code page 932 form. The entries are not in record order, while the messages are expected in
  // it.
  write_file(w.path / "long.po", po("msgctxt \"record:0\"\nmsgid \"Hello\"\nmsgstr \"Hello world\"\n\n"
                                    "msgctxt \"record:2\"\nmsgid \"Good morning\"\nmsgstr \"Good evening\"\n\n"
                                    "msgctxt \"record:1\"\nmsgid \"ing\"\nmsgstr \"caf\xC3\xA9\"\n"));
  write_file(w.path / "stale.po", po("msgctxt \"record:0\"\nmsgid \"Hallo\"\nmsgstr \"Hi\"\n"));
  write_file(w.path / "fuzzy.po", po("#, fuzzy\nmsgctxt \"record:0\"\nmsgid \"Hello\"\nmsgstr \"Hi\"\n"));
  // One command with all it should lead to. A fuzzy entry is skipped without an error, so the
  // plain fuzzy.po run succeeds and writes an unchanged copy; the run with --dry-run succeeds and
  // writes nothing.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the messages, exactly
    bool written;
  } cases[] = {
      {{"apply", "c.bin", "long.po", "-o", "out.bin"}, 1,
       "strkit: long.po: record:0 at 0x00000000: needs 11 bytes, has 5\n"
       "strkit: long.po: record:1 at 0x0000000E: column 4: U+00E9 has no code page 932 form\n"
       "strkit: long.po: record:2 at 0x00000005: its bytes are shared with record:1, whose text would change too; use --grow to move it\n"
       "strkit: out.bin: not written: 3 refusals\n",
       false},
      {{"apply", "c.bin", "stale.po", "-o", "out.bin", "--grow"}, 1,
       "strkit: stale.po: record:0: the source text is no longer the container's; run strkit update first\n"
       "strkit: out.bin: not written: 1 refusal\n",
       false},
      {{"apply", "c.bin", "fuzzy.po", "-o", "out.bin"}, 0, "", true},
      {{"apply", "c.bin", "fuzzy.po", "-o", "out.bin", "--dry-run", "--fuzzy"}, 0, "", false},
      {{"apply", "c.bin", "fuzzy.po", "-o", "link.bin"}, 1, "strkit: link.bin: refusing to write over the input itself\n", false},
      {{"apply", "c.bin", "fuzzy.po", "-o", "c.bin"}, 1, "strkit: c.bin: refusing to write over the input itself\n", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[2] + " " + k.args.back());
    // An earlier case may have written out.bin; it is removed so that the check for its existence
    // speaks of this case alone.
    fs::remove(w.path / "out.bin");
    const std::string container = read_file(w.path / "c.bin");
    const RunResult r = strkit(k.args, w.path);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(fs::exists(w.path / "out.bin"), k.written);
    // Matters most for the cases whose output is the input itself, by its name or through the
    // link.
    EXPECT_EQ(read_file(w.path / "c.bin"), container);
    if (k.written) {
      EXPECT_EQ(read_file(w.path / "out.bin"), container);  // the fuzzy entry was skipped
    }
  }
  // The same file with --fuzzy and without --dry-run: now the entry is applied, so the output must
  // differ from the input.
  const RunResult fuzzy = strkit({"apply", "c.bin", "fuzzy.po", "-o", "out.bin", "--fuzzy"}, w.path);
  EXPECT_EQ(fuzzy.status, 0) << fuzzy.err;
  EXPECT_EQ(read_file(w.path / "out.bin").substr(0, 2), read_file(w.path / "c.bin").substr(0, 2));
  EXPECT_NE(read_file(w.path / "out.bin"), read_file(w.path / "c.bin"));
  // Counts the names that contain out.bin but are not out.bin itself, as a temporary file beside
  // the output might be called. None may remain after the runs above, whether they were refused or
  // not.
  std::size_t temporaries = 0;
  for (const auto& entry : fs::directory_iterator(w.path)) temporaries += entry.path().filename().string().find("out.bin") != std::string::npos && entry.path().filename() != "out.bin";
  EXPECT_EQ(temporaries, 0u);
}

// --pad is a byte in decimal or 0x hex: never octal, never wrapped.
TEST(StrkitApply, PadIsADecimalOrHexByte) {
  // "Hi" in the place of "Hello" leaves three bytes to fill, and these show how --pad was read.
  // "010" must give 10, where an octal reading would give 8, and "256" must be refused, where
  // wrapping would give 0.
  Workdir w;
  build::Container c;
  c.add_group({"Hello"});
  write_file(w.path / "c.bin", build::serialize(c));
  write_file(w.path / "t.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                              "msgctxt \"record:0\"\nmsgid \"Hello\"\nmsgstr \"Hi\"\n");
  // An int rather than a byte, so that -1 can stand for a refusal beside the whole range from 0 to
  // 255.
  const struct {
    const char* pad;
    int filler;  // the byte after "Hi"; -1: refused
  } cases[] = {{"010", 10}, {"0", 0}, {"255", 255}, {"0x41", 0x41}, {"0XfF", 0xFF}, {"256", -1}, {"0x100", -1},
               {"-1", -1},  {"1e2", -1}, {"0b1", -1}, {"0x", -1},     {"", -1},       {" 7", -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.pad);
    fs::remove(w.path / "out.bin");
    const RunResult r = strkit({"apply", "c.bin", "t.po", "-o", "out.bin", "--pad", k.pad}, w.path);
    if (k.filler < 0) {
      // Status 2 is for a command line that cannot be used; the refusals of a translation in the
      // other tests end with 1.
      EXPECT_EQ(r.status, 2);
      // rfind with position 0 tests for a prefix: the message must start this way, and what
      // follows it is left open.
      EXPECT_EQ(r.err.rfind(std::string("strkit: --pad: '") + k.pad + "' is not a byte", 0), 0u) << r.err;
      EXPECT_FALSE(fs::exists(w.path / "out.bin"));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = read_file(w.path / "out.bin");
    // The container's only string lies at the end of the file, so its 5 bytes are the file's last:
    // the two of "Hi" and three fillers.
    EXPECT_EQ(out.substr(out.size() - 5), "Hi" + std::string(3, static_cast<char>(k.filler)));
  }
}

// Record 1, found by the walk past the one-record table, lies where the
// pool starts, inside record 0's string; record 2's string is its own
// length field. check reports both before apply refuses them.
TEST(StrkitCheck, ReportsTheStringsThatHoldWhatOthersRead) {
  // The layout is built so that strings lie over structure. Three groups take 12 bytes after the
  // 32 of the header, so the records start at 44; with a table size of 12 the pool starts at 56,
  // which is also where record 1 starts. Offsets count from there: record 1 is at 0, record 2 at
  // 12 and its length field at 16.
  Workdir w;
  build::Container c;
  c.add_group(1, {0, 12, 0});  // the 12 bytes of record 1
  // The two records past the table take up the pool's first 24 bytes, so the offset that
  // add_string returns is moved by 24. The fields 41414141, 3 and 24 are the bytes that record 0
  // shows as "AAAA" and two numbers.
  c.add_group(1, {0x41414141, 3, c.add_string("abc") + 24});
  c.add_group(1, {0, 2, 16});  // its length field, 02 00
  // Declares a table of one record while three are stored, which puts the pool's start at record
  // 1.
  c.record_table_size = 12;
  write_file(w.path / "c.bin", build::serialize(c));

  const RunResult check = strkit({"check", "c.bin"}, w.path);
  EXPECT_EQ(check.status, 1);
  // Record 1's length field starts at byte 4 of record 0's string, and that is the byte named; the
  // four bytes before it, read as "AAAA", are not reported as covered.
  EXPECT_EQ(check.out,
            "c.bin: record 0 at 0x00000000, byte 5: text-after-nul (lossy): 00\n"
            "c.bin: record 0 at 0x00000000, byte 4: overlapping-structure (lossy): covers the fields of record 1\n"
            "c.bin: record 2 at 0x00000010, byte 0: overlapping-structure (lossy): covers its own fields\n"
            "findings: 1 text-after-nul (lossy), 2 overlapping-structure (lossy)\n");

  // A string over the header: its two bytes are the group count's.
  build::Container h;
  h.add_group({"Hello"});
  // The pool starts at 64, after 32 bytes of header, two groups of 4 and two records of 12. The
  // offset 8 - 64 wraps to 0xFFFFFFC8, and added to 64 in 32 bits it leads back to byte 8 of the
  // file.
  h.add_group(1, {0, 2, 8u - 64u});
  write_file(w.path / "h.bin", build::serialize(h));
  EXPECT_EQ(strkit({"check", "h.bin"}, w.path).out,
            "h.bin: record 1 at 0xFFFFFFC8, byte 0: overlapping-structure (lossy): covers the header\n"
            "findings: 1 overlapping-structure (lossy)\n");

  // The sources have to match what the export would show, so the bytes of the covered fields are
  // given in the byte notation.
  write_file(w.path / "t.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                              "msgctxt \"record:0\"\nmsgid \"AAAA\u27E60300000018000000\u27E7\"\nmsgstr \"Hi\"\n\n"
                              "msgctxt \"record:2\"\nmsgid \"\u27E60200\u27E7\"\nmsgstr \"ab\"\n");
  // The new texts drop the control codes of the old: let them through.
  const RunResult fit = strkit({"apply", "c.bin", "t.po", "-o", "out.bin", "--allow-code-changes"}, w.path);
  EXPECT_EQ(fit.status, 1);
  EXPECT_EQ(fit.err,
            "strkit: t.po: record:0 at 0x00000000: its bytes hold the fields of record:1, which would change too; "
            "use --grow to move it\n"
            "strkit: t.po: record:2 at 0x00000010: its bytes hold its own length and offset fields; use --grow to move it\n"
            "strkit: out.bin: not written: 2 refusals\n");
  EXPECT_FALSE(fs::exists(w.path / "out.bin"));
  const RunResult grow = strkit({"apply", "c.bin", "t.po", "-o", "out.bin", "--grow", "--allow-code-changes"}, w.path);
  EXPECT_EQ(grow.status, 0) << grow.err;
  const RunResult listed = strkit({"list", "out.bin"}, w.path);
  // Record 1 still reads "abc" at 0x18, so its fields survived. The moved texts follow the old end
  // of the pool, 24 + 3 = 27 or 0x1B for "Hi", and "ab" comes three bytes later at 0x1E.
  EXPECT_EQ(listed.out, "0x0000001B,   2, Hi\n0x00000018,   3, abc\n0x0000001E,   2, ab\n");
}

// A translation that drops a control code or changes a C format text's
// directives is refused in every format unless --allow-code-changes; a
// different number of line feeds is a warning on the report.
TEST(StrkitApply, CodeChangesAreRefusedUnlessAllowed) {
  // Each of the three records breaks a different rule: a lost control code, a lost directive, a
  // lost line feed. Every new text is shorter than its source, so length is never the cause of a
  // refusal.
  Workdir w;
  build::Container c;
  c.add_group({"\x82\xA0\x01\x82\xA2\x82\xA4"});  // record 0, at 0x00
  c.add_group({"%d items"});                      // record 1, at 0x07
  c.add_group({"line\nfeed"});                    // record 2, at 0x0F
  write_file(w.path / "c.bin", build::serialize(c));
  const std::string head = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  // The literal is split before "01" because a \x escape takes every hex digit that follows it;
  // unsplit, the digits would be read as part of the byte A6.
  const std::string entries0 = "msgctxt \"record:0\"\nmsgid \"\xE3\x81\x82\xE2\x9F\xA6" "01\xE2\x9F\xA7\xE3\x81\x84\xE3\x81\x86\"\nmsgstr \"aiu\"\n\n";
  const std::string entries2 = "msgctxt \"record:2\"\nmsgid \"\"\n\"line\\n\"\n\"feed\"\nmsgstr \"one line\"\n";
  // The c-format flag marks record 1 as a format text. JSON lines have no such flag, and t.jsonl
  // must still be refused for the same loss of %d.
  write_file(w.path / "t.po", head + entries0 + "#, c-format\nmsgctxt \"record:1\"\nmsgid \"%d items\"\nmsgstr \"items\"\n\n" + entries2);
  // The same loss of %d, but flagged no-c-format: the percent sign is then plain text and the
  // change is accepted without --allow-code-changes.
  write_file(w.path / "no.po", head + "#, no-c-format\nmsgctxt \"record:1\"\nmsgid \"%d items\"\nmsgstr \"items\"\n");
  write_file(w.path / "t.jsonl",
             "{\"record\":0,\"text\":\"\xE3\x81\x82\xE2\x9F\xA6" "01\xE2\x9F\xA7\xE3\x81\x84\xE3\x81\x86\",\"translation\":\"aiu\"}\n"
             "{\"record\":1,\"text\":\"%d items\",\"translation\":\"items\"}\n"
             "{\"record\":2,\"text\":\"line\\nfeed\",\"translation\":\"one line\"}\n");
  const std::string refused =
      "record:0 at 0x00000000: the translation drops \"\xE2\x9F\xA6" "01\xE2\x9F\xA7\": control codes and format "
      "directives must stay as in the source (--allow-code-changes applies it anyway)\n";
  const std::string refused1 =
      "record:1 at 0x00000007: the translation drops \"%d\": control codes and format directives must stay as in "
      "the source (--allow-code-changes applies it anyway)\n";
  for (const std::string name : {"t.po", "t.jsonl"}) {
    SCOPED_TRACE(name);
    fs::remove(w.path / "out.bin");
    const RunResult r = strkit({"apply", "c.bin", name, "-o", "out.bin"}, w.path);
    EXPECT_EQ(r.status, 1);
    // Two refusals, not three: record 2 has lost its line feed, and that alone does not stop the
    // output.
    EXPECT_EQ(r.err, "strkit: " + name + ": " + refused + "strkit: " + name + ": " + refused1 +
                         "strkit: out.bin: not written: 2 refusals\n");
    EXPECT_FALSE(fs::exists(w.path / "out.bin"));
    const RunResult allowed = strkit({"apply", "c.bin", name, "-o", "out.bin", "--allow-code-changes"}, w.path);
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(allowed.err, "");
    // The warning belongs to the report on standard output; standard error was just checked to be
    // empty.
    EXPECT_NE(allowed.out.find("\nwarning: record:2 at 0x0000000F: 0 line feeds, its source has 1\n"), std::string::npos)
        << allowed.out;
    EXPECT_NE(allowed.out.find("3 records changed"), std::string::npos) << allowed.out;
  }
  const RunResult no = strkit({"apply", "c.bin", "no.po", "-o", "out.bin"}, w.path);
  EXPECT_EQ(no.status, 0) << no.err;
}

// Version 1: alpha bravo charlie delta xray. Version 2: bravo edited in
// place, charlie gone, echo added, delta moved after it.
void two_versions(const fs::path& dir) {
  // Builds the pair that the diff and update tests share. The first pool holds the five words one
  // after another: alpha at 0, bravo at 5, charlie at 10, delta at 17 and xray at 22.
  build::Container old_c;
  for (const char* s : {"alpha", "bravo", "charlie", "delta", "xray"}) old_c.add_group({s});
  build::Container new_c = old_c;
  // Changes the five bytes in the pool, so record 1 keeps its offset and length and only its text
  // differs.
  new_c.pool.replace(new_c.records[1].offset, 5, "BRAVO");
  const std::uint32_t echo = new_c.add_string("echo");
  // The new order is alpha, BRAVO, xray, echo, delta. Charlie has lost its record, though its
  // bytes stay in the pool, and echo is at 26, the 0x1A that diff reports. The number of records
  // stays five, so the groups copied from the first version still fit.
  new_c.records = {old_c.records[0], new_c.records[1], old_c.records[4], {0, 4, echo}, old_c.records[3]};
  write_file(dir / "v1.bin", build::serialize(old_c));
  write_file(dir / "v2.bin", build::serialize(new_c));
}

// The exit status works as that of the diff command does: 0 for no difference, 1 for differences,
// 2 for a file that cannot be read.
TEST(StrkitDiff, ReportsTheFourChangesAndNothingForItself) {
  Workdir w;
  two_versions(w.path);
  const RunResult same = strkit({"diff", "v1.bin", "v1.bin"}, w.path);
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
  const RunResult text = strkit({"diff", "v1.bin", "v2.bin"}, w.path);
  EXPECT_EQ(text.status, 1) << text.err;
  const RunResult jsonl = strkit({"diff", "v1.bin", "v2.bin", "--format", "jsonl"}, w.path);
  EXPECT_EQ(jsonl.status, 1);
  for (const std::string& out : {text.out, jsonl.out}) {
    for (const char* kind : {"edited", "added", "removed", "moved"}) {
      std::size_t n = 0;
      // The start of a line tells the kind of change, as a plain word in the text report and as
      // the first field in JSON lines. Comparing with text.out finds out which of the two is being
      // looked at.
      const std::string start = text.out == out ? std::string(kind) + " " : std::string("{\"change\":\"") + kind + "\"";
      // Visits the start of every line: position 0 first, then the byte after each line feed.
      // After the last line feed that is the end of the string, where compare sees an empty rest
      // and does not match.
      for (std::size_t at = 0; at != std::string::npos; at = out.find('\n', at + 1)) {
        if (out.compare(at == 0 ? 0 : at + 1, start.size(), start) == 0) ++n;
      }
      EXPECT_EQ(n, 1u) << kind << "\n" << out;
    }
    // One line of each kind and four lines in total leave no room for a fifth change. Delta and
    // xray have swapped their order, and only one of them is reported as moved.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
  }
  EXPECT_NE(text.out.find("edited record:1 at 0x00000005: \"bravo\" -> \"BRAVO\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("added record:3 at 0x0000001A: \"echo\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("removed record:2 at 0x0000000A: \"charlie\""), std::string::npos) << text.out;
  EXPECT_EQ(strkit({"diff", "v1.bin", "missing.bin"}, w.path).status, 2);
}

// A container of one group per string, the strings given in UTF-8 and
// stored in code page 932.
std::vector<std::uint8_t> container_of(const std::vector<std::string>& texts) {
  // Since each text gets its own group, record k is texts[k], and the tests can refer to records
  // by their place in the list.
  build::Container c;
  for (const std::string& t : texts) {
    const Encoded e = encode_cp932(t);
    // EXPECT_ rather than ASSERT_, which cannot be used in a function that returns a value. A text
    // that code page 932 cannot hold therefore fails the test here, and the container is still
    // built.
    EXPECT_TRUE(e.ok) << t;
    c.add_group({e.bytes});
  }
  return build::serialize(c);
}

// A language is a header field's value: a line feed would start another
// field, so it is refused; a container's name with one is kept in the byte
// notation.
TEST(StrkitExport, NeitherLanguageNorNameAddsHeaderFields) {
  if (strkit_is_overridden()) GTEST_SKIP() << "a file name with a line feed has no Windows form";
  Workdir w;
  write_file(w.path / "a\nX-Injected: yes.bin", container_of({"Potion"}));
  const RunResult refused = strkit({"export", "a\nX-Injected: yes.bin", "-o", "ex", "--language", "fr\nX-Injected: yes"}, w.path);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--language: a language holds no control characters"), std::string::npos) << refused.err;
  // The language is checked before anything is created, so even the output directory must be
  // absent.
  EXPECT_FALSE(fs::exists(w.path / "ex"));
  ASSERT_EQ(strkit({"export", "a\nX-Injected: yes.bin", "-o", "ex"}, w.path).status, 0);
  const std::string out = read_file(w.path / "ex" / "a\nX-Injected: yes.bin.po");
  // The line feed in the name shows as 0A in the notation, which keeps the whole name on one
  // header line.
  EXPECT_NE(out.find("\"Project-Id-Version: a\xE2\x9F\xA6" "0A\xE2\x9F\xA7X-Injected: yes.bin\\n\"\n"), std::string::npos) << out;
  // Looks for the opening quote right before the name: the words may appear inside the
  // Project-Id-Version line but must not begin a line of their own.
  EXPECT_EQ(out.find("\"X-Injected"), std::string::npos) << out;
}

// An edited text whose new form is unlike the old (bravo -> BRAVO) takes
// no translation by its place alone; a moved text keeps its own.
TEST(StrkitUpdate, KeepsExactAndMovedTextsAndObsoletesTheRest) {
  Workdir w;
  two_versions(w.path);
  ASSERT_EQ(strkit({"export", "v1.bin", "-o", "ex", "--language", "fr"}, w.path).status, 0);
  std::string po = read_file(w.path / "ex/v1.bin.po");
  // Xray is left out on purpose: its text is the same in both versions, and with no translation to
  // carry over it has to be counted as untranslated.
  for (const auto& [from, to] : {std::pair{"alpha", "ALPHA-fr"}, std::pair{"bravo", "BRAVO-fr"},
                                 std::pair{"charlie", "CHARLIE-fr"}, std::pair{"delta", "DELTA-fr"}}) {
    po = replace_once(po, "msgid \"" + std::string(from) + "\"\nmsgstr \"\"", "msgid \"" + std::string(from) + "\"\nmsgstr \"" + to + "\"");
  }
  write_file(w.path / "v1.po", po);
  const RunResult r = strkit({"update", "v1.po", "v2.bin", "-o", "v2.po"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  // Alpha and delta are kept; BRAVO, xray and echo have no translation; bravo and charlie are no
  // longer in the container and become obsolete.
  EXPECT_EQ(r.out, "2 translations kept, 0 fuzzy, 3 untranslated, 2 obsolete\n");
  const std::string out = read_file(w.path / "v2.po");
  const strkit::TranslationFile file = strkit::read_translations(out, strkit::TranslationFormat::po);
  ASSERT_EQ(file.error, "");
  std::vector<std::string> seen;
  for (const strkit::TranslationEntry& e : file.entries) {
    seen.push_back(e.key + " " + e.source + "=" + e.translation + (e.fuzzy ? " fuzzy" : "") + (e.obsolete ? " obsolete" : ""));
  }
  // The entries follow the new container's records, with the obsolete ones after them under their
  // old keys. That is why record:1 appears twice, once for BRAVO and once for bravo.
  EXPECT_EQ(seen, (std::vector<std::string>{"record:0 alpha=ALPHA-fr", "record:1 BRAVO=", "record:2 xray=",
                                            "record:3 echo=", "record:4 delta=DELTA-fr",
                                            "record:1 bravo=BRAVO-fr obsolete", "record:2 charlie=CHARLIE-fr obsolete"}));
  EXPECT_NE(out.find("\"Language: fr\\n\""), std::string::npos);
  // An outside check of the catalogue's syntax, made only where msgfmt can be run; the test does
  // not depend on gettext.
  if (std::system("msgfmt --version > /dev/null 2>&1") == 0) {
    const std::string check = "msgfmt --check -o /dev/null '" + (w.path / "v2.po").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  // Needs --grow, as "ALPHA-fr" has 8 bytes and "alpha" 5. Only the two live translations may
  // change a record: the empty entries and the obsolete ones are left out.
  const RunResult applied = strkit({"apply", "v2.bin", "v2.po", "-o", "v2.fr.bin", "--grow"}, w.path);
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_NE(applied.out.find("2 records changed"), std::string::npos) << applied.out;
}

// The translator's work on a catalogue: the header's fields, translator
// comments and flags, a string replaced by another in its slot, a lightly
// edited string, a repeated one.
TEST(StrkitUpdate, KeepsTheTranslatorsWorkAndMatchesBySimilarityOnly) {
  Workdir w;
  const std::string elixir = "\xE3\x82\xA8\xE3\x83\xAA\xE3\x82\xAF\xE3\x82\xB5\xE3\x83\xBC";  // エリクサー
  write_file(w.path / "v1.bin", container_of({"Potion", "Old Map", "Hi-Potion", "Ether", "Ether"}));
  // Compared with the first version, "Old Map" is replaced by an unrelated string in the same
  // slot, "Hi-Potion" gains a character, and a third "Ether" is added at the end.
  write_file(w.path / "v2.bin", container_of({"Potion", elixir, "Hi-Potion!", "Ether", "Ether", "Ether"}));
  ASSERT_EQ(strkit({"export", "v1.bin", "-o", "ex", "--language", "fr"}, w.path).status, 0);
  std::string po = read_file(w.path / "ex/v1.bin.po");
  po = replace_once(po, "\"Last-Translator: \\n\"", "\"Last-Translator: Ana <ana@example.org>\\n\"");
  // Adds a field that the export does not write itself, to see that update carries over the whole
  // header and not only the fields it knows.
  po = replace_once(po, "\"X-Generator: strkit\\n\"", "\"X-Generator: strkit\\n\"\n\"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"");
  po = replace_once(po, "#: record:0\n", "# checked in game\n#: record:0\n#, no-wrap\n");
  for (const auto& [from, to] : {std::pair{"Potion", "Potion FR"}, std::pair{"Old Map", "Vieille carte"},
                                 std::pair{"Hi-Potion", "Super potion"}, std::pair{"Ether", "Ether FR"}}) {
    // Only the first "Ether", record 3, gets a translation, because replace_once stops after one.
    // Record 4 stays empty, which the checks on entries 3 to 5 rely on.
    po = replace_once(po, "msgid \"" + std::string(from) + "\"\nmsgstr \"\"", "msgid \"" + std::string(from) + "\"\nmsgstr \"" + to + "\"");
  }
  write_file(w.path / "v1.po", po);
  // Fixes the time that strkit writes into the header: 1700000000 seconds is 2023-11-14 22:13 UTC,
  // the date expected below. The child process inherits the variable, and it is unset again so
  // that later tests use the real clock.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const RunResult r = strkit({"update", "v1.po", "v2.bin", "-o", "v2.po"}, w.path);
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(r.status, 0) << r.err;
  // Kept are Potion and the Ethers of records 3 and 5; Hi-Potion! is fuzzy; the replaced string
  // and record 4 are untranslated; Old Map is obsolete.
  EXPECT_EQ(r.out, "3 translations kept, 1 fuzzy, 2 untranslated, 1 obsolete\n");
  const std::string out = read_file(w.path / "v2.po");
  const po::ReadResult read = po::read(out);
  ASSERT_EQ(read.error, "");
  const po::Catalogue& c = read.catalogue;
  std::string fields;
  for (const po::HeaderField& f : c.fields) fields += f.name + ": " + f.value + "\n";
  // Project-Id-Version still names v1.bin: update keeps the translator's header and does not take
  // the new container's name.
  EXPECT_EQ(fields, "Project-Id-Version: v1.bin\nPOT-Creation-Date: 2023-11-14 22:13+0000\n"
                    "PO-Revision-Date: 2023-11-14 22:13+0000\nLast-Translator: Ana <ana@example.org>\n"
                    "Language-Team: \nLanguage: fr\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                    "Content-Transfer-Encoding: 8bit\nX-Generator: strkit\nPlural-Forms: nplurals=2; plural=(n > 1);\n");
  // Six records and one obsolete entry. An ASSERT, because the lines below index the entries.
  ASSERT_EQ(c.entries.size(), 7u);
  EXPECT_EQ(c.entries[0].translation, "Potion FR");
  EXPECT_EQ(c.entries[0].translator_comments, std::vector<std::string>{"checked in game"});
  EXPECT_EQ(c.entries[0].flags, std::vector<std::string>{"no-wrap"});
  // The replaced string takes nothing of the old one's translation.
  EXPECT_EQ(c.entries[1].source, elixir);
  EXPECT_EQ(c.entries[1].translation, "");
  EXPECT_FALSE(c.entries[1].fuzzy);
  // The edited one is fuzzy, its old source kept as previous.
  EXPECT_EQ(c.entries[2].translation, "Super potion");
  EXPECT_TRUE(c.entries[2].fuzzy);
  EXPECT_EQ(c.entries[2].previous_source, "Hi-Potion");
  // The raw bytes end in 21, the added "!", so the extracted comment describes the new string
  // although the translation comes from the old one.
  EXPECT_EQ(c.entries[2].extracted_comments.at(2), "raw: 48692D506F74696F6E21");
  // The same key wins among equal texts: record:4's was untranslated and
  // stays so; record:5's is new and takes the first translation of its text.
  EXPECT_EQ(c.entries[3].translation, "Ether FR");
  EXPECT_EQ(c.entries[4].translation, "");
  EXPECT_EQ(c.entries[5].translation, "Ether FR");
  EXPECT_FALSE(c.entries[5].fuzzy);
  EXPECT_TRUE(c.entries[6].obsolete);
  EXPECT_EQ(c.entries[6].source, "Old Map");
  EXPECT_EQ(c.entries[6].translation, "Vieille carte");
  EXPECT_NE(out.find("\n#~ msgctxt \"record:1\"\n#~ msgid \"Old Map\"\n#~ msgstr \"Vieille carte\"\n"), std::string::npos)
      << out;
}

// Version pairs with repeated and distinct texts, strings replaced in their
// slot, edited lightly or heavily, moved, added and removed: every entry's
// translation and fuzzy flag is what msgmerge --previous gives for the
// same catalogue and template, but for one deliberate difference: a text
// that moved to another record (msgmerge, for which the context carries
// meaning, marks it fuzzy) keeps its translation as it was. With
// --moved-fuzzy, every entry is msgmerge's, previous strings included.
TEST(StrkitUpdate, AgreesWithMsgmerge) {
  if (std::system("msgmerge --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "msgmerge (gettext) is not installed";
  Workdir w;
  const std::vector<std::string> words = {
      "Potion", "Ether", "Elixir", "Old Map", "Sword", "Shield", "Yes", "No", "OK", "Save the game?",
      "HP %d/%d", "Level up!", "The door is locked.", "You found %s.", "Continue", "Quit",
      "\xE3\x81\xAF\xE3\x81\x84", "\xE3\x81\x84\xE3\x81\x84\xE3\x81\x88",
      "\xE3\x82\xA8\xE3\x83\xAA\xE3\x82\xAF\xE3\x82\xB5\xE3\x83\xBC",
      "\xE3\x81\x9B\xE3\x83\xBC\xE3\x81\xB6\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B"};
  // A fixed seed, so that each run of the same build tests the same pairs and a failure can be
  // repeated.
  std::mt19937 random(12345);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::size_t entries = 0, agree = 0, moved = 0;
  for (int pair = 0; pair < 12; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    std::vector<std::string> v1;
    // About a third of the strings come from the first six words alone, which makes repeated texts
    // common in 40 records. The others may be any word, half of them with a number that makes them
    // more distinct.
    for (int k = 0; k < 40; ++k) v1.push_back(pick(3) == 0 ? words[pick(6)] : words[pick(words.size())] + (pick(2) ? " " + std::to_string(pick(50)) : ""));
    std::vector<std::string> v2;
    for (const std::string& t : v1) {
      // Cases 0 to 4 come up once in ten each, and the other half of the strings stay as they are.
      // Every removal or addition shifts the records after it, so unchanged texts end up under
      // other keys as well.
      switch (pick(10)) {
        case 0: v2.push_back(words[pick(words.size())]); break;                // another string in the slot
        case 1: v2.push_back(t + "!"); break;                                  // lightly edited
        case 2: v2.push_back("Totally new " + std::to_string(pick(1000))); break;
        case 3: break;                                                         // removed
        case 4: v2.push_back(t); v2.push_back(words[pick(6)]); break;          // one added after it
        default: v2.push_back(t);
      }
    }
    write_file(w.path / "v1.bin", container_of(v1));
    write_file(w.path / "v2.bin", container_of(v2));
    const std::string dir = "pair" + std::to_string(pair);
    ASSERT_EQ(strkit({"export", "v1.bin", "-o", dir, "--language", "fr"}, w.path).status, 0);
    // A template has sources and no translations, which is what msgmerge takes as its second file.
    // It is made from v2.bin, the container that update reads directly.
    ASSERT_EQ(strkit({"export", "--format", "pot", "v2.bin", "-o", dir}, w.path).status, 0);
    po::ReadResult old = po::read(read_file(w.path / dir / "v1.bin.po"));
    ASSERT_EQ(old.error, "");
    for (po::Entry& e : old.catalogue.entries) {
      if (pick(5) == 0) continue;  // untranslated
      // The random number tells apart the translations of equal sources, so a comparison also
      // shows which of several equal entries a translation was taken from.
      e.translation = "fr " + e.source + " " + std::to_string(pick(100));
      e.fuzzy = pick(8) == 0;
      if (pick(6) == 0) e.translator_comments.push_back("note " + std::to_string(pick(100)));
    }
    write_file(w.path / "v1.po", po::write(old.catalogue));
    // Changes into the directory first so that the file names can be relative. --previous makes
    // msgmerge keep the old source and context of a fuzzy match, which the comparison below needs.
    const std::string merge = "cd '" + w.path.string() + "' && msgmerge --previous -q -o theirs.po v1.po " + dir + "/v2.bin.pot";
    ASSERT_EQ(std::system(merge.c_str()), 0);
    const po::ReadResult theirs = po::read(read_file(w.path / "theirs.po"));
    ASSERT_EQ(theirs.error, "");
    // Runs update twice on the same input: first with its own rule for moved texts, then with
    // --moved-fuzzy, where no difference from msgmerge is allowed.
    for (const bool as_msgmerge : {false, true}) {
      std::vector<std::string> args = {"update", "v1.po", "v2.bin", "-o", "ours.po"};
      if (as_msgmerge) args.push_back("--moved-fuzzy");
      const RunResult updated = strkit(args, w.path);
      ASSERT_EQ(updated.status, 0) << updated.err;
      const po::ReadResult ours = po::read(read_file(w.path / "ours.po"));
      ASSERT_EQ(ours.error, "");
      // Both lists are read with the same index, so the order of the entries has to agree as well
      // as their number.
      ASSERT_EQ(ours.catalogue.entries.size(), theirs.catalogue.entries.size());
      for (std::size_t k = 0; k < ours.catalogue.entries.size(); ++k) {
        const po::Entry& a = ours.catalogue.entries[k];
        const po::Entry& b = theirs.catalogue.entries[k];
        SCOPED_TRACE(b.context.value_or("") + " " + b.source + (as_msgmerge ? " --moved-fuzzy" : ""));
        EXPECT_EQ(a.context, b.context);
        EXPECT_EQ(a.source, b.source);
        EXPECT_EQ(a.obsolete, b.obsolete);
        EXPECT_EQ(a.translation, b.translation);
        EXPECT_EQ(a.translator_comments, b.translator_comments);
        if (as_msgmerge) {
          EXPECT_EQ(a.fuzzy, b.fuzzy);
          EXPECT_EQ(a.previous_context, b.previous_context);
          EXPECT_EQ(a.previous_source, b.previous_source);
          // Keeps the --moved-fuzzy run out of the tallies, which describe the default rule only.
          continue;
        }
        ++entries;
        // Where both give the same flag, the previous source must agree too. Where the flags
        // differ, only one explanation is accepted.
        if (a.fuzzy == b.fuzzy) {
          EXPECT_EQ(a.previous_source, b.previous_source);
          ++agree;
          continue;
        }
        // The one difference: msgmerge's fuzzy match of the very same text under another key.
        EXPECT_TRUE(b.fuzzy && !a.fuzzy && b.previous_source == b.source && b.previous_context != b.context)
            << "ours fuzzy " << a.fuzzy << ", msgmerge's " << b.fuzzy;
        ++moved;
      }
    }
  }
  std::printf("update and msgmerge --previous: %zu entries, %zu alike, %zu moved texts kept where msgmerge marks them fuzzy\n",
              entries, agree, moved);
  // If no text had moved, the deliberate difference would not have been tested at all.
  EXPECT_GT(moved, 0u);
  EXPECT_EQ(agree + moved, entries);
}

// The Windows build, under an emulator, writes and prints the same bytes.
TEST(StrkitWine, ApplyDiffAndUpdateMatchTheNativeBuild) {
  if (!strkit_is_overridden()) GTEST_SKIP() << "needs STRKIT_TOOL running the Windows build";
  Workdir w;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", w.path / "s.bin");
  two_versions(w.path);
  const std::string grow = translated(w.path, "po", "Continue the game");
  // The sample's catalogue is used to update v2.bin, a container it was not exported from. What
  // the result says does not matter here, only that both builds give the same.
  write_file(w.path / "v1.po", read_file(w.path / grow));
  // Starts the native build by its own path, while strkit() runs the program that STRKIT_TOOL
  // names.
  const auto native = [&](const std::vector<std::string>& args) {
    return run_tool(args, {.cwd = w.path, .program = STRKIT_BINARY});
  };
  // Both builds write the time into the catalogue's header; with a fixed one, the two files can be
  // compared byte for byte.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  // The second run asks for 17 bytes in the place of 8 without --grow, so the builds are also
  // compared on a refusal, where neither may leave an output.
  const std::vector<std::vector<std::string>> runs = {
      {"apply", "s.bin", grow, "-o", "OUT", "--grow"},
      {"apply", "s.bin", grow, "-o", "OUT"},
      {"diff", "v1.bin", "v2.bin"},
      {"diff", "v1.bin", "v2.bin", "--format", "jsonl"},
      {"update", "v1.po", "v2.bin", "-o", "OUT.po"},
  };
  // Takes each command by value, because its output name is rewritten twice: to win.* for the one
  // build and native.* for the other.
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(args[0] + " " + args.back());
    for (std::string& a : args) if (a == "OUT") a = "win.bin"; else if (a == "OUT.po") a = "win.po";
    const RunResult windows = strkit(args, w.path);
    for (std::string& a : args) if (a == "win.bin") a = "native.bin"; else if (a == "win.po") a = "native.po";
    const RunResult mine = native(args);
    EXPECT_EQ(windows.status, mine.status) << windows.err << "\n" << mine.err;
    EXPECT_EQ(windows.out, mine.out);
    // Messages on standard error can name the output file, and that differs between the two runs.
    // So only the presence of messages is compared, and the texts are shown if this fails.
    EXPECT_EQ(windows.err.empty(), mine.err.empty()) << "Windows: " << windows.err << "\nnative: " << mine.err;
    for (const char* name : {"bin", "po"}) {
      const fs::path a = w.path / (std::string("win.") + name), b = w.path / (std::string("native.") + name);
      // A run writes at most one of the two kinds. Comparing existence first also catches an
      // output that only one build has written.
      EXPECT_EQ(fs::exists(a), fs::exists(b));
      if (fs::exists(a) && fs::exists(b)) {
        EXPECT_EQ(read_file(a), read_file(b));
      }
      // Removed after every run, so that a command that writes nothing is not judged by the files
      // of the one before. Removing a file that is not there is no error.
      fs::remove(a);
      fs::remove(b);
    }
  }
  unsetenv("SOURCE_DATE_EPOCH");
}

TEST(TranslationFiles, ReadBackWhatTranslatorsWrite) {
  // PO: escapes, strings over several lines, flags, obsolete entries.
  const strkit::TranslationFile po = strkit::read_translations(
      "msgid \"\"\nmsgstr \"Language: fr\\n\"\n\n#, fuzzy, c-format\nmsgctxt \"record:7\"\nmsgid \"\"\n\"a\\n\"\n\"b\\t\\\"c\\\\\"\n"
      "msgstr \"x\"\n\"y\"\n\n#~ msgctxt \"record:9\"\n#~ msgid \"old\"\n#~ msgstr \"vieux\"\n",
      strkit::TranslationFormat::po);
  ASSERT_EQ(po.error, "");
  // The header is the msgstr of the entry with the empty msgid, with its escapes already decoded.
  EXPECT_EQ(po.header, "Language: fr\n");
  ASSERT_EQ(po.entries.size(), 2u);
  EXPECT_EQ(po.entries[0].record, 7u);
  EXPECT_EQ(po.entries[0].source, "a\nb\t\"c\\");
  EXPECT_EQ(po.entries[0].translation, "xy");
  EXPECT_TRUE(po.entries[0].fuzzy);
  // The fuzzy mark is given by its own member and does not appear among the flags again.
  EXPECT_EQ(po.entries[0].flags, std::vector<std::string>{"c-format"});
  EXPECT_TRUE(po.entries[1].obsolete);
  EXPECT_EQ(po.entries[1].translation, "vieux");

  // CSV: byte-order mark, quoted fields over lines, doubled quotes, any column order.
  const strkit::TranslationFile csv = strkit::read_translations(
      "\xEF\xBB\xBF" "file,translation,record,text\r\nc.bin,\"say \"\"hi\"\"\r\nnow\",12,\"a,b\"\r\n", strkit::TranslationFormat::csv);
  ASSERT_EQ(csv.error, "");
  ASSERT_EQ(csv.entries.size(), 1u);
  EXPECT_EQ(csv.entries[0].record, 12u);
  // A doubled quote becomes one, and the line break inside the quotes stays CR LF.
  EXPECT_EQ(csv.entries[0].translation, "say \"hi\"\r\nnow");
  EXPECT_EQ(csv.entries[0].source, "a,b");
  // Without a header row: the export's columns, with shared_with or, as
  // exports before it were, without.
  const strkit::TranslationFile headless = strkit::read_translations(
      "c.bin,0,4,0,2,AB,4142,x,record:7 record:9\r\nc.bin,1,5,2,2,CD,4344,y\r\nc.bin,1,6,2,2,EF,4546,z,\r\n",
      strkit::TranslationFormat::csv);
  ASSERT_EQ(headless.error, "");
  ASSERT_EQ(headless.entries.size(), 3u);
  EXPECT_EQ(headless.entries[0].translation, "x");
  EXPECT_EQ(headless.entries[1].translation, "y");
  EXPECT_EQ(headless.entries[2].source, "EF");

  // Escapes for a control character and for a letter beyond ASCII are decoded to UTF-8, and the
  // blank line at the end is not an entry.
  const strkit::TranslationFile jsonl = strkit::read_translations(
      "{\"record\":3,\"text\":\"a\\u0009b\",\"translation\":\"\\u00e9\"}\n\n", strkit::TranslationFormat::jsonl);
  ASSERT_EQ(jsonl.error, "");
  ASSERT_EQ(jsonl.entries.size(), 1u);
  EXPECT_EQ(jsonl.entries[0].source, "a\tb");
  EXPECT_EQ(jsonl.entries[0].translation, "\xC3\xA9");

  // Malformed input and the whole message expected for it. The line is the one at fault, not
  // always the first; in the JSON case column 12 is where the input ends after the 11 characters
  // of {"record":1.
  struct Bad {
    const char* text;
    strkit::TranslationFormat format;
    const char* error;
  } bad[] = {
      {"msgid \"a\nmsgstr \"\"\n", strkit::TranslationFormat::po, "line 1: malformed string"},
      {"msgstr \"x\"\n", strkit::TranslationFormat::po, "line 1: msgstr without msgid"},
      {"{\"record\":1,\"text\":\"\"}\n{\"text\":\"a\"}\n", strkit::TranslationFormat::jsonl, "line 2: no \"record\" field"},
      {"{\"record\":1\n", strkit::TranslationFormat::jsonl,
       "line 1: not valid JSON: column 12: syntax error while parsing object - unexpected end of input; expected '}'"},
      {"file,record,translation\r\nx,1,\"open\r\n", strkit::TranslationFormat::csv, "line 2: unterminated quoted field"},
  };
  for (const Bad& b : bad) EXPECT_EQ(strkit::read_translations(b.text, b.format).error, b.error) << b.text;
}

// A CSV through a spreadsheet: the cells it would evaluate are guarded on
// export and unguarded by apply, and what it rewrites anyway is named as its
// doing, not as a new version of the container.
TEST(StrkitApply, ASpreadsheetsChangesAreNamedAsSuch) {
  Workdir w;
  build::Container c;
  // Covers what a spreadsheet would change: numbers with a leading zero or an exponent, cells that
  // begin like a formula, and a line feed inside a cell. "plain" serves as the ordinary text.
  for (const char* text : {"007", "1e3", "=SUM(1;2)", "line\nfeed", "-5 HP", "@home", "'quoted", "plain", "+x", "'x"}) {
    c.add_group({std::string_view(text)});
  }
  write_file(w.path / "s.bin", build::serialize(c));
  ASSERT_EQ(strkit({"export", "--format", "csv", "s.bin", "-o", "ex"}, w.path).status, 0);
  ASSERT_EQ(strkit({"export", "--format", "csv-raw", "s.bin", "-o", "raw"}, w.path).status, 0);
  const std::string csv = read_file(w.path / "ex/s.bin.csv");
  const std::string raw = read_file(w.path / "raw/s.bin.csv");
  // One "'" before = + - @ and before a leading "'" itself; numbers as they are.
  for (const char* cell : {",007,", ",1e3,", ",'=SUM(1;2),", ",\"line\nfeed\",", ",'-5 HP,", ",'@home,", ",''quoted,",
                           ",plain,", ",'+x,", ",''x,"}) {
    EXPECT_NE(csv.find(cell), std::string::npos) << cell;
  }
  for (const char* cell : {",=SUM(1;2),", ",-5 HP,", ",@home,", ",'quoted,", ",+x,", ",'x,"}) {
    EXPECT_NE(raw.find(cell), std::string::npos) << cell;
  }
  EXPECT_EQ(raw.size() + 6, csv.size());  // six guards
  EXPECT_EQ(strkit({"list", "--format", "csv", "s.bin"}, w.path).out, csv.substr(3));  // no byte-order mark
  EXPECT_EQ(strkit({"list", "--format", "csv-raw", "s.bin"}, w.path).out, raw.substr(3));

  // Guarded sources match, and a guarded translation goes in without its guard.
  std::string filled = csv;
  // Fills the empty translation at the end of every row. The search text has 4 bytes and what
  // replaces it 7, so the search goes on 7 bytes later, after the new text.
  for (std::size_t at = 0; (at = filled.find(",,\r\n", at)) != std::string::npos; at += 7) filled.replace(at, 4, ",'=T,\r\n");
  write_file(w.path / "t.csv", filled);
  // Runs without --grow: "=T" just fits the two bytes of "+x" and "'x", whereas a guard left in
  // place would make it three bytes and too long.
  const RunResult applied = strkit({"apply", "s.bin", "t.csv", "-o", "out.bin"}, w.path);
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_NE(applied.out.find("10 records changed"), std::string::npos) << applied.out;
  const RunResult listed = strkit({"list", "out.bin"}, w.path);
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 10);
  EXPECT_EQ(listed.out.find("=T\n"), listed.out.find("=T"));
  for (const char* old_text : {"007", "SUM", "plain", "quoted"}) EXPECT_EQ(listed.out.find(old_text), std::string::npos);

  // Saved by a spreadsheet: numbers rewritten, a formula evaluated, line
  // feeds as CR LF; and one text that really changed.
  std::string saved = csv;
  // The commas around a cell keep the replacement from matching a part of some other cell. The
  // first four edits imitate a spreadsheet; turning "plain" into "plane" stands for a source that
  // really differs.
  for (const auto& [from, to] : {std::pair{",007,", ",7,"}, std::pair{",1e3,", ",1000,"}, std::pair{",'=SUM(1;2),", ",3,"},
                                 std::pair{"line\nfeed", "line\r\nfeed"}, std::pair{",plain,", ",plane,"}}) {
    saved = replace_once(saved, from, to);
  }
  write_file(w.path / "saved.csv", saved);
  const RunResult refused = strkit({"apply", "s.bin", "saved.csv", "-o", "out2.bin"}, w.path);
  EXPECT_EQ(refused.status, 1);
  for (const char* line : {
           "strkit: saved.csv: line 2: record:0: the number \"007\" came back as \"7\"\n",
           "strkit: saved.csv: line 3: record:1: the number \"1e3\" came back as \"1000\"\n",
           "strkit: saved.csv: line 4: record:2: the formula \"=SUM(1;2)\" came back evaluated, as \"3\"\n",
           "strkit: saved.csv: line 5: record:3: its line feeds came back as CR LF\n",
           "strkit: saved.csv: changed by a spreadsheet, not by a new version of the container (strkit update will not "
           "help): export it again and open it with every column as text, or edit it in a text editor\n",
           "strkit: out2.bin: not written: 5 refusals\n"}) {
    EXPECT_NE(refused.err.find(line), std::string::npos) << line << refused.err;
  }
  // Only the text that really changed is sent to update.
  EXPECT_EQ(refused.err.find("update first"), refused.err.rfind("update first"));
  EXPECT_NE(refused.err.find("record:7"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(w.path / "out2.bin"));
}

// Each refusal names the line and what is wrong with it, never a symptom
// further on (a missing text is not a stale one; a shifted row is not read).
TEST(TranslationFiles, RefusalsSayWhatIsWrongWithTheLine) {
  const auto jsonl = strkit::TranslationFormat::jsonl;
  const auto csv = strkit::TranslationFormat::csv;
  // Eight columns, without shared_with, so the rows built on it need exactly eight fields.
  const std::string header = "file,group,record,offset,length,text,raw,translation\r\n";
  const std::string number = "a record number (a whole number from 0 to 4294967295)";
  // Each case has a single fault and the exact message. 4294967296 is one more than the largest
  // 32-bit number. The bytes ED A0 80 would encode a surrogate, which UTF-8 does not allow, and
  // column 21 is the first byte after the 20 characters of {"record":1,"text":". A row with a line
  // break inside quotes is named by the line it starts on.
  const struct {
    std::string text;
    strkit::TranslationFormat format;
    std::string error;
  } cases[] = {
      {"{\"record\":1,\"translation\":\"x\"}\n", jsonl, "line 1: no \"text\" field, the record's text as exported"},
      {"\n{\"record\":1,\"text\":\"\xFF\"}\n", jsonl, "line 2: column 21: not UTF-8, as JSON must be"},
      {"{\"record\":1,\"text\":\"\xED\xA0\x80\"}\n", jsonl, "line 1: column 21: not UTF-8, as JSON must be"},
      {"{\"record\":1,\"text\":\"a\",\"n\":1e999}\n", jsonl, "line 1: not valid JSON: number overflow parsing '1e999'"},
      {"{\"record\":4294967296,\"text\":\"a\"}\n", jsonl, "line 1: \"record\" is not " + number},
      {"{\"record\":-1,\"text\":\"a\"}\n", jsonl, "line 1: \"record\" is not " + number},
      {"[1]\n", jsonl, "line 1: not a JSON object, one per line, as exported"},
      {"id,record,translation\r\n1,2,x\r\n", csv,
       "line 1: the header row has no \"text\" column; the first row must name the columns, as the export's does "
       "(file,group,record,offset,length,text,raw,translation)"},
      {"name,value\r\n", csv, "line 1: the header row has no \"record\", \"text\", \"translation\" column; the first "
       "row must name the columns, as the export's does (file,group,record,offset,length,text,raw,translation)"},
      {header + "s.bin,0,1,0,2,AB,4142\r\n", csv,
       "line 2: 7 fields, where the header row names 8 columns; a cell was deleted or added"},
      {header + "s.bin,0,1,0,2,AB,4142,x\r\n\"s.bin\",0,2,0,2,\"A\r\nB\",4142,,\r\n", csv,
       "line 3: 9 fields, where the header row names 8 columns; a cell was deleted or added"},
      {"s.bin,0,1,0,2,AB,4142\r\n", csv, "line 1: 7 fields, where the export has 8 columns; a cell was deleted or added"},
      {header + "s.bin,0,x1,0,2,AB,4142,\r\n", csv, "line 2: \"x1\" in the \"record\" column is not " + number},
      // A translation typed into the export's last column, shared_with.
      {"file,group,record,offset,length,text,raw,translation,shared_with\r\ns.bin,0,1,0,2,AB,4142,,Hi\r\n", csv,
       "line 2: \"Hi\" in the \"shared_with\" column is not a record key, as the export writes it; a translation goes "
       "in the \"translation\" column"},
      {"s.bin,0,1,0,2,AB,4142,,record:2 x\r\n", csv,
       "line 1: \"record:2 x\" in the \"shared_with\" column is not a record key, as the export writes it; a "
       "translation goes in the \"translation\" column"},
  };
  for (const auto& c : cases) EXPECT_EQ(strkit::read_translations(c.text, c.format).error, c.error) << c.text;

  // A header row in another order, and no header row at all: both read.
  for (const std::string text : {"text,record,translation\r\nAB,1,x\r\n", "s.bin,0,1,0,2,AB,4142,x\r\n"}) {
    const strkit::TranslationFile file = strkit::read_translations(text, csv);
    ASSERT_EQ(file.error, "") << text;
    ASSERT_EQ(file.entries.size(), 1u);
    EXPECT_EQ(file.entries[0].record, 1u);
    EXPECT_EQ(file.entries[0].source, "AB");
    EXPECT_EQ(file.entries[0].translation, "x");
  }

  // Through apply: the file and the line, and nothing written.
  Workdir w;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", w.path / "s.bin");
  write_file(w.path / "t.jsonl", "{\"record\":3,\"translation\":\"Start\"}\n");
  const RunResult r = strkit({"apply", "s.bin", "t.jsonl", "-o", "out.bin"}, w.path);
  EXPECT_EQ(r.status, 1);
  // A file that cannot be read ends the run with its own message alone; the line that counts the
  // refusals does not follow.
  EXPECT_EQ(r.err, "strkit: t.jsonl: line 1: no \"text\" field, the record's text as exported\n");
  EXPECT_FALSE(fs::exists(w.path / "out.bin"));
}

}  // namespace
}  // namespace strdump::testing
