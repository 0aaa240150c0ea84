// Writes the fuzzers' seed corpus, committed under fuzz/corpus/: containers
// built by the project's container builder for fuzz_listing, byte strings for
// fuzz_decode, those with texts in the byte notation for fuzz_notation, and
// containers with translations for fuzz_apply, texts and maps for fuzz_fit.
// Each seed reaches a path of its own, so the fuzzers start from every branch
// of the walk and the decoder.
//
// Usage: make_fuzz_corpus DIR   (writes DIR/listing/*, DIR/decode/*, DIR/notation/*, DIR/apply/* and DIR/fit/*)
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "container_builder.h"

using namespace std::string_view_literals;
namespace build = strdump::build;

namespace {

bool write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

// Every selection outcome and text feature, in one sound container.
build::Container mixed() {
  build::Container c;
  c.add_group({"\0"sv});                                   // offset 0, length 1: passed over
  c.add_group({"\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD"sv, "second"sv});
  c.add_group(0, {});                                      // empty group
  c.add_group({"ab\0cd"sv});                               // third byte 0: passed over
  c.add_group({"HP\x81\x46\0hidden"sv});                   // cut at the zero
  c.add_group({"line\nbreak\r\nend"sv});                   // LF and CR LF inside
  c.add_group({"Lv\x82" "5"sv});                           // broken pair before ASCII
  c.add_group({"\x87\x40\x81\x60\xB6\xC0"sv});
  c.add_group(1, {0, 0, 0});                               // length 0
  c.add_group(2, {0, -1, 0});                              // negative length
  c.add_group({"ok"sv});
  return c;
}

// An input of fuzz_apply: options, pad byte, (pick, length, text) for
// each translation, then the container.
std::vector<std::uint8_t> apply_input(bool grow, std::uint8_t pad,
                                      const std::vector<std::pair<std::uint8_t, std::string_view>>& translations,
                                      const std::vector<std::uint8_t>& container) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>((grow ? 1 : 0) | (translations.size() - 1) << 1), pad};
  for (const auto& [pick, text] : translations) {
    out.push_back(pick);
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  out.insert(out.end(), container.begin(), container.end());
  return out;
}

// Containers where one record reads what a write of another touches: one
// record declared, and record 1 found by the walk past the table, where
// the pool starts, 12 bytes before the strings.
std::vector<std::uint8_t> past_table(build::RawRecord first, build::RawRecord second, std::string_view pool) {
  build::Container c;
  c.pool = pool;
  c.add_group(1, first);
  c.add_group(1, second);
  c.record_table_size = 12;
  return build::serialize(c);
}

