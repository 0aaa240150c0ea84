// strkit pretranslate end to end with a stand-in program of our own
// (mock_translator.cpp). Under Wine (STRKIT_TOOL runs strkit.exe, which
// runs the Windows build of the program) each run is made by the native
// build too, and the two must give the same bytes.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "strdump/po.h"
#include "strkit_support.h"
#include "test_support.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;

// The program for the build under test: the Windows one, by its Windows
// name, under Wine.
std::string translator() {
  // An unset or empty variable gives an empty name, which the skip macro below turns into a
  // skipped test rather than a failed one.
  if (strkit_is_overridden()) {
    const char* exe = std::getenv("STRKIT_MOCK_TRANSLATOR");
    if (exe == nullptr || *exe == '\0') return {};
    // Wine maps drive Z: to the root of the Unix file system, so /tmp/m.exe becomes Z:\tmp\m.exe.
    // The path is made absolute first because the program is started from a test's temporary
    // folder, where a relative one would not resolve.
    std::string name = "Z:" + fs::absolute(exe).string();
    for (char& c : name) c = c == '/' ? '\\' : c;
    return name;
  }
  return MOCK_TRANSLATOR;
}

// A macro, not a function: GTEST_SKIP returns from the function it stands in, so a helper would
// end itself and let the test body go on. It has to come first in each test body that needs the
// program.
#define SKIP_WITHOUT_TRANSLATOR()                                                                       \
  if (translator().empty()) GTEST_SKIP() << "needs STRKIT_MOCK_TRANSLATOR, the Windows build of mock_translator"

struct Outcome {
  RunResult run;
  std::string output;  // the file written, or empty
};

// `args` with {PROG} as the program, run in `dir` by the build under test;
// under Wine once more by the native build, whose outcome must be the same.
Outcome pretranslate(const fs::path& dir, std::vector<std::string> args, const std::string& output,
                     const std::vector<std::string>& reset = {}) {
  // Makes one run from start to end. It works on a copy of `args`, since {PROG} becomes a
  // different path for each build and the second run needs the placeholder still in place.
  const auto run_with = [&](const std::string& program, bool native) {
    // Done before each of the two runs, so that the native one does not start from files the
    // Windows one left, such as the program's call counter. Removing a file that does not exist is
    // no error.
    for (const std::string& file : reset) fs::remove(dir / file);
    std::vector<std::string> line = args;
    for (std::string& word : line) {
      // Replaces the first {PROG} of a word; 6 is the placeholder's length. The quotes around it
      // in the command stay, which keeps a path with blanks in one piece.
      if (const std::size_t at = word.find("{PROG}"); at != std::string::npos) word.replace(at, 6, program);
    }
    Outcome o;
    o.run = native ? run_tool(line, {.cwd = dir, .program = STRKIT_BINARY}) : strkit(line, dir);
    // Reads whatever lies at that path after the run. A file left by an earlier call would pass
    // for this run's output if the run wrote none, so a test that reuses a name should list it in
    // `reset`.
    if (fs::exists(dir / output)) o.output = read_file(dir / output);
    return o;
  };
  // The output may also be the input, as when a stopped run is resumed on its own output. Its
  // bytes are saved before the first run overwrites them and put back before the native run, so
  // both builds start from the same file.
  const fs::path saved = dir / (output + ".before");
  const bool in_place = fs::exists(dir / output);
  if (in_place) fs::copy_file(dir / output, saved, fs::copy_options::overwrite_existing);
  Outcome tested = run_with(translator(), false);
  if (strkit_is_overridden()) {
    const std::string windows_output = tested.output;
    if (in_place) fs::copy_file(saved, dir / output, fs::copy_options::overwrite_existing);
    const Outcome native = run_with(MOCK_TRANSLATOR, true);
    EXPECT_EQ(tested.run.status, native.run.status);
    EXPECT_EQ(tested.run.out, native.run.out);
    EXPECT_EQ(tested.run.err, native.run.err);
    EXPECT_EQ(windows_output, native.output);
  }
  // The outcome returned is that of the build under test, but under Wine the file now on disk is
  // the one the native run wrote. The comparisons above make the two interchangeable for a later
  // step.
  return tested;
}

