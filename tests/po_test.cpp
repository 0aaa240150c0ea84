// The PO module: what it reads as msgfmt reads it, what it refuses, and
// that what the export writes reads back into the same entries and writes
// out again byte for byte.
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "po/po.h"
#include "strdump/export.h"

namespace strdump::testing {
namespace {

TEST(Po, ReadsEscapesAsMsgfmtDoes) {
  struct Case {
    const char* quoted;
    std::string text;
  } cases[] = {
      {R"("a\nb\tc\r\"\\")", "a\nb\tc\r\"\\"},
      {R"("\a\b\f\v\'\?")", "\a\b\f\v'?"},
      // As many hex digits as follow, the low byte kept; up to three octal digits.
      {R"("a\x4142\101\7")", "aBA\a"},
      {R"("\x41\x7e\1011")", "A~A1"},
      {R"("\0")", std::string(1, '\0')},
      {R"("one" "two")", "onetwo"},
      {R"("")", ""},
  };
  for (const Case& c : cases) {
    const po::ReadResult r = po::read(std::string("msgid \"x\"\nmsgstr ") + c.quoted + "\n");
    ASSERT_EQ(r.error, "") << c.quoted;
    ASSERT_EQ(r.catalogue.entries.size(), 1u);
    EXPECT_EQ(r.catalogue.entries[0].translation, c.text) << c.quoted;
  }
}

TEST(Po, ReadsEveryPartOfAnEntry) {
  const po::ReadResult r = po::read(
      "\xEF\xBB\xBF# header note\n#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Language: fr\\n\"\n\"Content-Type: text/plain; charset=utf-8\\n\"\n"
      "\n# translator\n#  two spaces\n#. extracted\n#: record:7\n#, fuzzy, c-format\n#| msgctxt \"record:6\"\n"
      "#| msgid \"old\"\n#| \"er\"\nmsgctxt \"record:7\"\nmsgid \"\"\n\"new\\n\"\n\"text\"\nmsgstr \"neu\"\n"
      "msgctxt \"p\"\nmsgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"un\"\nmsgstr[1] \"des\"\n"
      "#, fuzzy\n#~| msgid \"gone before\"\n#~ msgctxt \"record:9\"\n#~ msgid \"gone\"\n#~ msgstr \"\"\n#~ \"parti\"\n");
  ASSERT_EQ(r.error, "");
  const po::Catalogue& c = r.catalogue;
  ASSERT_TRUE(c.header.has_value());
  EXPECT_TRUE(c.header->fuzzy);
  EXPECT_EQ(c.header->translator_comments, std::vector<std::string>{"header note"});
  ASSERT_EQ(c.fields.size(), 2u);
  EXPECT_EQ(c.fields[0].name, "Language");
  EXPECT_EQ(c.fields[0].value, "fr");
  ASSERT_EQ(c.entries.size(), 3u);
  const po::Entry& e = c.entries[0];
  EXPECT_EQ(e.translator_comments, (std::vector<std::string>{"translator", "two spaces"}));
  EXPECT_EQ(e.extracted_comments, std::vector<std::string>{"extracted"});
  EXPECT_EQ(e.references, std::vector<std::string>{"record:7"});
  EXPECT_TRUE(e.fuzzy);
  EXPECT_EQ(e.flags, std::vector<std::string>{"c-format"});
  EXPECT_EQ(e.previous_context, "record:6");
  EXPECT_EQ(e.previous_source, "older");
  EXPECT_EQ(e.context, "record:7");
  EXPECT_EQ(e.source, "new\ntext");
  EXPECT_EQ(e.translation, "neu");
  EXPECT_EQ(e.line, 8u);
  EXPECT_EQ(c.entries[1].source_plural, "many");
  EXPECT_EQ(c.entries[1].translation, "un");
  EXPECT_EQ(c.entries[1].plural_translations, std::vector<std::string>{"des"});
  const po::Entry& gone = c.entries[2];
  EXPECT_TRUE(gone.obsolete);
  EXPECT_TRUE(gone.fuzzy);
  EXPECT_EQ(gone.previous_source, "gone before");
  EXPECT_EQ(gone.translation, "parti");
  // Written out and read again, nothing changes.
  const po::ReadResult again = po::read(po::write(c));
  ASSERT_EQ(again.error, "");
  EXPECT_EQ(po::write(again.catalogue), po::write(c));
  EXPECT_NE(po::write(c).find("#, fuzzy\n#~| msgid \"gone before\"\n#~ msgctxt \"record:9\"\n"), std::string::npos);
}

// Header lines that are no "Name: value" field are kept as they are, a
// line that starts with a colon too: read back, the header is the same.
TEST(Po, HeaderLinesWithoutANameReadBackAsTheyWere) {
  const po::ReadResult r = po::read(
      "msgid \"\"\nmsgstr \"\"\n\"Language: fr\\n\"\n\"no field here\\n\"\n\": 2024-01-01 x: y\\n\"\n\"X-Odd:value\\n\"\n");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.catalogue.fields.size(), 4u);
  EXPECT_EQ(r.catalogue.fields[2].name, "");
  EXPECT_EQ(r.catalogue.fields[2].value, ": 2024-01-01 x: y");
  EXPECT_EQ(po::header_text(r.catalogue.fields), "Language: fr\nno field here\n: 2024-01-01 x: y\nX-Odd: value\n");
  const po::ReadResult again = po::read(po::write(r.catalogue));
  ASSERT_EQ(again.error, "");
  EXPECT_EQ(po::header_text(again.catalogue.fields), po::header_text(r.catalogue.fields));
}

TEST(Po, RefusesWhatMsgfmtRefusesWithTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
       "line 1: the header's charset is ISO-8859-1; strkit reads UTF-8 only (convert the file with msgconv "
       "--to-code=UTF-8)"},
      {"msgid \"a\nmsgstr \"\"\n", "line 1: malformed string"},
      {"msgid \"a\"\nmsgstr \"\\q\"\n", "line 2: malformed string: unknown escape \\q"},
      {"msgid \"a\"\nmsgstr \"\\x\"\n", "line 2: malformed string: \\x without hex digits"},
      {"msgstr \"x\"\n", "line 1: msgstr without msgid"},
      {"msgid \"a\"\nmsgid \"b\"\nmsgstr \"\"\n", "line 2: msgid without msgstr"},
      {"msgid \"a\"\n", "line 1: msgid without msgstr"},
      {"msgid \"a\"\nmsgstr \"\"\nmsgstr \"\"\n", "line 3: a second msgstr"},
      {"\"x\"\n", "line 1: a string that continues nothing"},
      {"msgid \"a\"\nmsgtxt \"b\"\n", "line 2: unknown keyword 'msgtxt'"},
      {"msgid \"a\"\nmsgstr \"\xE9t\xE9\"\n", "line 2: not UTF-8 (byte 9 of the line)"},
  };
  for (const Case& c : cases) EXPECT_EQ(po::read(c.text).error, c.error) << c.text;
}

