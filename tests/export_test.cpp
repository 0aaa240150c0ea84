// The translation files of one container: the shape of each format, the
// keys, and the lossless text: for every record of the sample, the fuzz
// corpus and containers holding every byte class, the exported text read
// back by a JSON parser and taken out of the byte notation is the record's
// raw bytes.
#include "strdump/export.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "container_builder.h"
#include "strdump/text.h"
#include "test_support.h"
#include "translations.h"

namespace strdump {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using namespace std::string_literals;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string hex_of(std::string_view raw) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : raw) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

ExportOptions options_for(std::string file) {
  ExportOptions options;
  options.file = std::move(file);
  options.language = "fr";
  options.date = "2026-01-02 03:04+0000";
  return options;
}

// Every record that the walk lists is one JSON line whose key fields are the
// record's, whose raw field is its bytes, and whose text, out of the
// notation, is those bytes again.
void expect_lossless(std::span<const std::uint8_t> container, const std::string& name) {
  const ContainerRecords records = read_container(container);
  const ContainerExport exported = export_container(container, ExportFormat::jsonl, options_for(name));
  std::size_t k = 0;
  std::size_t start = 0;
  while (start < exported.bytes.size()) {
    const std::size_t end = exported.bytes.find('\n', start);
    ASSERT_NE(end, std::string::npos) << name;
    const nlohmann::json entry = nlohmann::json::parse(exported.bytes.substr(start, end - start));
    start = end + 1;
    ASSERT_LT(k, records.records.size()) << name;
    const Record& r = records.records[k++];
    EXPECT_EQ(entry.at("record").get<std::uint32_t>(), r.record) << name;
    EXPECT_EQ(entry.at("group").get<std::uint32_t>(), r.group) << name;
    EXPECT_EQ(entry.at("offset").get<std::uint32_t>(), r.offset) << name;
    EXPECT_EQ(entry.at("length").get<std::int32_t>(), r.length) << name;
    EXPECT_EQ(entry.at("raw").get<std::string>(), hex_of(r.raw)) << name << " record " << r.record;
    const Encoded back = from_notation(entry.at("text").get<std::string>());
    ASSERT_TRUE(back.ok) << name << " record " << r.record << ": " << back.reason;
    EXPECT_EQ(hex_of(back.bytes), hex_of(r.raw)) << name << " record " << r.record;
  }
  EXPECT_EQ(k, records.records.size()) << name;
}

TEST(Export, LosslessOverTheSampleAndTheFuzzCorpus) {
  std::vector<fs::path> files{fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin"};
  for (const char* corpus : {"fuzz/corpus/listing", "fuzz/corpus/decode"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(STRDUMP_SOURCE_DIR) / corpus)) files.push_back(entry.path());
  }
  std::size_t records = 0;
  for (const fs::path& file : files) {
    const std::string bytes = testing::read_file(file);
    const std::vector<std::uint8_t> container = bytes_of(bytes);
    expect_lossless(container, file.filename().string());
    records += read_container(container).records.size();
  }
  EXPECT_GT(records, 20u);
}

// Every lead byte followed by every byte, every single byte, NUL and what
// follows it, and random strings: each byte class in every context.
std::vector<std::uint8_t> every_byte_class() {
  build::Container c;
  std::vector<std::string> strings;
  for (int lead = 0; lead < 256; ++lead) {
    std::string s = "A";  // a third byte of 0 would leave the record out
    for (int trail = 0; trail < 256; ++trail) {
      s += static_cast<char>(lead);
      s += static_cast<char>(trail);
    }
    strings.push_back(s);
  }
  std::string singles = "AB";
  for (int b = 1; b < 256; ++b) singles += static_cast<char>(b);
  strings.push_back(singles);
  strings.push_back("ab\x82\0\x82\xA0tail\0"s);
  std::mt19937 random(15);
  for (int n = 0; n < 500; ++n) {
    std::string s = "xy";
    const int length = static_cast<int>(random() % 120);  // texts that cross 16-byte loads at every point
    for (int i = 0; i < length; ++i) s += static_cast<char>(random() % 256);
    strings.push_back(s);
  }
  for (const std::string& s : strings) c.add_group({std::string_view(s)});
  return build::serialize(c);
}

