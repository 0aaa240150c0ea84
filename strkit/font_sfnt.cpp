/*
 * Reads the parts of a font file that measuring needs, and gives a reason when it refuses one.
 * read_file brings in the bytes, read_face finds the font and its tables, and read_cmap picks a
 * character map and hands it to the decoder of its format, which leaves sorted groups for glyph_of
 * to search. Bounds are tested before u16 and u32 read, as those two test nothing themselves. The
 * table spans in a Face point into the caller's bytes, so the bytes must outlive their use.
 */
#include "font_sfnt.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ios>
#include <system_error>

namespace strkit::sfnt {

namespace {

// Larger than any font worth measuring with (the large CJK collections are
// well under 100 MiB), small enough to read whole.
constexpr std::uintmax_t max_file_size = 512u * 1024 * 1024;

using Bytes = std::span<const std::uint8_t>;

// Big-endian, as the format stores its numbers; the caller must already know that at + 1 lies
// inside b.
std::uint16_t u16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t u32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
// Whether `count` bytes from `at` lie inside `b`, without overflow.
bool fits(Bytes b, std::uint64_t at, std::uint64_t count) {
  // The first test keeps the subtraction from wrapping, where at + count could. With 10 bytes, at
  // 8 and count 3 ask whether 3 <= 2, and are refused.
  return at <= b.size() && count <= b.size() - at;
}
std::string tag_text(Bytes b, std::size_t at) {
  std::string tag;
  for (std::size_t k = 0; k < 4; ++k) {
    const unsigned char c = b[at + k];
    // Bytes outside printable ASCII become '?', so that the tag can go into a message. No tag
    // looked for here holds a '?', so the change makes no false match.
    tag += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  return tag;
}
std::string hex(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  // Runs once even for 0, which gives 0x0 and not a bare prefix.
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// Adds the glyph of character `c` to `groups`, extending the last group
// where it continues it.
void add(std::vector<Group>& groups, std::uint32_t c, std::uint64_t glyph, std::uint16_t glyph_count) {
  // Left out and not stored: glyph_of gives 0 for a character in no group.
  if (glyph == 0 || glyph >= glyph_count) return;
  const auto g = static_cast<std::uint32_t>(glyph);
  if (!groups.empty()) {
    Group& last = groups.back();
    // Both runs must go on: after characters 65 to 70 on glyphs 10 to 15, character 71 joins only
    // with glyph 16.
    if (last.last + 1 == c && last.glyph + (last.last - last.first) + 1 == g) {
      last.last = c;
      return;
    }
  }
  groups.push_back({c, c, g});
}

// Format 4, the segments of the Basic Multilingual Plane: `table` runs from
// the subtable to the end of cmap, the bound FreeType checks its glyph
// arrays against too.
std::string read_format4(Bytes table, std::uint16_t glyph_count, std::vector<Group>& groups) {
  if (!fits(table, 0, 14)) return "its format 4 map is cut short";
  const std::size_t segments = u16(table, 6) / 2;
  if (segments == 0) return "its format 4 map has no segments";
  // Four arrays of one word per segment, with a padding word after the ends. Three segments put
  // them at 14, 22, 28 and 34, so the table needs 40 bytes.
  const std::size_t ends = 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                    range_offsets = deltas + 2 * segments;
  if (!fits(table, 0, range_offsets + 2 * segments)) return "its format 4 map's segments lie past the end of cmap";
  std::uint32_t previous_end = 0;
  for (std::size_t s = 0; s < segments; ++s) {
    const std::uint32_t end = u16(table, ends + 2 * s), start = u16(table, starts + 2 * s);
    const std::uint16_t delta = u16(table, deltas + 2 * s);
    const std::size_t range_at = range_offsets + 2 * s;
    const std::uint16_t range_offset = u16(table, range_at);
    if (start > end) return "its format 4 map has a segment that ends before it starts";
    // previous_end begins as 0, where the first segment may rightly start, hence the test of s.
    // The order matters later: glyph_of does a binary search.
    if (s > 0 && start <= previous_end) return "its format 4 map's segments overlap or are out of order";
    previous_end = end;
    // The closing segment of U+FFFF, a noncharacter, is often broken; no text holds it.
    if (start == 0xffff) continue;
    if (range_offset == 0xffff) continue;  // FreeType: the whole segment is missing
    if (range_offset == 0) {
      // The sum wraps at 16 bits, so a large delta acts as a negative one: character 0x20 with
      // delta 0xffe3 gives glyph 3.
      for (std::uint32_t c = start; c <= end; ++c) add(groups, c, (c + delta) & 0xffff, glyph_count);
      continue;
    }
    // The offset counts from its own word, not from the start of the table.
    const std::uint64_t first = std::uint64_t{range_at} + range_offset;
    if (!fits(table, first, 2 * (std::uint64_t{end} - start + 1)))
      return "its format 4 map's glyph array lies past the end of cmap";
    for (std::uint32_t c = start; c <= end; ++c) {
      const std::uint16_t index = u16(table, static_cast<std::size_t>(first + 2 * (c - start)));
      // Index 0 already means missing; adding the delta would turn it into some other glyph.
      if (index != 0) add(groups, c, (index + delta) & 0xffff, glyph_count);
    }
  }
  return {};
}

// Format 12, groups of characters up to U+10FFFF.
std::string read_format12(Bytes table, std::uint16_t glyph_count, std::vector<Group>& groups) {
  if (!fits(table, 0, 16)) return "its format 12 map is cut short";
  const std::uint32_t count = u32(table, 12);
  // In 64 bits, as the count is the file's own and 12 times it can pass 32 bits. Passing this also
  // bounds the loop by the size of the table.
  if (!fits(table, 16, std::uint64_t{count} * 12)) return "its format 12 map's groups lie past the end of cmap";
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t at = 16 + std::size_t{k} * 12;
    const std::uint32_t first = u32(table, at), last = u32(table, at + 4), glyph = u32(table, at + 8);
    if (first > last) return "its format 12 map has a group that ends before it starts";
    // Compares with the record before it in the file, even where that one added no group.
    if (k > 0 && first <= u32(table, at - 12 + 4)) return "its format 12 map's groups overlap or are out of order";
    if (first > 0x10ffff) continue;  // past Unicode: no character reaches it
    const std::uint32_t end = std::min<std::uint32_t>(last, 0x10ffff);
    // The glyphs that exist, as one group: the font's count bounds a group's run.
    if (glyph >= glyph_count) continue;
    // With 100 glyphs, a group of 26 characters from 0x41 on glyph 95 has room for 5, so it is cut
    // to 0x41 to 0x45.
    const std::uint64_t room = std::uint64_t{glyph_count} - glyph;  // glyphs from `glyph` on
    const std::uint64_t span = std::min<std::uint64_t>(std::uint64_t{end} - first + 1, room);
    std::uint32_t from = first, g = glyph;
    if (g == 0) {  // glyph 0 is "missing": the run starts at the next character
      if (span == 1) continue;
      ++from;
      ++g;
    }
    // Counted from first and not from `from`, so that dropping a leading glyph 0 leaves the end in
    // place.
    const auto to = static_cast<std::uint32_t>(first + span - 1);
    // Joins groups that touch in both characters and glyphs, as add() does for single characters.
    if (!groups.empty() && groups.back().last + 1 == from &&
        groups.back().glyph + (groups.back().last - groups.back().first) + 1 == g) {
      groups.back().last = to;
    } else {
      groups.push_back({from, to, g});
    }
  }
  return {};
}

// Platform 0 is Unicode, whose encoding 5 is for variation sequences and not plain characters;
// platform 3 is Windows.
bool is_unicode(std::uint16_t platform, std::uint16_t encoding) {
  return (platform == 0 && encoding != 5) || (platform == 3 && (encoding == 1 || encoding == 10));
}
bool is_ucs4(std::uint16_t platform, std::uint16_t encoding) {
  return (platform == 3 && encoding == 10) || (platform == 0 && encoding == 4);
}

std::string read_cmap(Bytes cmap, Face& out) {
  if (!fits(cmap, 0, 4)) return "its cmap table is cut short";
  const std::size_t count = u16(cmap, 2);
  if (!fits(cmap, 4, 8 * std::uint64_t{count})) return "its cmap table's encoding records lie past its end";
  // FreeType's choice, among the maps of the formats read here: a UCS-4 map,
  // else any Unicode map, the last in the file first.
  std::size_t chosen = count;
  // The first pass takes UCS-4 maps alone; the second runs only when the first chose nothing.
  for (int pass = 0; pass < 2 && chosen == count; ++pass) {
    for (std::size_t k = count; k-- > 0;) {
      const std::uint16_t platform = u16(cmap, 4 + 8 * k), encoding = u16(cmap, 4 + 8 * k + 2);
      const std::uint32_t offset = u32(cmap, 4 + 8 * k + 4);
      if (!is_unicode(platform, encoding) || (pass == 0 && !is_ucs4(platform, encoding))) continue;
      // A record that points outside cmap is passed over, so that another map can still serve.
      if (!fits(cmap, offset, 2)) continue;
      const std::uint16_t format = u16(cmap, offset);
      if (format != 4 && format != 12) continue;
      chosen = k;
      break;
    }
  }
  if (chosen == count) return "it has no Unicode character map (of format 4 or 12)";
  out.cmap_platform = u16(cmap, 4 + 8 * chosen);
  out.cmap_encoding = u16(cmap, 4 + 8 * chosen + 2);
  // Runs to the end of cmap. Only its format word is known to fit; the decoders check the rest.
  const Bytes table = cmap.subspan(u32(cmap, 4 + 8 * chosen + 4));
  out.cmap_format = u16(table, 0);
  std::string error = out.cmap_format == 4 ? read_format4(table, out.glyph_count, out.groups)
                                           : read_format12(table, out.glyph_count, out.groups);
  if (!error.empty()) return error;
  return {};
}

}  // namespace

// On failure `out` may be partly filled, so it counts only when the returned reason is empty.
std::string read_face(Bytes bytes, int face, Face& out) {
  out = Face{};
  if (bytes.size() < 12) return "too short to be a font";
  std::uint64_t start = 0;
  if (tag_text(bytes, 0) == "ttcf") {
    const std::uint32_t fonts = u32(bytes, 8);
    if (!fits(bytes, 12, 4 * std::uint64_t{fonts})) return "its collection header lies past the end of the file";
    // The sign is tested first, as the cast would turn -1 into a huge number.
    if (face < 0 || static_cast<std::uint64_t>(face) >= fonts)
      return "it holds " + std::to_string(fonts) + " fonts; there is no face " + std::to_string(face);
    start = u32(bytes, 12 + 4 * static_cast<std::size_t>(face));
  } else if (face != 0) {
    return "it is a single font, not a collection; there is no face " + std::to_string(face);
  }
  if (!fits(bytes, start, 12)) return "its font lies past the end of the file";
  const std::uint32_t version = u32(bytes, static_cast<std::size_t>(start));
  if (version != 0x00010000 && version != 0x4f54544f /* OTTO */ && version != 0x74727565 /* true */)
    return "not a TrueType or OpenType font (it starts with " + hex(version) + ")";
  const std::size_t tables = u16(bytes, static_cast<std::size_t>(start) + 4);
  const std::size_t directory = static_cast<std::size_t>(start) + 12;
  if (!fits(bytes, directory, 16 * std::uint64_t{tables})) return "its table directory lies past the end of the file";
  struct Wanted {
    const char* tag;
    std::span<const std::uint8_t>* table;
    std::size_t min_length;
  };
  Bytes cmap;
  // The least lengths cover the fixed fields read below, such as the word at 34 of hhea. hmtx has
  // 0 here because its need depends on hhea.
  const Wanted wanted[] = {{"cmap", &cmap, 4}, {"head", &out.head, 54}, {"hhea", &out.hhea, 36},
                           {"hmtx", &out.hmtx, 0}, {"maxp", &out.maxp, 6}};
  bool found[std::size(wanted)] = {};
  for (std::size_t k = 0; k < tables; ++k) {
    const std::size_t record = directory + 16 * k;
    const std::uint32_t offset = u32(bytes, record + 8), length = u32(bytes, record + 12);
    const std::string tag = tag_text(bytes, record);
    // Offsets count from the start of the file, in a collection too. A table out of bounds refuses
    // the file even when its tag is not wanted.
    if (!fits(bytes, offset, length)) return "its table '" + tag + "' lies past the end of the file";
    for (std::size_t w = 0; w < std::size(wanted); ++w) {
      if (found[w] || tag != wanted[w].tag) continue;  // the first of a tag counts, as in FreeType
      found[w] = true;
      *wanted[w].table = bytes.subspan(offset, length);
    }
  }
  for (std::size_t w = 0; w < std::size(wanted); ++w) {
    if (!found[w]) return std::string("it has no '") + wanted[w].tag + "' table";
    if (wanted[w].table->size() < wanted[w].min_length)
      return std::string("its '") + wanted[w].tag + "' table is cut short";
  }
  out.units_per_em = u16(out.head, 18);
  if (out.units_per_em == 0) return "its units per em are 0";
  // Must be set before read_cmap, whose decoders drop glyphs at or above it.
  out.glyph_count = u16(out.maxp, 4);
  if (out.glyph_count == 0) return "it has no glyphs";
  out.long_metrics = u16(out.hhea, 34);
  if (out.long_metrics == 0) return "its hhea table gives no advance widths";
  // A long metric takes four bytes: the advance, then the side bearing.
  if (out.hmtx.size() < 4 * std::size_t{out.long_metrics}) return "its 'hmtx' table is cut short";
  return read_cmap(cmap, out);
}

std::uint32_t glyph_of(const std::vector<Group>& groups, char32_t c) {
  // Finds the first group that starts after c, so only the one before it can hold c. With 65..90
  // on glyph 36 and 97..122 on glyph 68, 98 gives 69, and 95 falls in the gap and gives 0.
  const auto after = std::upper_bound(groups.begin(), groups.end(), static_cast<std::uint32_t>(c),
                                      [](std::uint32_t value, const Group& g) { return value < g.first; });
  if (after == groups.begin()) return 0;
  const Group& g = *std::prev(after);
  return c <= g.last ? g.glyph + (static_cast<std::uint32_t>(c) - g.first) : 0;
}

std::string read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "is a directory";
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return ec.message();
  if (size > max_file_size) return "too large for a font (" + std::to_string(size) + " bytes)";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open";
  bytes.resize(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank since its size was taken, or a read error, ends here. An empty file passes,
  // and read_face then refuses it as too short.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return "cannot read it whole";
  return {};
}

}  // namespace strkit::sfnt
