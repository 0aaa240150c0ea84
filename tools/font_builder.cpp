/*
 * Assembles fonts in memory as big-endian bytes: font_bytes builds each table in its own vector,
 * then writes a directory followed by the padded tables. Fields that depend on later data are
 * computed from sizes beforehand, or written as zero and patched once known. collection_bytes and
 * table_record instead read the directory of a finished font, which must start at offset 0;
 * nothing here checks bounds.
 */
#include "font_builder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace strdump::build {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
void put32(Bytes& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xffff);
}
std::uint32_t get32(const Bytes& in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) << 24 | static_cast<std::uint32_t>(in[at + 1]) << 16 |
         static_cast<std::uint32_t>(in[at + 2]) << 8 | in[at + 3];
}
std::uint16_t get16(const Bytes& in, std::size_t at) { return static_cast<std::uint16_t>(in[at] << 8 | in[at + 1]); }
void set32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
}

struct Segment {
  std::uint32_t start, end;
  std::uint16_t delta;
  std::vector<std::uint16_t> glyphs;  // empty: through idDelta alone
};

// The map must be sorted: segments are written in map order, and readers search them by ascending
// end.
Bytes format4(const Font& font) {
  std::vector<Segment> segments;
  for (const auto& [c, glyph] : font.map) {
    // The fields are 16 bits wide and 0xffff belongs to the closing segment; characters past
    // U+FFFF reach the font through format12.
    if (c > 0xfffe) continue;
    if (font.glyph_array_delta == 0) {
      // Readers add the delta modulo 65536: character 65 with glyph 1 stores 0xffc0, and 65 +
      // 0xffc0 wraps to 1.
      segments.push_back({c, c, static_cast<std::uint16_t>(glyph - c), {}});
    } else {
      // Readers add the delta back to a nonzero entry: with delta 10, glyph 12 is stored as 2. An
      // entry of 0 means the missing glyph and gets no delta.
      const auto stored = static_cast<std::uint16_t>(glyph - font.glyph_array_delta);
      if (!segments.empty() && segments.back().end + 1 == c) {
        segments.back().end = c;
        segments.back().glyphs.push_back(stored);
      } else {
        segments.push_back({c, c, font.glyph_array_delta, {stored}});
      }
    }
  }
  // The format requires a last segment ending at 0xffff; delta 1 wraps it to glyph 0. Even an
  // empty map thus has one segment.
  segments.push_back({0xffff, 0xffff, 1, {}});
  const auto count = static_cast<std::uint16_t>(segments.size());
  std::uint16_t power = 1, log = 0;
  // Finds the largest power of two within count, for binary search: 5 segments give power 4 and
  // log 2, so the three search fields become 8, 2 and 2.
  while (power * 2 <= count) {
    power = static_cast<std::uint16_t>(power * 2);
    ++log;
  }
  Bytes out;
  put16(out, 4);
  put16(out, 0);  // length, set below
  put16(out, 0);
  put16(out, 2u * count);
  put16(out, 2u * power);
  put16(out, log);
  put16(out, 2u * count - 2u * power);
  for (const Segment& s : segments) put16(out, s.end);
  put16(out, 0);
  for (const Segment& s : segments) put16(out, s.start);
  for (const Segment& s : segments) put16(out, s.delta);
  // Glyph arrays follow the range offsets, in segment order.
  std::size_t array_at = 2u * count;  // bytes from the first range offset to the first array
  for (std::size_t k = 0; k < segments.size(); ++k) {
    if (segments[k].glyphs.empty()) {
      put16(out, 0);
    } else {
      // A range offset counts from its own position, 2 * k bytes in. With three segments holding
      // 2, 1 and 0 glyphs, array_at starts at 6: the first stores 6, the second 10 - 2 = 8, the
      // closing one 0.
      put16(out, static_cast<std::uint32_t>(array_at - 2 * k));
      array_at += 2 * segments[k].glyphs.size();
    }
  }
  for (const Segment& s : segments) {
    for (std::uint16_t g : s.glyphs) put16(out, g);
  }
  out[2] = static_cast<std::uint8_t>(out.size() >> 8);
  out[3] = static_cast<std::uint8_t>(out.size());
  return out;
}

// Gives each character a group of its own and repeats those format4 holds, so a reader that picks
// this map alone still finds them.
Bytes format12(const Font& font) {
  Bytes groups;
  std::uint32_t count = 0;
  for (const auto& [c, glyph] : font.map) {
    put32(groups, c);
    put32(groups, c);
    put32(groups, glyph);
    ++count;
  }
  Bytes out;
  put16(out, 12);
  put16(out, 0);
  put32(out, 16 + 12 * count);
  put32(out, 0);
  put32(out, count);
  out.insert(out.end(), groups.begin(), groups.end());
  return out;
}

}  // namespace

