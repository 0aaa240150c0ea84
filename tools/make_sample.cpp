// Writes the sample container shipped in examples/: a small message table
// that shows what the listing does with Japanese text, line breaks, an
// embedded zero byte, a damaged byte sequence and the records it leaves out.
//
// Usage: make_sample OUTPUT
#include <cstdio>
#include <string_view>

#include "container_builder.h"

using namespace std::string_view_literals;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_sample OUTPUT\n", stderr);
    return 2;
  }
  strdump::build::Container c;
  c.filler = 0xA5;  // the header bytes that are not interpreted may hold anything
  // A 1-byte string at offset 0 is a placeholder and is not listed.
  c.add_group({"\0"sv});
  // "konnichiwa, sekai" (hello, world); only a group's first record is listed.
  c.add_group({"\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45"sv, "unlisted"sv});
  // Menu: "hajimeru" (start), "tsuzuki kara" (continue), "settei", "shuuryou".
  c.add_group({"\x82\xCD\x82\xB6\x82\xDF\x82\xE9"sv});
  c.add_group({"\x82\xC2\x82\xC3\x82\xAB\x82\xA9\x82\xE7"sv});
  c.add_group(0, {});  // an empty group takes no record
  c.add_group({"\x90\xDD\x92\xE8"sv, "\x89\xB9\x97\xCA"sv, "BGM"sv});
  c.add_group({"\x8F\x49\x97\xB9"sv});
  // Circled one, wave dash, circled three; half-width katakana.
  c.add_group({"\x87\x40\x81\x60\x87\x42"sv});
  c.add_group({"\xB6\xC0\xB6\xC5"sv});
  // A question with a line feed, and a line with CR LF in it.
  c.add_group({"\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48\x0A"
               "\x82\xCD\x82\xA2\x81\x5E\x82\xA2\x82\xA2\x82\xA6"sv});
  c.add_group({"\x81\x75\x97\x45\x8E\xD2\x81\x76\x0D\x0A\x82\xE6"sv});
  // A zero third byte marks a string that is not listed; a zero later cuts the text.
  c.add_group({"ab\0cdef"sv});
  c.add_group({"HP\x81\x46\0(unused)"sv});
  // A lead byte without a valid trail byte: one U+FFFD, the ASCII after it kept.
  c.add_group({"Lv\x82" "5"sv});
  c.add_group(1, {0, 0, 0});  // a record of length 0
  c.add_group({"Format: %d / %d"sv});

  const auto bytes = strdump::build::serialize(c);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