// A line feed or another control character in the container's name or in
// the language becomes the byte notation: it cannot add a header field.
TEST(Po, HeaderValuesCannotInjectFields) {
  ExportOptions options;
  options.file = "a\nX-Injected: yes.bin";
  options.language = "fr\r\nPlural-Forms: nplurals=9;";
  options.date = "2024-01-01 00:00+0000";
  const std::string out = export_records({}, ExportFormat::po, options).bytes;
  const po::ReadResult r = po::read(out);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.catalogue.fields.size(), 10u) << out;
  EXPECT_EQ(*po::find_field(r.catalogue.fields, "Project-Id-Version"), "a\xE2\x9F\xA6" "0A\xE2\x9F\xA7X-Injected: yes.bin");
  EXPECT_EQ(*po::find_field(r.catalogue.fields, "Language"),
            "fr\xE2\x9F\xA6" "0D\xE2\x9F\xA7\xE2\x9F\xA6" "0A\xE2\x9F\xA7Plural-Forms: nplurals=9;");
  EXPECT_EQ(po::find_field(r.catalogue.fields, "X-Injected"), nullptr);
  EXPECT_EQ(po::find_field(r.catalogue.fields, "Plural-Forms"), nullptr);
}

// The export's fast entries and the module's writer are one format: every
// kind of text reads back into the model and is written again unchanged.
TEST(Po, ExportReadsBackAndWritesTheSameBytes) {
  std::vector<Record> records;
  const char* texts[] = {"plain", "one\n0x00000000,   2, AB", "say \"hi\", \\ ok", "HP %d/%5.2f %s", "100% sure",
                         "msgid \"x\"\nmsgstr \"y\"", "a;b,c\r\nd\te", "\x82\xb1\x82\xf1", ("abc\x00" "d"), "line\n"};
  std::uint32_t n = 0;
  for (const char* t : texts) {
    const std::string raw = n == 8 ? std::string(t, 5) : std::string(t);
    records.push_back(Record{n, n, 16 * n, static_cast<std::int32_t>(raw.size()), raw, {}});
    ++n;
  }
  for (const ExportFormat format : {ExportFormat::po, ExportFormat::pot}) {
    const std::string out = export_records(records, format, {"c.bin", "fr", "2024-01-01 00:00+0000"}).bytes;
    const po::ReadResult r = po::read(out);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.catalogue.entries.size(), records.size());
    EXPECT_EQ(r.catalogue.entries[1].source, "one\n0x00000000,   2, AB");
    EXPECT_EQ(r.catalogue.entries[3].flags, std::vector<std::string>{"c-format"});
    EXPECT_EQ(po::write(r.catalogue), out);
    // Without comments: the same entries less their #. and #: lines, and
    // the same line numbers.
    const po::ReadResult lean = po::read(out, po::ReadOptions{false});
    ASSERT_EQ(lean.error, "");
    ASSERT_EQ(lean.catalogue.entries.size(), records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
      po::Entry full = r.catalogue.entries[k];
      EXPECT_FALSE(full.extracted_comments.empty());
      full.extracted_comments.clear();
      full.references.clear();
      const po::Entry& e = lean.catalogue.entries[k];
      EXPECT_EQ(std::tie(e.context, e.source, e.translation, e.flags, e.fuzzy, e.line, e.extracted_comments, e.references),
                std::tie(full.context, full.source, full.translation, full.flags, full.fuzzy, full.line,
                         full.extracted_comments, full.references));
    }
  }
  // A malformed file is refused at the same line either way.
  const std::string bad = "#. note\n#: record:1\nmsgid \"a\"\nmsgstr \"b\n";
  EXPECT_EQ(po::read(bad, po::ReadOptions{false}).error, po::read(bad).error);
  EXPECT_NE(po::read(bad).error, "");
}

}  // namespace
}  // namespace strdump::testing