TEST(Export, LosslessOverEveryBytePair) { expect_lossless(every_byte_class(), "pairs"); }

// One container whose records show each case of the formats.
std::vector<std::uint8_t> format_cases() {
  build::Container c;
  c.add_group({"\0"sv});
  c.add_group({"Plain"sv, "unlisted"sv});
  c.add_group({"two\n0x00000000,   2, AB"sv});                 // a line feed and a fake listing line
  c.add_group({"say \"hi\", \\ ok"sv});                         // quotes, a comma, a backslash
  c.add_group({"HP %d/%5.2f %s %%"sv});                         // printf directives
  c.add_group({"100% sure"sv});                                 // a percent sign that is not one
  c.add_group({"tab\there\r\nend"sv});                          // TAB, CR LF
  c.add_group({"line\nbreak"sv});                               // a line feed alone
  return build::serialize(c);
}

TEST(Export, PoEntriesAreKeyedAndCommented) {
  const ContainerExport po = export_container(format_cases(), ExportFormat::po, options_for("msg.bin"));
  EXPECT_FALSE(po.damage.any());
  const std::string& text = po.bytes;
  EXPECT_EQ(text.rfind("msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: msg.bin\\n\"\n", 0), 0u) << text;
  for (const std::string_view field :
       {"\"Language: fr\\n\"", "\"PO-Revision-Date: 2026-01-02 03:04+0000\\n\"",
        "\"Content-Type: text/plain; charset=UTF-8\\n\"", "\"Content-Transfer-Encoding: 8bit\\n\"",
        "\"MIME-Version: 1.0\\n\""}) {
    EXPECT_NE(text.find(field), std::string::npos) << field;
  }
  EXPECT_NE(text.find("#. group 1, offset 0x00000001, length 5\n#. budget: 5 bytes\n#. raw: 506C61696E\n"
                      "#: record:1\nmsgctxt \"record:1\"\nmsgid \"Plain\"\nmsgstr \"\"\n"),
            std::string::npos)
      << text;
  // Split after the line feed as gettext writes it, escaped, in one entry.
  EXPECT_NE(text.find("msgctxt \"record:3\"\nmsgid \"\"\n\"two\\n\"\n\"0x00000000,   2, AB\"\nmsgstr \"\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("msgid \"say \\\"hi\\\", \\\\ ok\""), std::string::npos) << text;
  EXPECT_NE(text.find("#, c-format\nmsgctxt \"record:5\""), std::string::npos) << text;
  EXPECT_EQ(text.find("#, c-format\nmsgctxt \"record:6\""), std::string::npos) << text;
  // Seven listed records; the header's msgid starts the file.
  std::size_t entries = 0;
  for (std::size_t at = 0; (at = text.find("\nmsgid ", at)) != std::string::npos; ++at) ++entries;
  EXPECT_EQ(entries, 7u) << text;
}

// PO and CSV entries, read back as a translator's tool reads them, carry
// the key and the very text of the JSON Lines entry, for every byte class:
// whichever way each writer took for a text.
TEST(Export, EveryFormatCarriesTheSameKeysAndTexts) {
  for (const std::vector<std::uint8_t>& container : {every_byte_class(), format_cases()}) {
    const ContainerExport jsonl = export_container(container, ExportFormat::jsonl, options_for("m"));
    std::vector<std::pair<std::string, std::string>> expected;  // key, text
    std::size_t start = 0;
    for (std::size_t end; (end = jsonl.bytes.find('\n', start)) != std::string::npos; start = end + 1) {
      const nlohmann::json entry = nlohmann::json::parse(jsonl.bytes.substr(start, end - start));
      expected.emplace_back("record:" + std::to_string(entry.at("record").get<std::uint32_t>()),
                            entry.at("text").get<std::string>());
    }
    ASSERT_GE(expected.size(), 7u);
    for (const auto& [format, read_as] : {std::pair{ExportFormat::po, strkit::TranslationFormat::po},
                                          std::pair{ExportFormat::csv, strkit::TranslationFormat::csv}}) {
      const strkit::TranslationFile file =
          strkit::read_translations(export_container(container, format, options_for("m")).bytes, read_as);
      ASSERT_EQ(file.error, "");
      ASSERT_EQ(file.entries.size(), expected.size());
      for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(file.entries[k].key, expected[k].first);
        EXPECT_EQ(file.entries[k].source, expected[k].second) << expected[k].first;
      }
    }
  }
}