std::vector<std::uint8_t> with_u32(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
  build::put_u32(bytes, at, v);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_fuzz_corpus DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> listing;

  const std::vector<std::uint8_t> sound = build::serialize(mixed());
  listing.emplace_back("mixed", sound);
  listing.emplace_back("cut_in_records", std::vector<std::uint8_t>(sound.begin(), sound.begin() + 70));
  listing.emplace_back("cut_in_pool", std::vector<std::uint8_t>(sound.begin(), sound.end() - 9));
  listing.emplace_back("huge_group_count", with_u32(sound, build::group_count_at, 0x7FFFFFFF));
  listing.emplace_back("negative_group_count", with_u32(sound, build::group_count_at, 0x80000000));
  {
    build::Container c = mixed();
    c.group_table_size = 4 * static_cast<std::uint32_t>(c.group_counts.size()) + 16;  // slack
    listing.emplace_back("group_table_slack", build::serialize(c));
  }
  {
    build::Container c = mixed();
    c.group_table_size = 8;  // record table starts over the group entries
    listing.emplace_back("group_table_overlap", build::serialize(c));
  }
  {
    // Offsets and lengths past the end, and one that wraps back into the file.
    build::Container c;
    c.filler = 'F';
    c.add_string("pool");
    c.add_group(1, {0, 0x7FFFFFFF, 0});
    c.add_group(1, {0, 4, 0x00100000});
    c.add_group(1, {0, 3, 2});
    c.add_group(1, {0, 3, 0xFFFFFFF0});
    c.add_group(1, {0, 2, 0});
    listing.emplace_back("past_the_end", build::serialize(c));
  }
  {
    // Sizes near 2^32 that place the record table and the pool by wrapping.
    build::Container c;
    c.add_group({"abc"sv});
    c.add_group({"def"sv});
    std::vector<std::uint8_t> bytes = build::serialize(c);
    build::put_u32(bytes, build::group_table_size_at, 0xFFFFFFF0);
    build::put_u32(bytes, build::record_table_size_at, 0xFFFFFFFC);
    listing.emplace_back("sizes_near_2_32", bytes);
  }
  {
    build::Container c;
    c.add_group(255, {0, 2, 0});
    c.add_string("xy");
    c.add_group({"after 255"sv});
    listing.emplace_back("count_255", build::serialize(c));
  }
  {
    // Texts longer than the decoder's 64-byte block: pairs straddling the
    // block's end, runs of lead bytes, a line feed and a broken pair past
    // byte 64, a string ending in a lead byte whose next pool byte would make
    // a pair, and, last in the file, one ending in a lead byte.
    std::string kana;
    for (int k = 0; k < 40; ++k) kana += "\x82\xA0";
    const std::string odd = "a" + kana;
    const std::string runs = std::string(63, 'x') + "\x82\x82\x82\x82\x82\xA0" + kana;
    const std::string late = kana + "z\n\x82" "5" + kana;
    const std::string lead_inside = "text\x82";
    const std::string lead_last = kana + "\x82";
    build::Container c;
    for (const std::string& s : {kana, odd, runs, late, lead_inside}) c.add_group({s});
    c.add_string("\xA0 follows");
    c.add_group({lead_last});
    listing.emplace_back("long_texts", build::serialize(c));
  }
  listing.emplace_back("header_only", std::vector<std::uint8_t>(sound.begin(), sound.begin() + 32));
  listing.emplace_back("short", std::vector<std::uint8_t>(sound.begin(), sound.begin() + 31));

  // fuzz_apply: fit and grow over the sound container, and each way a
  // string can hold what another record reads.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> apply;
  apply.emplace_back("fit", apply_input(false, 0x20, {{1, "ZY"sv}, {4, "\x82\xA0"sv}}, sound));
  apply.emplace_back("grow", apply_input(true, 0, {{0, "a longer text"sv}, {2, "x"sv}, {5, ""sv}}, sound));
  apply.emplace_back("out_of_the_listing", apply_input(false, 0, {{3, "ab\0cd"sv}}, sound));
  apply.emplace_back("not_listed", apply_input(false, 0, {{0xF4, "x"sv}}, sound));
  const auto shared = past_table({0, 12, 12}, {0, 3, 21}, "Good morning");
  apply.emplace_back("shared_past_table_fit", apply_input(false, 0, {{0, "Good night!!"sv}}, shared));
  apply.emplace_back("shared_past_table_grow", apply_input(true, 0, {{0, "Good night!!"sv}}, shared));
  apply.emplace_back("own_length_field", apply_input(true, 0, {{1, "ab"sv}}, past_table({0, 5, 12}, {0, 2, 4}, "Hello")));
  const auto fields = past_table({0, 12, 0}, {0x41414141, 3, 12}, "abc");
  apply.emplace_back("fields_in_a_string", apply_input(true, 0, {{1, "abcdef"sv}, {0, "Hi"sv}}, fields));
  {
    // Record 1's string wraps around to record 0's length field.
    build::Container c;
    c.add_group(1, {0x41414141, 5, c.add_string("Hello")});
    c.add_group(1, {0, 6, 42u - 64u});
    apply.emplace_back("over_the_record_table", apply_input(false, 0, {{0, "Hi"sv}}, build::serialize(c)));
  }

  const std::vector<std::pair<std::string, std::string_view>> decode = {
      {"ascii", "Format: %d / %d\n"sv},
      {"shift_jis", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45"sv},
      {"shift_jis_specials", "\x81\x60\x87\x40\x5C\x7E\xB6\xC0\xA0\xFD\x80"sv},
      {"gbk", "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7\x80\xFF"sv},
      {"broken_pairs", "\x82" "5\x82\x20\x81\xFF\x81\x7F\xFE"sv},
      {"lead_at_end", "abc\x82"sv},
      {"zero_bytes", "a\0\x82\0b"sv},
  };

  // fuzz_notation reads each input as code page 932 bytes and as UTF-8 text:
  // the decoder's seeds, and texts in the byte notation (U+27E6 hex U+27E7).
  std::vector<std::pair<std::string, std::string_view>> notation = decode;
  notation.insert(notation.end(), {
      {"notation", "a\xE2\x9F\xA6" "00EEEF\xE2\x9F\xA7" "b\xE3\x80\x9C"sv},
      {"notation_broken", "\xE2\x9F\xA6" "4\xE2\x9F\xA7\xE2\x9F\xA7\xE2\x9F\xA6" "4G"sv},
      {"two_forms", "\xEE\xEF\xFA\x40\x87\x90\x81\xE0\x85\x40"sv},
  });

  // fuzz_fit: a width byte, a byte of line limit and flags, then text in
  // Latin, Japanese with its marks, the notation, and a character map.
  const std::vector<std::pair<std::string, std::string_view>> fit = {
      {"latin", "\x0A\x02The quick brown fox\njumps  over"sv},
      {"japanese", "\x04\x00\xE3\x81\x82\xE3\x80\x8C\xE3\x81\x84\xE3\x80\x82\xE3\x80\x8D\xE3\x80\x80\xEF\xBC\xA1\xEF\xBC\xA2"sv},
      {"notation", "\x05\x08" "ab\xE2\x9F\xA6" "1B43\xE2\x9F\xA7 cd\xE2\x9F\xA6" "4\xE2\x9F\xA7\xE2\x9F\xA6"sv},
      {"map", "\x03\x00# map\r\n\xC3\xA9\t\xE2\x9F\xA6" "F040\xE2\x9F\xA7\n~\tx\n#\ty\n"sv},
      {"map_cr", "\x03\x00~\tx\r\r\n"sv},  // a CR that would not come back from a table written out
  };

  bool ok = true;
  for (const char* sub : {"listing", "decode", "notation", "apply", "fit"}) std::filesystem::create_directories(root / sub);
  for (const auto& [name, bytes] : fit) ok &= write_file(root / "fit" / name, bytes.data(), bytes.size());
  for (const auto& [name, bytes] : apply) ok &= write_file(root / "apply" / name, bytes.data(), bytes.size());
  for (const auto& [name, bytes] : notation) ok &= write_file(root / "notation" / name, bytes.data(), bytes.size());
  for (const auto& [name, bytes] : listing) ok &= write_file(root / "listing" / name, bytes.data(), bytes.size());
  for (const auto& [name, bytes] : decode) ok &= write_file(root / "decode" / name, bytes.data(), bytes.size());
  if (!ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