// A catalogue of five records, in `format`: plain text, a code in the
// middle, two lines, Japanese, and plain text again.
fs::path exported(const TempDir& dir, const std::string& format) {
  build::Container c;
  // The literal is split after \x01 because a hex escape takes every hex digit that follows:
  // "\x01b" would be the single byte 1B. Record 1 is thus the three bytes 61 01 62.
  for (const std::string_view text : {std::string_view("hello"), std::string_view("a\x01" "b", 3),
                                      std::string_view("line one\nline two"), std::string_view("\x82\xb1\x82\xf1"),
                                      std::string_view("bye")}) {
    c.add_group({text});  // the listing's walk takes a group's first record
  }
  write_file(dir / "game.bin", build::serialize(c));
  // Pins the time the export sees, so its output does not depend on when the test runs. The
  // variable belongs to the whole process and is unset again below, so that later runs do not
  // inherit it.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  // The export is made by the native build even under Wine, so both builds of pretranslate read
  // one and the same catalogue.
  const RunResult r = run_tool({"export", "--format", format, "-o", "ex", "game.bin"},
                               {.cwd = dir.path(), .program = STRKIT_BINARY});
  unsetenv("SOURCE_DATE_EPOCH");
  // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns a path.
  EXPECT_EQ(r.status, 0) << r.err;
  return fs::path("ex") / ("game.bin." + format);
}

TEST(StrkitPretranslate, DraftsAreCheckedAndMarkedFuzzy) {
  SKIP_WITHOUT_TRANSLATOR();
  TempDir dir;
  const std::string po = exported(dir, "po").string(), jsonl = exported(dir, "jsonl").string();
  const Outcome upper = pretranslate(dir.path(), {"pretranslate", po, "-o", "out.po", "--command", "'{PROG}' upper"}, "out.po");
  EXPECT_EQ(upper.run.status, 0) << upper.run.err;
  EXPECT_EQ(upper.run.out,
            "5 untranslated entries: 0 from earlier catalogues, 5 from the program (5 of all filled marked fuzzy), "
            "0 drafts refused, 0 left untranslated\n");
  // The whole entry is compared, which fixes the order of its lines too: the new translator
  // comment goes above the extracted ones, and the fuzzy flag between the reference and the
  // context.
  EXPECT_NE(upper.output.find("# pretranslated by mock_translator\n#. group 0, offset 0x00000000, length 5\n"
                              "#. budget: 5 bytes\n#. raw: 68656C6C6F\n#: record:0\n#, fuzzy\nmsgctxt \"record:0\"\n"
                              "msgid \"hello\"\nmsgstr \"HELLO\"\n"),
            std::string::npos)
      << upper.output;
  // The control code 01 is spelled as the digits 01 in white square brackets (U+27E6, U+27E7) and
  // comes through unchanged between the two drafted letters. The literals are split because 0 and
  // B would be read as part of the escapes before them.
  EXPECT_NE(upper.output.find("msgstr \"A\xE2\x9F\xA6" "01\xE2\x9F\xA7" "B\"\n"), std::string::npos);

  const Outcome dropped =
      pretranslate(dir.path(), {"pretranslate", jsonl, "-o", "out.jsonl", "--command", "'{PROG}' drop-token"}, "out.jsonl");
  // One refused draft makes the status 1, yet the output is still written with the other drafts in
  // it.
  EXPECT_EQ(dropped.run.status, 1);
  // The message names the code as 1 in double angle brackets (U+27EA, U+27EB), the token form, not
  // as the 01 in square brackets that the catalogue holds.
  EXPECT_EQ(dropped.run.err, "strkit: " + jsonl + ": record:1: refused: its codes differ: it drops \xE2\x9F\xAA" "1\xE2\x9F\xAB\n");
  EXPECT_NE(dropped.output.find("\"text\":\"hello\",\"raw\":\"68656C6C6F\",\"translation\":\"HELLO\",\"fuzzy\":true,"
                                "\"comment\":\"pretranslated by mock_translator\"}\n"),
            std::string::npos)
      << dropped.output;
  // The refused record keeps an empty translation and gets neither the fuzzy mark nor the comment,
  // so a later run finds it untranslated.
  EXPECT_NE(dropped.output.find("\"raw\":\"610162\",\"translation\":\"\"}\n"), std::string::npos);

  const Outcome merged =
      pretranslate(dir.path(), {"pretranslate", po, "-o", "merged.po", "--command", "'{PROG}' merge-lines"}, "merged.po");
  EXPECT_EQ(merged.run.status, 1);
  // Record 2 is "line one", a line feed, "line two"; a draft that joins the lines has 0 line feeds
  // against 1.
  EXPECT_EQ(merged.run.err, "strkit: " + po + ": record:2: refused: 0 line feeds, its text has 1\n");
}