TEST(Export, PotHasATemplateHeader) {
  const ContainerExport pot = export_container(format_cases(), ExportFormat::pot, options_for("msg.bin"));
  EXPECT_EQ(pot.bytes.rfind("#, fuzzy\nmsgid \"\"\n", 0), 0u);
  EXPECT_NE(pot.bytes.find("\"Language: \\n\""), std::string::npos);
  EXPECT_NE(pot.bytes.find("\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\""), std::string::npos);
}

TEST(Export, CsvIsRfc4180WithAByteOrderMark) {
  const ContainerExport csv = export_container(format_cases(), ExportFormat::csv, options_for("a,b.bin"));
  const std::string expected =
      "\xEF\xBB\xBF" "file,group,record,offset,length,text,raw,translation,shared_with\r\n"
      "\"a,b.bin\",1,1,1,5,Plain,506C61696E,,\r\n"
      "\"a,b.bin\",2,3,14,23,\"two\n0x00000000,   2, AB\",74776F0A307830303030303030302C202020322C204142,,\r\n"
      "\"a,b.bin\",3,4,37,14,\"say \"\"hi\"\", \\ ok\",73617920226869222C205C206F6B,,\r\n";
  EXPECT_EQ(csv.bytes.substr(0, expected.size()), expected);
  EXPECT_NE(csv.bytes.find(",\"line\nbreak\",6C696E650A627265616B,,\r\n"), std::string::npos) << csv.bytes;
  ExportOptions no_header = options_for("m");
  no_header.csv_header = false;
  EXPECT_EQ(export_container(format_cases(), ExportFormat::csv, no_header).bytes.rfind("m,1,1,1,5,Plain,", 0), 0u);
}

// Records 0 and 1 read the same bytes, "Hello"; record 2, which the walk
// does not list (the second of its group), reads "World", the start of
// listed record 3's "World!"; record 4 shares nothing; record 5 has a
// quote, so that its PO entry is written through the escapes anyway.
std::vector<std::uint8_t> shared_cases() {
  build::Container c;
  c.pool = "HelloWorld!Alone\"q\"";
  c.group_counts = {1, 2, 1, 1, 1};
  c.records = {{0, 5, 0}, {0, 5, 0}, {0, 5, 5}, {0, 6, 5}, {0, 5, 11}, {0, 3, 16}};
  return build::serialize(c);
}

