// Container bytes to listing bytes, the whole job in memory. Whatever the
// bytes hold, the listing must be well formed and every line in it must be
// one that the container's own bytes justify:
//   - it starts with the byte-order mark FF FE and has an even length;
//   - it parses as lines "0x%08X, %3d, TEXT" CR LF, where TEXT is the
//     record's pool bytes decoded as code page 932, cut at the first U+0000,
//     every U+000A stored as CR LF; so every line ends with CR LF and a line
//     feed inside a text is never taken for the start of another line;
//   - each listed record lies wholly inside the file and passes the selection
//     tests, read here straight from the bytes;
//   - the lines are exactly those of a reference walk written here from the
//     container layout alone: the same offsets and lengths in the same
//     order, and as many records left out;
//   - the damage report agrees with the file: no header exactly when it is
//     shorter than 32 bytes, a cut table exactly when an entry lies outside.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dump/dump.h"
#include "text/decode.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_listing: invariant broken: %s\n", what);
    std::abort();
  }
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// True when `width` bytes at `position` lie inside the file.
bool inside(std::span<const std::uint8_t> file, std::uint32_t position, std::uint64_t width) {
  return std::uint64_t{position} + width <= file.size();
}

struct Reader {
  std::u16string_view units;
  std::size_t at = 0;

  bool take(char16_t c) {
    if (at < units.size() && units[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool take(std::u16string_view s) {
    if (units.substr(at, s.size()) != s) return false;
    at += s.size();
    return true;
  }
};

std::u16string ascii_units(std::string_view s) { return {s.begin(), s.end()}; }

// The walk as the container layout describes it, apart from the tool's own
// code: for each group entry inside the file (its record_count is byte 1),
// a non-empty group examines the record at the running index, which then
// advances by the group's count. Positions wrap modulo 2^32.
struct ReferenceWalk {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> listed;  // offset, length
  std::uint64_t left_out = 0;
  bool cut = false;
  std::uint32_t cut_at = 0;
};

ReferenceWalk reference_walk(std::span<const std::uint8_t> file) {
  ReferenceWalk w;
  const auto group_count = static_cast<std::int32_t>(u32_at(file, 8));
  const std::uint32_t records_start = 32 + u32_at(file, 12);
  const std::uint32_t pool_start = records_start + u32_at(file, 16);
  std::uint32_t index = 0;
  for (std::int32_t k = 0; k < group_count; ++k) {
    const std::uint32_t entry = 32 + 4 * static_cast<std::uint32_t>(k) + 1;
    if (!inside(file, entry, 1)) {
      w.cut = true;
      w.cut_at = static_cast<std::uint32_t>(k);
      break;
    }
    const std::uint8_t count = file[entry];
    if (count == 0) continue;
    const std::uint32_t record = records_start + 12 * index;
    index += count;
    if (!inside(file, record + 4, 4)) { ++w.left_out; continue; }
    const auto length = static_cast<std::int32_t>(u32_at(file, record + 4));
    if (length <= 0) continue;
    if (!inside(file, record + 8, 4)) { ++w.left_out; continue; }
    const std::uint32_t offset = u32_at(file, record + 8);
    if (offset == 0 && length == 1) continue;
    const auto len = static_cast<std::uint32_t>(length);
    if (len >= 3) {
      if (!inside(file, pool_start + offset + 2, 1)) { ++w.left_out; continue; }
      if (file[pool_start + offset + 2] == 0) continue;
    }
    if (!inside(file, pool_start + offset, len)) { ++w.left_out; continue; }
    w.listed.emplace_back(offset, len);
  }
  return w;
}

// The units a record's line holds after its ", " for the given pool bytes.
std::u16string expected_text(std::span<const std::uint8_t> bytes) {
  strdump::WideText decoded;
  strdump::decode_code_page(strdump::code_page_shift_jis, bytes, decoded);
  std::u16string out;
  for (const char16_t u : decoded) {
    if (u == 0) break;
    if (u == u'\n') out += u'\r';
    out += u;
  }
  out += u"\r\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file{data, size};
  const strdump::ContainerListing listing = strdump::render_container(file);
  const std::string& bytes = listing.bytes;

  check(bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF &&
            static_cast<std::uint8_t>(bytes[1]) == 0xFE,
        "listing starts with FF FE");
  check(bytes.size() % 2 == 0, "listing has an even length");

  check(listing.damage.no_header == (size < 32), "no_header exactly when shorter than 32 bytes");
  if (size < 32) {
    check(bytes.size() == 2, "a file without a header lists nothing");
    check(!listing.damage.table_cut && listing.damage.records_left_out == 0,
          "a file without a header has nothing else to report");
    return 0;
  }

  const std::uint32_t pool_start = 32 + u32_at(file, 12) + u32_at(file, 16);
  const ReferenceWalk reference = reference_walk(file);
  check(listing.damage.table_cut == reference.cut, "table_cut exactly when an entry lies outside");
  if (reference.cut) {
    check(listing.damage.cut_at_group == reference.cut_at, "the cut is at the first entry outside");
  }
  check(listing.damage.records_left_out == reference.left_out,
        "as many records left out as the reference walk");

  std::u16string units(bytes.size() / 2 - 1, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 + 2 * i]) |
                                     static_cast<std::uint8_t>(bytes[3 + 2 * i]) << 8);
  }

  Reader r{units};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
  while (r.at < units.size()) {
    check(r.take(u"0x"), "line starts with 0x");
    std::uint32_t offset = 0;
    for (int d = 0; d < 8; ++d) {
      check(r.at < units.size(), "offset has 8 digits");
      const char16_t c = units[r.at++];
      const bool digit = c >= u'0' && c <= u'9';
      check(digit || (c >= u'A' && c <= u'F'), "offset is upper-case hexadecimal");
      offset = offset << 4 | static_cast<std::uint32_t>(digit ? c - u'0' : c - u'A' + 10);
    }
    check(r.take(u", "), "comma after the offset");
    const std::size_t field_start = r.at;
    while (r.take(u' ')) {
    }
    std::int64_t length = 0;
    std::size_t digits = 0;
    while (r.at < units.size() && units[r.at] >= u'0' && units[r.at] <= u'9' && digits < 11) {
      length = length * 10 + (units[r.at++] - u'0');
      ++digits;
    }
    check(digits > 0 && length > 0 && length <= INT32_MAX, "length is a positive int32");
    // Formatting the value again checks the padding and that no zero leads.
    char field[16];
    std::snprintf(field, sizeof field, "%3d", static_cast<int>(length));
    check(std::u16string_view(units).substr(field_start, r.at - field_start) == ascii_units(field),
          "length is right-aligned in at least 3 places");
    check(r.take(u", "), "comma after the length");

    // The record must be a selected one, wholly inside the file.
    const auto len = static_cast<std::uint32_t>(length);
    check(!(offset == 0 && len == 1), "the 1-byte string at offset 0 is never listed");
    const std::uint32_t position = pool_start + offset;
    check(inside(file, position, len), "a listed string lies inside the file");
    if (len >= 3) {
      const std::uint32_t third = pool_start + offset + 2;
      check(inside(file, third, 1) && file[third] != 0, "a listed string's third pool byte is not 0");
    }
    check(r.take(expected_text(file.subspan(position, len))), "line holds the record's decoded text");
    lines.emplace_back(offset, len);
  }
  check(lines == reference.listed, "the lines are the reference walk's records, in its order");
  return 0;
}