// Export-shaped catalogues are read and written in place, anything else
// through the PO model; either way the output is what the model makes of the
// file with the drafts filled in. `upper` changes ASCII letters only, so a
// draft is the source in upper case.
TEST(StrkitPretranslate, EveryLayoutOfPoIsWrittenAsTheModelWritesIt) {
  SKIP_WITHOUT_TRANSLATOR();
  const std::string header =
      "msgid \"\"\nmsgstr \"\"\n\"Language: en\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  // Each entry tests one rule of what gets a draft. The first record:0, record:1, the fuzzy but
  // empty record:3 and the entry without a context are filled; record:2 has a translation, the
  // second record:0 repeats a key, and record:9 has no text.
  const std::string entries =
      "\n#. budget: 40 bytes\n#: record:0\nmsgctxt \"record:0\"\nmsgid \"abc\"\nmsgstr \"\"\n"
      "\n# kept\n#. x\n#, c-format, no-wrap\nmsgctxt \"record:1\"\nmsgid \"\"\n\"two\\n\"\n\"lines \\\"q\\\" \\\\ \\t\"\n"
      "msgstr \"\"\n"
      "\nmsgctxt \"record:2\"\nmsgid \"done\"\nmsgstr \"fait\"\n"
      "\n#, fuzzy\nmsgctxt \"record:3\"\nmsgid \"f\\n\"\nmsgstr \"\"\n"
      "\nmsgid \"no context\"\nmsgstr \"\"\n"
      "\nmsgctxt \"record:0\"\nmsgid \"same key\"\nmsgstr \"\"\n"
      "\nmsgctxt \"record:9\"\nmsgid \"\"\nmsgstr \"\"\n";
  const std::string canonical = header + entries;
  // Changes the first match in the canonical text. The check names a pattern that no longer occurs
  // before replace() throws on the position npos, so an edit to `entries` that breaks a case is
  // easy to trace.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string s = canonical;
    const std::size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  std::string crlf;
  for (const char c : canonical) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The first case is the canonical text; the others each depart from it in one way.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"as the export writes it", canonical},
      {"flags without a space", replaced("#, c-format", "#,c-format")},
      {"fuzzy after another flag", replaced("#, c-format, no-wrap", "#, c-format, fuzzy, no-wrap")},
      {"a comment with blanks around", replaced("#. x\n", "#.  x \n")},
      {"comments out of order", replaced("#. budget: 40 bytes\n#: record:0\n", "#: record:0\n#. budget: 40 bytes\n")},
      {"a string in two pieces", replaced("msgid \"abc\"", "msgid \"a\" \"bc\"")},
      {"a string split otherwise", replaced("msgid \"\"\n\"two\\n\"", "msgid \"two\\n\"")},
      {"an octal escape", replaced("msgid \"abc\"", "msgid \"\\141bc\"")},
      {"line ends CR LF", crlf},
      {"a byte order mark", "\xEF\xBB\xBF" + canonical},
      {"two empty lines", replaced("\n\nmsgctxt \"record:2\"", "\n\n\nmsgctxt \"record:2\"")},
      {"no empty line", replaced("\n\nmsgctxt \"record:2\"", "\nmsgctxt \"record:2\"")},
      {"no last line feed", canonical.substr(0, canonical.size() - 1)},
      {"an obsolete entry", canonical + "\n#~ msgid \"old\"\n#~ msgstr \"alt\"\n"},
      {"a plural entry", canonical + "\nmsgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n"},
      {"a previous string", replaced("#, fuzzy\n", "#, fuzzy\n#| msgid \"g\"\n")},
      {"no header", entries.substr(1)},
      {"a header field without its space", replaced("Content-Type: text", "Content-Type:text")},
  };
  const TempDir dir;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    write_file(dir / "in.po", text);
    po::ReadResult model = po::read(text);
    ASSERT_EQ(model.error, "");
    std::vector<std::string> seen;
    for (po::Entry& e : model.catalogue.entries) {
      // An entry without a context is known by the line it starts on, as in the program's own
      // messages.
      const std::string key = e.context ? *e.context : "line:" + std::to_string(e.line);
      const bool first = std::find(seen.begin(), seen.end(), key) == seen.end();
      // A key is noted after this test, so an entry that is passed over does not claim it: a
      // translated entry would not keep a later one with the same key from being filled.
      if (e.obsolete || e.source_plural || !e.translation.empty() || e.source.empty() || !first) continue;
      seen.push_back(key);
      for (const char c : e.source) e.translation += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      e.fuzzy = true;
      e.translator_comments.push_back("pretranslated by mock_translator");
    }
    // The loop reuses out.po, so it is reset before each run; otherwise a run that wrote nothing
    // would be judged by the previous case's output.
    const Outcome out =
        pretranslate(dir.path(), {"pretranslate", "in.po", "-o", "out.po", "--command", "'{PROG}' upper"}, "out.po",
                     {"out.po"});
    EXPECT_EQ(out.run.status, 0) << out.run.err;
    EXPECT_EQ(out.output, po::write(model.catalogue));
  }
}