TEST(Export, SharedStringsSaySoInEveryFormat) {
  const std::vector<std::uint8_t> container = shared_cases();
  ASSERT_EQ(read_container(container).records.size(), 5u);  // records 0, 1, 3, 4, 5
  const std::string po = export_container(container, ExportFormat::po, options_for("s.bin")).bytes;
  for (const auto& [record, note] : {std::pair{0, "record:1"}, std::pair{1, "record:0"}, std::pair{3, "record:2"}}) {
    const std::size_t at = po.find("#: record:" + std::to_string(record) + "\n");
    ASSERT_NE(at, std::string::npos) << record;
    const std::size_t entry = po.rfind("\n\n", at);
    // After the raw bytes, before the location.
    const std::string comments = po.substr(entry, at - entry);
    EXPECT_NE(comments.find("\n#. shared with "s + note + "\n"), std::string::npos) << comments;
    EXPECT_LT(comments.find("#. raw: "), comments.find("#. shared with ")) << comments;
  }
  EXPECT_EQ(po.find("shared with", po.find("#: record:3")), std::string::npos);  // records 4 and 5 share nothing
  // Apart from the notes, each entry is what an exporter that knows of no
  // sharing writes, the in-place writer's entries included.
  Exporter plain(ExportFormat::po, options_for("s.bin"));
  std::string unshared;
  plain.start(unshared);
  for (const Record& r : read_container(container).records) {
    plain.add(ExportEntry{r.group, r.record, r.offset, r.length,
                          {reinterpret_cast<const std::uint8_t*>(r.raw.data()), r.raw.size()}},
              unshared);
  }
  std::string without_notes = po;
  for (std::size_t at; (at = without_notes.find("#. shared with ")) != std::string::npos;) {
    without_notes.erase(at, without_notes.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(without_notes, unshared);
  EXPECT_EQ(strkit::read_translations(po, strkit::TranslationFormat::po).error, "");

  const std::string jsonl = export_container(container, ExportFormat::jsonl, options_for("s.bin")).bytes;
  std::vector<nlohmann::json> lines;
  for (std::size_t start = 0, end; (end = jsonl.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(nlohmann::json::parse(jsonl.substr(start, end - start)));
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].at("shared_with"), nlohmann::json::array({"record:1"}));
  EXPECT_EQ(lines[1].at("shared_with"), nlohmann::json::array({"record:0"}));
  EXPECT_EQ(lines[2].at("shared_with"), nlohmann::json::array({"record:2"}));
  EXPECT_FALSE(lines[3].contains("shared_with"));
  EXPECT_FALSE(lines[4].contains("shared_with"));
  EXPECT_EQ(lines[2].at("translation"), "");

  const std::string csv = export_container(container, ExportFormat::csv, options_for("s.bin")).bytes;
  EXPECT_NE(csv.find("s.bin,0,0,0,5,Hello,48656C6C6F,,record:1\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("s.bin,2,3,5,6,World!,576F726C6421,,record:2\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("s.bin,3,4,11,5,Alone,416C6F6E65,,\r\n"), std::string::npos) << csv;
  // Read back as apply reads them, every entry and its source.
  for (const auto& [file, format] : {std::pair{jsonl, strkit::TranslationFormat::jsonl},
                                     std::pair{csv, strkit::TranslationFormat::csv}}) {
    const strkit::TranslationFile read = strkit::read_translations(file, format);
    EXPECT_EQ(read.error, "");
    ASSERT_EQ(read.entries.size(), 5u);
    EXPECT_EQ(read.entries[2].source, "World!");
  }

  // Records in hand know only each other: record 2 is not among them.
  const std::string given = export_records(read_container(container).records, ExportFormat::jsonl,
                                           options_for("s.bin")).bytes;
  EXPECT_NE(given.find("\"shared_with\":[\"record:1\"]"), std::string::npos);
  EXPECT_NE(given.find("\"shared_with\":[\"record:0\"]"), std::string::npos);
  EXPECT_EQ(given.find("record:2"), std::string::npos) << given;
}

TEST(Export, JsonLinesHoldOneObjectPerRecord) {
  ExportOptions options = options_for("dir/\xFFname.bin");  // not UTF-8: shown with U+FFFD
  const ContainerExport jsonl = export_container(format_cases(), ExportFormat::jsonl, options);
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = jsonl.bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(nlohmann::json::parse(jsonl.bytes.substr(start, end - start)));
  }
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].at("file").get<std::string>(), "dir/\xEF\xBF\xBDname.bin");
  EXPECT_EQ(lines[1].at("text").get<std::string>(), "two\n0x00000000,   2, AB");
  EXPECT_EQ(lines[5].at("text").get<std::string>(), to_notation(bytes_of("tab\there\r\nend")));
  EXPECT_EQ(lines[5].at("translation").get<std::string>(), "");
}