// Needs at least one advance, because the largest is dereferenced for hhea.
std::vector<std::uint8_t> font_bytes(const Font& font) {
  const auto glyphs = static_cast<std::uint16_t>(font.advances.size());
  const std::uint16_t long_metrics = font.long_metrics != 0 ? font.long_metrics : glyphs;
  const bool twelve = font.format12 || std::any_of(font.map.begin(), font.map.end(),
                                                   [](const auto& m) { return m.first > 0xffff; });
  Bytes cmap;
  const Bytes four = format4(font);
  put16(cmap, 0);
  put16(cmap, twelve ? 2 : 1);
  put16(cmap, 3);
  put16(cmap, 1);
  put32(cmap, twelve ? 20 : 12);
  if (twelve) {
    put16(cmap, 3);
    put16(cmap, 10);
    put32(cmap, static_cast<std::uint32_t>(20 + four.size()));
  }
  cmap.insert(cmap.end(), four.begin(), four.end());
  if (twelve) {
    const Bytes t = format12(font);
    cmap.insert(cmap.end(), t.begin(), t.end());
  }
  Bytes head;
  put32(head, 0x00010000);
  put32(head, 0x00010000);  // font revision
  put32(head, 0);           // checksum adjustment
  put32(head, 0x5f0f3cf5);  // magic
  put16(head, 0);           // flags
  put16(head, font.units_per_em);
  for (int k = 0; k < 16; ++k) head.push_back(0);  // created, modified
  for (int k = 0; k < 4; ++k) put16(head, 0);      // bounding box
  put16(head, 0);                                   // style
  put16(head, 8);                                   // smallest readable size
  put16(head, 2);                                   // direction hint
  put16(head, 0);                                   // short loca
  put16(head, 0);                                   // glyph data format
  Bytes hhea;
  put32(hhea, 0x00010000);
  put16(hhea, static_cast<std::uint16_t>(font.units_per_em * 8 / 10));  // ascender
  put16(hhea, static_cast<std::uint16_t>(-(font.units_per_em * 2 / 10)));
  put16(hhea, 0);
  put16(hhea, *std::max_element(font.advances.begin(), font.advances.end()));
  for (int k = 0; k < 11; ++k) put16(hhea, 0);  // bearings, extent, caret, reserved, metric data format
  put16(hhea, long_metrics);  // at 34
  Bytes hmtx;
  for (std::uint16_t g = 0; g < glyphs; ++g) {
    // Glyphs from long_metrics on store a bearing alone and reuse the last advance: 4 glyphs with
    // long_metrics 2 take 2 * 4 + 2 * 2 = 12 bytes.
    if (g < long_metrics) put16(hmtx, font.advances[g]);
    put16(hmtx, 0);  // left side bearing
  }
  Bytes maxp;
  put32(maxp, 0x00005000);  // version 0.5: the count alone
  put16(maxp, glyphs);
  Bytes loca;
  for (std::uint16_t g = 0; g <= glyphs; ++g) put16(loca, 0);  // every glyph empty
  const Bytes glyf(4, 0);
  // Keep the tags in ascending order, which the format requires of a directory.
  const std::pair<const char*, const Bytes*> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                         {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                         {"maxp", &maxp}};
  const std::uint32_t count = std::size(tables);
  Bytes out;
  put32(out, 0x00010000);
  put16(out, count);
  // The search fields for seven tables: 4 * 16, log2 of 4, and 112 - 64 = 48. An eighth table
  // would need 128 and 3.
  put16(out, 64);
  put16(out, 2);
  put16(out, 16 * count - 64);
  std::uint32_t offset = 12 + 16 * count;
  for (const auto& [tag, bytes] : tables) {
    out.insert(out.end(), tag, tag + 4);
    put32(out, 0);
    put32(out, offset);
    put32(out, static_cast<std::uint32_t>(bytes->size()));
    // Must round as the padding below does, or later offsets miss their tables. The recorded
    // length stays unpadded: maxp lists 6 bytes but occupies 8.
    offset += static_cast<std::uint32_t>((bytes->size() + 3) & ~std::size_t{3});
  }
  for (const auto& entry : tables) {
    out.insert(out.end(), entry.second->begin(), entry.second->end());
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  }
  return out;
}

// Offsets in a collection count from the start of the whole file, so the copied directories hold
// stale values until the second loop rewrites them.
std::vector<std::uint8_t> collection_bytes(const std::vector<std::vector<std::uint8_t>>& fonts) {
  Bytes out;
  put32(out, 0x74746366);  // ttcf
  put32(out, 0x00010000);
  put32(out, static_cast<std::uint32_t>(fonts.size()));
  for (std::size_t k = 0; k < fonts.size(); ++k) put32(out, 0);  // set below
  // Every directory first, then the tables of each font.
  std::vector<std::size_t> directories;
  for (std::size_t k = 0; k < fonts.size(); ++k) {
    set32(out, 12 + 4 * k, static_cast<std::uint32_t>(out.size()));
    directories.push_back(out.size());
    const std::size_t tables = get16(fonts[k], 4);
    out.insert(out.end(), fonts[k].begin(), fonts[k].begin() + static_cast<std::ptrdiff_t>(12 + 16 * tables));
  }
  for (std::size_t k = 0; k < fonts.size(); ++k) {
    const std::size_t tables = get16(fonts[k], 4);
    for (std::size_t t = 0; t < tables; ++t) {
      const std::size_t record = 12 + 16 * t;
      const std::uint32_t offset = get32(fonts[k], record + 8), length = get32(fonts[k], record + 12);
      // Taken before the table is appended, while the size of out is still the table's start.
      set32(out, directories[k] + record + 8, static_cast<std::uint32_t>(out.size()));
      out.insert(out.end(), fonts[k].begin() + offset, fonts[k].begin() + offset + length);
      out.resize((out.size() + 3) & ~std::size_t{3}, 0);
    }
  }
  return out;
}

// 0 can stand for absence because the first record is at 12. The tag needs four readable
// characters.
std::size_t table_record(const std::vector<std::uint8_t>& font, const char* tag) {
  const std::size_t tables = get16(font, 4);
  for (std::size_t t = 0; t < tables; ++t) {
    const std::size_t record = 12 + 16 * t;
    if (std::memcmp(&font[record], tag, 4) == 0) return record;
  }
  return 0;
}

}  // namespace strdump::build