// A catalogue large enough to be read in parts on several threads, through
// several batches whose answers are checked while the program writes and
// whose output is made in pieces: the same bytes as the model gives. A key
// given twice and an entry without a context lie far from the first part.
TEST(StrkitPretranslate, ALargeCatalogueReadInPartsIsWrittenAsTheModelWritesIt) {
  SKIP_WITHOUT_TRANSLATOR();
  std::string text =
      "msgid \"\"\nmsgstr \"\"\n\"Language: en\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  // The moduli mix the shapes independently: a flag at 3, 10, 17 and so on, a two-line text at 1,
  // 6, 11, and a finished translation at 0, 11, 22.
  for (int n = 0; n < 20000; ++n) {
    const std::string key = "record:" + std::to_string(n);
    text += "\n#. budget: 90 bytes\n#: " + key + "\n";
    if (n % 7 == 3) text += "#, c-format\n";
    text += "msgctxt \"" + key + "\"\n";
    if (n % 5 == 1) {
      text += "msgid \"\"\n\"line " + std::to_string(n) + " of \\\"two\\\"\\n\"\n\"and \xE3\x81\x82 \\\\ more\"\n";
    } else {
      text += "msgid \"entry number " + std::to_string(n) + " \xE2\x9F\xA6" "01\xE2\x9F\xA7 text\"\n";
    }
    text += n % 11 == 0 ? "msgstr \"done\"\n" : "msgstr \"\"\n";
    if (n == 18500) text += "\nmsgid \"far from any context, and \xE2\x9F\xAA\"\nmsgstr \"\"\n";
    // Record 12 is not a multiple of 11, so its first entry is untranslated and takes the key;
    // this repeat must stay empty.
    if (n == 19700) text += "\nmsgctxt \"record:12\"\nmsgid \"the key again\"\nmsgstr \"\"\n";
  }
  const TempDir dir;
  write_file(dir / "big.po", text);
  po::ReadResult model = po::read(text);
  ASSERT_EQ(model.error, "");
  std::set<std::string> seen;
  std::size_t filled = 0;
  std::string refused;  // the entry keyed by its line, whose text holds a token's bracket
  for (po::Entry& e : model.catalogue.entries) {
    const std::string key = e.context ? *e.context : "line:" + std::to_string(e.line);
    // The key is inserted last, after the other two tests have passed, for the same reason as in
    // the test above.
    if (!e.translation.empty() || e.source.empty() || !seen.insert(key).second) continue;
    if (!e.context) {
      refused = "strkit: big.po: " + key + ": refused: its text holds \xE2\x9F\xAA or \xE2\x9F\xAB, which tokens are made of\n";
      continue;
    }
    for (const char c : e.source) e.translation += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    e.fuzzy = true;
    e.translator_comments.push_back("pretranslated by mock_translator");
    ++filled;
  }
  // Over 20000 entries this asks for about 105 bytes each, so a shorter text or a smaller loop can
  // fall below it.
  ASSERT_GT(text.size(), std::size_t{2} << 20);  // loaded on two threads, read in many parts
  const Outcome out = pretranslate(
      dir.path(), {"pretranslate", "big.po", "-o", "out.po", "--batch", "700", "--command", "'{PROG}' upper"}, "out.po");
  EXPECT_EQ(out.run.status, 1);
  EXPECT_EQ(out.run.err, refused);
  // Of 20000 records 1819 are multiples of 11, which leaves 18181 to fill. The refused entry is
  // counted as untranslated too, giving 18182, while the repeated key is not counted.
  EXPECT_EQ(out.run.out, std::to_string(filled + 1) + " untranslated entries: 0 from earlier catalogues, " +
                             std::to_string(filled) + " from the program (" + std::to_string(filled) +
                             " of all filled marked fuzzy), 1 draft refused, 1 left untranslated\n");
  // Compared with == inside EXPECT_TRUE so that a failure does not print two texts of several
  // megabytes.
  EXPECT_TRUE(out.output == po::write(model.catalogue)) << "the output differs from the model's";
}