TEST(Export, NumbersOfEveryWidthAreWrittenWhole) {
  // Each field at the edges where a number gains a digit, and the largest.
  const std::uint32_t values[] = {0, 9, 10, 99, 100, 999, 1000, 99999, 100000, 9999999, 10000000,
                                  12345678, 99999999, 100000000, 999999999, 1000000000, 4294967295u};
  // Through the exporter, which writes what it is given: a record holds as
  // many raw bytes as its length says.
  std::vector<Record> records;
  for (const std::uint32_t v : values) {
    records.push_back(Record{v, v, v, static_cast<std::int32_t>(v % 2147483647u) + 1, "x", u"x"});
  }
  const auto export_all = [&](ExportFormat format) {
    Exporter exporter(format, options_for("n"));
    std::string out;
    exporter.start(out);
    const std::uint8_t x = 'x';
    for (const Record& r : records) exporter.add(ExportEntry{r.group, r.record, r.offset, r.length, {&x, 1}}, out);
    return out;
  };
  const std::string jsonl = export_all(ExportFormat::jsonl);
  std::size_t start = 0;
  for (const Record& r : records) {
    const std::size_t end = jsonl.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const nlohmann::json entry = nlohmann::json::parse(jsonl.substr(start, end - start));
    start = end + 1;
    EXPECT_EQ(entry.at("group").get<std::uint32_t>(), r.group);
    EXPECT_EQ(entry.at("record").get<std::uint32_t>(), r.record);
    EXPECT_EQ(entry.at("offset").get<std::uint32_t>(), r.offset);
    EXPECT_EQ(entry.at("length").get<std::int32_t>(), r.length);
  }
  const std::string po = export_all(ExportFormat::po);
  for (const Record& r : records) {
    char comment[128];
    std::snprintf(comment, sizeof comment, "\n#. group %u, offset 0x%08X, length %d\n#. budget: %d bytes\n",
                  r.group, r.offset, r.length, r.length);
    EXPECT_NE(po.find(comment), std::string::npos) << comment;
    const std::string key = "record:" + std::to_string(r.record);
    EXPECT_NE(po.find("#: " + key + "\nmsgctxt \"" + key + "\"\n"), std::string::npos) << key;
  }
}

TEST(Export, RecordsGiveTheSameFileAsTheContainer) {
  const std::vector<std::uint8_t> container = format_cases();
  const ContainerRecords records = read_container(container);
  for (const ExportFormat format : {ExportFormat::po, ExportFormat::pot, ExportFormat::jsonl, ExportFormat::csv}) {
    const RecordsExport exported = export_records(records.records, format, options_for("m"));
    EXPECT_EQ(exported.refusal, std::nullopt);
    EXPECT_EQ(exported.bytes, export_container(container, format, options_for("m")).bytes);
  }
}

// A length is the count of the raw bytes: a record that says otherwise is
// refused, not written as 18446744073709551611.
TEST(Export, RecordsWhoseLengthIsNotTheirBytesAreRefused) {
  const struct {
    std::int32_t length;
    std::string raw;
    const char* refusal;
  } cases[] = {{-5, "ab", "record 3: length -5 is not the 2 bytes of raw"},
               {3, "ab", "record 3: length 3 is not the 2 bytes of raw"},
               {1, "ab", "record 3: length 1 is not the 2 bytes of raw"},
               {-2147483647 - 1, "", "record 3: length -2147483648 is not the 0 bytes of raw"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.length);
    const std::vector<Record> records{Record{0, 1, 0, 2, "ok", u"ok"}, Record{0, 3, 2, k.length, k.raw, u"ab"}};
    for (const ExportFormat format : {ExportFormat::po, ExportFormat::jsonl, ExportFormat::csv}) {
      const RecordsExport exported = export_records(records, format, options_for("m"));
      EXPECT_EQ(exported.refusal, std::optional<std::string>(k.refusal));
      EXPECT_EQ(exported.bytes, "");
    }
  }
  EXPECT_EQ(export_records(std::vector<Record>{Record{0, 1, 0, 2, "ok", u"ok"}}, ExportFormat::jsonl, options_for("m")).refusal, std::nullopt);
}

TEST(Export, DamageIsReportedAndWhatCouldBeReadIsExported) {
  std::vector<std::uint8_t> container = format_cases();
  container.resize(container.size() - 3);  // the last string now reaches past the end
  const ContainerExport jsonl = export_container(container, ExportFormat::jsonl, options_for("m"));
  EXPECT_EQ(jsonl.damage.records_left_out, 1u);
  EXPECT_EQ(std::count(jsonl.bytes.begin(), jsonl.bytes.end(), '\n'), 6);
}

