// strkit apply, diff and update end to end: translation files filled in as
// a translator would, written back, and what the result lists.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "strkit_support.h"
#include "test_support.h"
#include "translations.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;

struct Workdir {
  fs::path path;
  Workdir() {
    path = fs::temp_directory_path() / ("strkit_translate_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Workdir() { fs::remove_all(path); }
};

std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The listing lines strdump writes for `container` (UTF-16LE, CR LF).
std::vector<std::string> listing_lines(const fs::path& container) {
  const RunResult r = run_tool({container.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string listing = read_file(container.string() + ".txt");
  std::vector<std::string> lines;
  std::size_t start = 2;  // after the byte-order mark
  for (std::size_t k = start; k + 3 < listing.size(); k += 2) {
    if (listing.compare(k, 4, std::string("\r\0\n\0", 4)) == 0) {
      lines.push_back(listing.substr(start, k - start));
      start = k + 4;
      k += 2;
    }
  }
  return lines;
}

std::string utf16(std::string_view ascii) {
  std::string out;
  for (const char c : ascii) out += c, out += '\0';
  return out;
}

// Positions (from 0) where two files differ, and the longer one's tail.
std::vector<std::size_t> differing(const std::string& a, const std::string& b) {
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    if (a[k] != b[k]) out.push_back(k);
  }
  return out;
}

// The sample's record 3 ("hajimeru", 8 bytes at 0x19) translated in each
// format; "Start" fits, "Continue the game" does not.
std::string translated(const fs::path& dir, const std::string& format, const std::string& text) {
  const RunResult r = strkit({"export", "--format", format, "s.bin", "-o", "ex"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string file = read_file(dir / "ex" / ("s.bin." + format));
  if (format == "po") {
    file = replace_once(file, "msgctxt \"record:3\"\nmsgid \"\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x82\x8B\"\nmsgstr \"\"",
                        "msgctxt \"record:3\"\nmsgid \"\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x82\x8B\"\nmsgstr \"" + text + "\"");
  } else if (format == "jsonl") {
    file = replace_once(file, "82CD82B682DF82E9\",\"translation\":\"\"", "82CD82B682DF82E9\",\"translation\":\"" + text + "\"");
  } else {
    file = replace_once(file, "82CD82B682DF82E9,\r\n", "82CD82B682DF82E9,\"" + text + "\"\r\n");
  }
  const std::string name = "t." + format;
  write_file(dir / name, file);
  return name;
}

// Where record 3's fields start: after the header, the group table and three records.
std::size_t record3_fields(const std::string& container) {
  std::size_t group_table = 0;
  for (std::size_t k = 0; k < 4; ++k) group_table |= std::size_t{static_cast<unsigned char>(container[12 + k])} << (8 * k);
  return 32 + group_table + 3 * 12;
}

TEST(StrkitApply, EachFormatWritesOneRecordAndNothingElse) {
  Workdir w;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", w.path / "s.bin");
  const std::string original = read_file(w.path / "s.bin");
  const std::vector<std::string> before = listing_lines(w.path / "s.bin");
  for (const std::string format : {"po", "jsonl", "csv"}) {
    for (const bool grow : {false, true}) {
      SCOPED_TRACE(format + (grow ? " grow" : " fit"));
      const std::string text = grow ? "Continue the game" : "Start";
      const std::string name = translated(w.path, format, text);
      std::vector<std::string> args = {"apply", "s.bin", name, "-o", "out.bin"};
      if (grow) args.push_back("--grow");
      const RunResult r = strkit(args, w.path);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string result = read_file(w.path / "out.bin");
      const std::vector<std::size_t> changed = differing(original, result);
      ASSERT_FALSE(changed.empty());
      if (grow) {
        EXPECT_NE(r.out.find("record:3: 8 -> 17 bytes, moved from 0x00000019 to "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("the file grew by 17 bytes"), std::string::npos) << r.out;
        EXPECT_EQ(result.size(), original.size() + 17);
        EXPECT_EQ(result.substr(original.size()), text);
      } else {
        EXPECT_EQ(r.out, "record:3: 8 -> 5 bytes, in place at 0x00000019\n1 record changed (1 in place, 0 moved)\n");
        EXPECT_EQ(result.size(), original.size());
      }
      const std::size_t fields = record3_fields(original);
      for (const std::size_t k : changed) {
        const bool length_field = k >= fields + 4 && k < fields + 8;
        const bool offset_field = grow && k >= fields + 8 && k < fields + 12;
        const std::size_t span = original.find("\x82\xCD\x82\xB6\x82\xDF\x82\xE9");
        const bool in_span = !grow && k >= span && k < span + 8;
        EXPECT_TRUE(length_field || offset_field || in_span) << "byte " << k;
      }
      const std::vector<std::string> after = listing_lines(w.path / "out.bin");
      ASSERT_EQ(after.size(), before.size());
      std::size_t differ = 0;
      for (std::size_t k = 0; k < after.size(); ++k) {
        if (after[k] == before[k]) continue;
        ++differ;
        EXPECT_NE(after[k].find(utf16(text)), std::string::npos);
      }
      EXPECT_EQ(differ, 1u);
    }
  }
}

TEST(StrkitApply, IdentityIsByteForByte) {
  Workdir w;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", w.path / "s.bin");
  ASSERT_EQ(strkit({"export", "s.bin", "-o", "ex"}, w.path).status, 0);
  const std::string po = read_file(w.path / "ex/s.bin.po");
  // Every msgstr its msgid: text and byte notation alike.
  std::string same;
  std::string last_msgid;
  std::size_t start = 0;
  while (start < po.size()) {
    std::size_t end = po.find('\n', start);
    std::string line = po.substr(start, end - start);
    if (line.rfind("msgid ", 0) == 0) last_msgid = line.substr(6);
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

TEST(StrkitApply, RefusalsLeaveNoOutput) {
  Workdir w;
  build::Container c;
  c.add_group({"Hello"});
  const std::uint32_t at = c.add_string("Good morning");
  c.add_group(1, build::RawRecord{0, 3, at + 9});
  c.add_group(1, build::RawRecord{0, 12, at});
  write_file(w.path / "c.bin", build::serialize(c));
  write_file(w.path / "link.bin", std::string());
  fs::remove(w.path / "link.bin");
  fs::create_symlink("c.bin", w.path / "link.bin");
  const auto po = [](std::string_view entries) {
    return "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + std::string(entries);
  };
  write_file(w.path / "long.po", po("msgctxt \"record:0\"\nmsgid \"Hello\"\nmsgstr \"Hello world\"\n\n"
                                    "msgctxt \"record:2\"\nmsgid \"Good morning\"\nmsgstr \"Good evening\"\n\n"
                                    "msgctxt \"record:1\"\nmsgid \"ing\"\nmsgstr \"caf\xC3\xA9\"\n"));
  write_file(w.path / "stale.po", po("msgctxt \"record:0\"\nmsgid \"Hallo\"\nmsgstr \"Hi\"\n"));
  write_file(w.path / "fuzzy.po", po("#, fuzzy\nmsgctxt \"record:0\"\nmsgid \"Hello\"\nmsgstr \"Hi\"\n"));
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
    fs::remove(w.path / "out.bin");
    const std::string container = read_file(w.path / "c.bin");
    const RunResult r = strkit(k.args, w.path);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(fs::exists(w.path / "out.bin"), k.written);
    EXPECT_EQ(read_file(w.path / "c.bin"), container);
    if (k.written) {
      EXPECT_EQ(read_file(w.path / "out.bin"), container);  // the fuzzy entry was skipped
    }
  }
  const RunResult fuzzy = strkit({"apply", "c.bin", "fuzzy.po", "-o", "out.bin", "--fuzzy"}, w.path);
  EXPECT_EQ(fuzzy.status, 0) << fuzzy.err;
  EXPECT_EQ(read_file(w.path / "out.bin").substr(0, 2), read_file(w.path / "c.bin").substr(0, 2));
  EXPECT_NE(read_file(w.path / "out.bin"), read_file(w.path / "c.bin"));
  std::size_t temporaries = 0;
  for (const auto& entry : fs::directory_iterator(w.path)) temporaries += entry.path().filename().string().find("out.bin") != std::string::npos && entry.path().filename() != "out.bin";
  EXPECT_EQ(temporaries, 0u);
}

// A translation that drops a control code or changes a C format text's
// directives is refused in every format unless --allow-code-changes; a
// different number of line feeds is a warning on the report.
TEST(StrkitApply, CodeChangesAreRefusedUnlessAllowed) {
  Workdir w;
  build::Container c;
  c.add_group({"\x82\xA0\x01\x82\xA2\x82\xA4"});  // record 0, at 0x00
  c.add_group({"%d items"});                      // record 1, at 0x07
  c.add_group({"line\nfeed"});                    // record 2, at 0x0F
  write_file(w.path / "c.bin", build::serialize(c));
  const std::string head = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  const std::string entries0 = "msgctxt \"record:0\"\nmsgid \"\xE3\x81\x82\xE2\x9F\xA6" "01\xE2\x9F\xA7\xE3\x81\x84\xE3\x81\x86\"\nmsgstr \"aiu\"\n\n";
  const std::string entries2 = "msgctxt \"record:2\"\nmsgid \"\"\n\"line\\n\"\n\"feed\"\nmsgstr \"one line\"\n";
  write_file(w.path / "t.po", head + entries0 + "#, c-format\nmsgctxt \"record:1\"\nmsgid \"%d items\"\nmsgstr \"items\"\n\n" + entries2);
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
    EXPECT_EQ(r.err, "strkit: " + name + ": " + refused + "strkit: " + name + ": " + refused1 +
                         "strkit: out.bin: not written: 2 refusals\n");
    EXPECT_FALSE(fs::exists(w.path / "out.bin"));
    const RunResult allowed = strkit({"apply", "c.bin", name, "-o", "out.bin", "--allow-code-changes"}, w.path);
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(allowed.err, "");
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
  build::Container old_c;
  for (const char* s : {"alpha", "bravo", "charlie", "delta", "xray"}) old_c.add_group({s});
  build::Container new_c = old_c;
  new_c.pool.replace(new_c.records[1].offset, 5, "BRAVO");
  const std::uint32_t echo = new_c.add_string("echo");
  new_c.records = {old_c.records[0], new_c.records[1], old_c.records[4], {0, 4, echo}, old_c.records[3]};
  write_file(dir / "v1.bin", build::serialize(old_c));
  write_file(dir / "v2.bin", build::serialize(new_c));
}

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
      const std::string start = text.out == out ? std::string(kind) + " " : std::string("{\"change\":\"") + kind + "\"";
      for (std::size_t at = 0; at != std::string::npos; at = out.find('\n', at + 1)) {
        if (out.compare(at == 0 ? 0 : at + 1, start.size(), start) == 0) ++n;
      }
      EXPECT_EQ(n, 1u) << kind << "\n" << out;
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
  }
  EXPECT_NE(text.out.find("edited record:1 at 0x00000005: \"bravo\" -> \"BRAVO\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("added record:3 at 0x0000001A: \"echo\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("removed record:2 at 0x0000000A: \"charlie\""), std::string::npos) << text.out;
  EXPECT_EQ(strkit({"diff", "v1.bin", "missing.bin"}, w.path).status, 2);
}

TEST(StrkitUpdate, CarriesTranslationsAsMsgmergeDoes) {
  Workdir w;
  two_versions(w.path);
  ASSERT_EQ(strkit({"export", "v1.bin", "-o", "ex", "--language", "fr"}, w.path).status, 0);
  std::string po = read_file(w.path / "ex/v1.bin.po");
  for (const auto& [from, to] : {std::pair{"alpha", "ALPHA-fr"}, std::pair{"bravo", "BRAVO-fr"},
                                 std::pair{"charlie", "CHARLIE-fr"}, std::pair{"delta", "DELTA-fr"}}) {
    po = replace_once(po, "msgid \"" + std::string(from) + "\"\nmsgstr \"\"", "msgid \"" + std::string(from) + "\"\nmsgstr \"" + to + "\"");
  }
  write_file(w.path / "v1.po", po);
  const RunResult r = strkit({"update", "v1.po", "v2.bin", "-o", "v2.po"}, w.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 translations kept, 1 fuzzy, 2 untranslated, 1 obsolete\n");
  const std::string out = read_file(w.path / "v2.po");
  const strkit::TranslationFile file = strkit::read_translations(out, strkit::TranslationFormat::po);
  ASSERT_EQ(file.error, "");
  std::vector<std::string> seen;
  for (const strkit::TranslationEntry& e : file.entries) {
    seen.push_back(e.key + " " + e.source + "=" + e.translation + (e.fuzzy ? " fuzzy" : "") + (e.obsolete ? " obsolete" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"record:0 alpha=ALPHA-fr", "record:1 BRAVO=BRAVO-fr fuzzy",
                                            "record:2 xray=", "record:3 echo=", "record:4 delta=DELTA-fr",
                                            "record:2 charlie=CHARLIE-fr obsolete"}));
  EXPECT_NE(out.find("#, fuzzy\n#| msgid \"bravo\"\nmsgctxt \"record:1\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"Language: fr\\n\""), std::string::npos);
  if (std::system("msgfmt --version > /dev/null 2>&1") == 0) {
    const std::string check = "msgfmt --check -o /dev/null '" + (w.path / "v2.po").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  // It applies to the new version: the fuzzy entry is skipped.
  const RunResult applied = strkit({"apply", "v2.bin", "v2.po", "-o", "v2.fr.bin", "--grow"}, w.path);
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_NE(applied.out.find("2 records changed"), std::string::npos) << applied.out;
  EXPECT_NE(applied.out.find("1 fuzzy entry skipped"), std::string::npos) << applied.out;
}

// The Windows build, under an emulator, writes and prints the same bytes.
TEST(StrkitWine, ApplyDiffAndUpdateMatchTheNativeBuild) {
  if (!strkit_is_overridden()) GTEST_SKIP() << "needs STRKIT_TOOL running the Windows build";
  Workdir w;
  fs::copy_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin", w.path / "s.bin");
  two_versions(w.path);
  const std::string grow = translated(w.path, "po", "Continue the game");
  write_file(w.path / "v1.po", read_file(w.path / grow));
  const auto native = [&](const std::vector<std::string>& args) {
    return run_tool(args, {.cwd = w.path, .program = STRKIT_BINARY});
  };
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const std::vector<std::vector<std::string>> runs = {
      {"apply", "s.bin", grow, "-o", "OUT", "--grow"},
      {"apply", "s.bin", grow, "-o", "OUT"},
      {"diff", "v1.bin", "v2.bin"},
      {"diff", "v1.bin", "v2.bin", "--format", "jsonl"},
      {"update", "v1.po", "v2.bin", "-o", "OUT.po"},
  };
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(args[0] + " " + args.back());
    for (std::string& a : args) if (a == "OUT") a = "win.bin"; else if (a == "OUT.po") a = "win.po";
    const RunResult windows = strkit(args, w.path);
    for (std::string& a : args) if (a == "win.bin") a = "native.bin"; else if (a == "win.po") a = "native.po";
    const RunResult mine = native(args);
    EXPECT_EQ(windows.status, mine.status) << windows.err << "\n" << mine.err;
    EXPECT_EQ(windows.out, mine.out);
    EXPECT_EQ(windows.err.empty(), mine.err.empty()) << "Windows: " << windows.err << "\nnative: " << mine.err;
    for (const char* name : {"bin", "po"}) {
      const fs::path a = w.path / (std::string("win.") + name), b = w.path / (std::string("native.") + name);
      EXPECT_EQ(fs::exists(a), fs::exists(b));
      if (fs::exists(a) && fs::exists(b)) {
        EXPECT_EQ(read_file(a), read_file(b));
      }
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
  EXPECT_EQ(po.header, "Language: fr\n");
  ASSERT_EQ(po.entries.size(), 2u);
  EXPECT_EQ(po.entries[0].record, 7u);
  EXPECT_EQ(po.entries[0].source, "a\nb\t\"c\\");
  EXPECT_EQ(po.entries[0].translation, "xy");
  EXPECT_TRUE(po.entries[0].fuzzy);
  EXPECT_EQ(po.entries[0].flags, std::vector<std::string>{"c-format"});
  EXPECT_TRUE(po.entries[1].obsolete);
  EXPECT_EQ(po.entries[1].translation, "vieux");

  // CSV: byte-order mark, quoted fields over lines, doubled quotes, any column order.
  const strkit::TranslationFile csv = strkit::read_translations(
      "\xEF\xBB\xBF" "file,translation,record,text\r\nc.bin,\"say \"\"hi\"\"\r\nnow\",12,\"a,b\"\r\n", strkit::TranslationFormat::csv);
  ASSERT_EQ(csv.error, "");
  ASSERT_EQ(csv.entries.size(), 1u);
  EXPECT_EQ(csv.entries[0].record, 12u);
  EXPECT_EQ(csv.entries[0].translation, "say \"hi\"\r\nnow");
  EXPECT_EQ(csv.entries[0].source, "a,b");

  const strkit::TranslationFile jsonl = strkit::read_translations(
      "{\"record\":3,\"text\":\"a\\u0009b\",\"translation\":\"\\u00e9\"}\n\n", strkit::TranslationFormat::jsonl);
  ASSERT_EQ(jsonl.error, "");
  ASSERT_EQ(jsonl.entries.size(), 1u);
  EXPECT_EQ(jsonl.entries[0].source, "a\tb");
  EXPECT_EQ(jsonl.entries[0].translation, "\xC3\xA9");

  struct Bad {
    const char* text;
    strkit::TranslationFormat format;
    const char* error;
  } bad[] = {
      {"msgid \"a\nmsgstr \"\"\n", strkit::TranslationFormat::po, "line 1: malformed string"},
      {"msgstr \"x\"\n", strkit::TranslationFormat::po, "line 1: msgstr without msgid"},
      {"{\"record\":1}\n{\"text\":\"a\"}\n", strkit::TranslationFormat::jsonl, "line 2: no record number"},
      {"{\"record\":1\n", strkit::TranslationFormat::jsonl, "line 1: not a JSON object"},
      {"file,record,translation\r\nx,1,\"open\r\n", strkit::TranslationFormat::csv, "line 2: unterminated quoted field"},
  };
  for (const Bad& b : bad) EXPECT_EQ(strkit::read_translations(b.text, b.format).error, b.error) << b.text;
}

}  // namespace
}  // namespace strdump::testing