// The output is made before the program runs: one that cannot be written
// costs no run of it.
TEST(StrkitPretranslate, AnOutputThatCannotBeMadeStopsTheRunBeforeTheProgram) {
  SKIP_WITHOUT_TRANSLATOR();
  TempDir dir;
  const std::string po = exported(dir, "po").string();
  const Outcome out = pretranslate(
      dir.path(), {"pretranslate", po, "-o", "no/such/folder/out.po", "--command", "'{PROG}' fail-after 100 state"},
      "no/such/folder/out.po");
  EXPECT_EQ(out.run.status, 2);
  // rfind with position 0 is a test for a prefix; the system's reason after it is left unchecked.
  EXPECT_EQ(out.run.err.rfind("strkit: no/such/folder/out.po: ", 0), 0u) << out.run.err;
  // The program keeps its count of calls in the file `state`, so the file's absence shows it was
  // not started.
  EXPECT_FALSE(fs::exists(dir / "state")) << "the program ran";
}

TEST(StrkitPretranslate, AFailingOrHangingProgramIsStoppedAndTheRunResumes) {
  SKIP_WITHOUT_TRANSLATOR();
  TempDir dir;
  const std::string po = exported(dir, "po").string();
  // With one entry a batch, batches 1 to 3 succeed and batch 4, record:3, fails; one failure is
  // the limit, so record:4 is not sent. The count lives in `state`, which must be reset or the
  // native run would fail from its first batch.
  const Outcome failing = pretranslate(
      dir.path(), {"pretranslate", po, "-o", "out.po", "--batch", "1", "--max-failures", "1", "--command", "'{PROG}' fail-after 3 state"},
      "out.po", {"state", "out.po"});
  EXPECT_EQ(failing.run.status, 1);
  EXPECT_EQ(failing.run.err,
            "strkit: mock_translator: batch 4 (record:3): exited with status 1\n"
            "strkit: mock_translator: 1 failed batch (--max-failures): the run stops; run pretranslate on its output to carry on\n");
  EXPECT_NE(failing.output.find("msgstr \"HELLO\""), std::string::npos);
  EXPECT_NE(failing.output.find("msgid \"bye\"\nmsgstr \"\""), std::string::npos);

  // The stopped run's output is both input and output here. Three of five drafts were kept, so 2
  // entries remain.
  const Outcome rest = pretranslate(dir.path(), {"pretranslate", "out.po", "-o", "out.po", "--command", "'{PROG}' upper"}, "out.po");
  EXPECT_EQ(rest.run.status, 0) << rest.run.err;
  EXPECT_EQ(rest.run.out.rfind("2 untranslated entries: 0 from earlier catalogues, 2 from the program", 0), 0u) << rest.run.out;
  EXPECT_NE(rest.output.find("msgstr \"BYE\""), std::string::npos);

  const auto started = std::chrono::steady_clock::now();
  const Outcome hanging = pretranslate(
      dir.path(), {"pretranslate", po, "-o", "hung.po", "--timeout", "2", "--command", "'{PROG}' sleep 60"}, "hung.po");
  // The bound lies below the 60 seconds the program sleeps, so it holds only if the program was
  // stopped, and leaves room for two runs of 2 seconds under Wine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
  EXPECT_EQ(hanging.run.status, 1);
  EXPECT_EQ(hanging.run.err, "strkit: mock_translator: batch 1 (record:0 to record:4): stopped after 2 seconds (--timeout)\n");
}