// The in-place path that strkit and the module export with: records of the
// walk added to a Buffer give the very bytes of export_container, entry for
// entry, in every format, whether the entry is written in place or through
// its escapes, and in a buffer filled, cleared and filled again.
TEST(Export, RecordViewsAddedToABufferGiveTheContainersFile) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> containers{{"cases", format_cases()},
                                                                            {"pairs", every_byte_class()}};
  containers.emplace_back("sample", bytes_of(testing::read_file(fs::path(STRDUMP_SOURCE_DIR) / "examples/sample.bin")));
  for (const auto& entry : fs::directory_iterator(fs::path(STRDUMP_SOURCE_DIR) / "fuzz/corpus/listing")) {
    containers.emplace_back(entry.path().filename().string(), bytes_of(testing::read_file(entry.path())));
  }
  Buffer out;
  for (const auto& [name, container] : containers) {
    for (const ExportFormat format : {ExportFormat::po, ExportFormat::pot, ExportFormat::jsonl, ExportFormat::csv}) {
      SCOPED_TRACE(name + " format " + std::to_string(static_cast<int>(format)));
      const ContainerExport whole = export_container(container, format, options_for(name));
      Exporter exporter(format, options_for(name));
      std::string start;
      exporter.start(start);
      out.clear();
      std::size_t entries = 0;
      const Damage damage = walk_records(container, [&](const RecordView& r) {
        exporter.add(r, out);
        ++entries;
        return true;
      });
      EXPECT_EQ(damage.records_left_out, whole.damage.records_left_out);
      EXPECT_EQ(start + std::string(out.view()), whole.bytes);
      // One entry at a time matches the string path too.
      if (entries != 0) {
        RecordWalk walk(container);
        const std::optional<RecordView> first = walk.next();
        ASSERT_TRUE(first.has_value());
        out.clear();
        exporter.add(*first, out);
        std::string alone;
        exporter.add(ExportEntry{first->group, first->record, first->offset, first->length, first->bytes}, alone);
        EXPECT_EQ(std::string(out.view()), alone);
      }
    }
  }
}

// The PO header's date: SOURCE_DATE_EPOCH's time when it holds a count of
// seconds, now when it is unset, empty or anything else.
class ExportDate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("SOURCE_DATE_EPOCH")) saved_ = value;
  }
  void TearDown() override { set(saved_); }
  static void set(const std::optional<std::string>& value) {
    if (value) {
      setenv("SOURCE_DATE_EPOCH", value->c_str(), 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
  }
  static std::string now_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", &utc);
    return text;
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ExportDate, TheEpochWhenItIsACountOfSeconds) {
  for (const auto& [epoch, date] : {std::pair<const char*, const char*>{"1700000000", "2023-11-14 22:13+0000"},
                                    {"0", "1970-01-01 00:00+0000"},
                                    {"86399", "1970-01-01 23:59+0000"},
                                    {"951782400", "2000-02-29 00:00+0000"},
                                    {"0001700000000", "2023-11-14 22:13+0000"},
                                    {"253402300799", "9999-12-31 23:59+0000"}}) {
    set(std::string(epoch));
    EXPECT_EQ(export_date(), date) << epoch;
  }
}

TEST_F(ExportDate, NowWhenTheEpochIsUnsetEmptyOrNotACount) {
  const std::optional<std::string> values[] = {std::nullopt, "", "abc", "-1", "+1700000000", " 1700000000",
                                               "1700000000 ", "17e8", "1700000000x", "253402300800",
                                               "99999999999999999999999999"};
  for (const std::optional<std::string>& value : values) {
    set(value);
    const std::string before = now_utc();
    const std::string date = export_date();
    const std::string after = now_utc();
    EXPECT_TRUE(date == before || date == after) << value.value_or("(unset)") << ": " << date;
  }
}

TEST(Export, CFormatNeedsWellFormedDirectives) {
  struct Case {
    std::string_view text;
    bool c_format;
  };
  for (const Case& c : {Case{"%d", true}, Case{"HP %3d/%-5.2f %s", true}, Case{"%lu %lld %zu %hhx %Lf", true},
                        Case{"%*d %.*s %#x %+d %05d", true}, Case{"% d", false}, Case{"%%", false}, Case{"100%", false},
                        Case{"100% sure", false}, Case{"%d and 50%", false}, Case{"%y", false},
                        Case{"%1$s", false}, Case{"plain", false}, Case{"%n", false}, Case{"%d%%", true}}) {
    EXPECT_EQ(is_c_format(c.text), c.c_format) << c.text;
  }
}

}  // namespace
}  // namespace strdump