TEST(StrkitPretranslate, EarlierCataloguesFillTheSameTexts) {
  SKIP_WITHOUT_TRANSLATOR();
  TempDir dir;
  const std::string po = exported(dir, "po").string();
  // These entries have no context, so they can match by text alone. "Bye" differs from the
  // record's "bye" in case, and the last translation is made too long on purpose.
  write_file(dir / "old.po",
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
             "msgid \"hello\"\nmsgstr \"salut\"\n\nmsgid \"Bye\"\nmsgstr \"ciao\"\n\n"
             "msgid \"line one\\nline two\"\nmsgstr \"far too long for its budget\\nof seventeen\"\n");
  const Outcome matched = pretranslate(dir.path(), {"pretranslate", po, "-o", "out.po", "--tm", "old.po"}, "out.po");
  EXPECT_EQ(matched.run.status, 1);
  // The source is 8 + 1 + 8 = 17 bytes, its budget; the match is 27 + 1 + 12 = 40.
  EXPECT_EQ(matched.run.err, "strkit: " + po +
                                 ": record:2: the match in old.po refused: needs 40 bytes, its budget is 17 "
                                 "(--grow lets it through, for apply --grow)\n");
  EXPECT_NE(matched.output.find("# pretranslated from old.po (the same text)\n"), std::string::npos);
  EXPECT_NE(matched.output.find("#, fuzzy\nmsgctxt \"record:0\"\nmsgid \"hello\"\nmsgstr \"salut\""), std::string::npos);
  // "bye" stays empty: "Bye" is not the same text, and no --command is given to draft it.
  EXPECT_NE(matched.output.find("msgid \"bye\"\nmsgstr \"\""), std::string::npos);
}

}  // namespace
}  // namespace strdump::testing
