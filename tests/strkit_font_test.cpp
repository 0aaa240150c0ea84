// strkit's font advances: both readers (FreeType, and stb_truetype as the
// Windows build has it) give the same widths, on Debian's IPA fonts and on
// tiny built fonts; collections; damaged files refused with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "font.h"
#include "font_backends.h"
#include "font_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using strdump::testing::TempDir;
using strdump::testing::write_file;
using strkit::Font;
using Bytes = std::vector<std::uint8_t>;

// Checks that two font readers, called through one table of functions, give the same advances and
// the same refusals. Tests loop over that table, open a font by path with must_open, and compare
// single advances or the sums that width makes of them. Small fonts are built in memory and
// written to a temporary folder first, so their expected widths can be worked out by hand. Tests
// on the installed IPA fonts skip when those are absent. Fonts share no state between tests; each
// test opens its own.
const fs::path ipa_dir = "/usr/share/fonts/opentype/ipafont-gothic";
const fs::path fixed_font = ipa_dir / "ipag.ttf";
const fs::path proportional_font = ipa_dir / "ipagp.ttf";

// GTEST_SKIP returns from the enclosing function, so this has to stand directly in a test body:
// inside a helper it would leave only the helper. Checks made before it still count.
#define SKIP_WITHOUT_IPA_FONTS()                                                                          \
  if (!fs::exists(fixed_font) || !fs::exists(proportional_font))                                          \
  GTEST_SKIP() << "needs Debian's IPA Gothic fonts (" << fixed_font << ", " << proportional_font          \
               << "): apt-get install fonts-ipafont-gothic"

// One reader under test. std::function carries no default arguments, so a call through open has to
// pass the face number too.
struct Backend {
  const char* name;
  std::function<std::unique_ptr<Font>(const fs::path&, double, std::string&, int)> open;
};
// The order matters: several tests take FreeType as backends[0] and stb as backends[1] by index.
const Backend backends[] = {{"FreeType", strkit::open_freetype}, {"stb", strkit::open_stb}};

// Opens a font that is expected to be good. EXPECT records a failure without stopping the test, so
// a null font can still come back to the caller, where an ASSERT is what ends the test before the
// pointer is used.
std::unique_ptr<Font> must_open(const Backend& backend, const fs::path& path, double size, int face = 0) {
  std::string error;
  auto font = backend.open(path, size, error, face);
  EXPECT_NE(font, nullptr) << backend.name << ": " << path << " face " << face << ": " << error;
  // The readers' contract, checked both ways: no font means a reason is given, and a font means
  // the error string stayed empty.
  EXPECT_EQ(font == nullptr, !error.empty()) << error;
  return font;
}

// A plain sum of single advances, with no kerning or shaping between neighbours. At 24 px a
// half-width character is 12, so four of them give 48.
double width(Font& font, std::u32string_view text) {
  double sum = 0;
  for (char32_t c : text) sum += font.advance(c);
  return sum;
}

// Latin, punctuation, kana, kanji, full- and half-width forms, and
// characters IPA Gothic lacks (Thai, an emoji, past Unicode).
const std::u32string sample_characters =
    U"iW .,AzgM0@\u00e9\u00c5\u3042\u30ab\u30fc\u6f22\u5b57\u9f98\u3000\u3001\uff21\uff41\uff10\uff76\uff9f"
    U"\u2026\u201c\u0e01\U0001f600\U00020bb7\x110000";
// Advances are compared unrounded, and small or fractional sizes show up rounding: 300 units of
// 2048 are about 1.318 px at 9 px and about 4.614 px at 31.5 px.
const double sizes[] = {9, 12, 16, 24, 31.5};

TEST(Font, FixedPitchAndProportionalFontsMeasureAsTheyShould) {
  SKIP_WITHOUT_IPA_FONTS();
  for (const Backend& backend : backends) {
    SCOPED_TRACE(backend.name);
    const auto fixed = must_open(backend, fixed_font, 24);
    const auto proportional = must_open(backend, proportional_font, 24);
    ASSERT_TRUE(fixed && proportional);
    const double fixed_i = width(*fixed, U"iiii"), fixed_w = width(*fixed, U"WWWW");
    const double prop_i = width(*proportional, U"iiii"), prop_w = width(*proportional, U"WWWW");
    // Printed before the checks, so the measured numbers stand in the log even when one of them
    // fails.
    std::printf("%s at 24 px: ipag.ttf iiii %g WWWW %g; ipagp.ttf iiii %g WWWW %g; ipagp.ttf \u3042 %g\n",
                backend.name, fixed_i, fixed_w, prop_i, prop_w, proportional->advance(U'\u3042'));
    EXPECT_EQ(fixed_i, fixed_w);
    EXPECT_EQ(fixed_i, 48);  // half-width in a fixed pitch font: half the em
    EXPECT_LT(prop_i, prop_w);
    EXPECT_EQ(fixed->advance(U'\u6f22'), 24);  // a kanji: the full em
    EXPECT_TRUE(fixed->covers(U'\u6f22'));
    EXPECT_FALSE(fixed->covers(U'\U0001f600'));
    // A character it lacks measures as the missing glyph.
    EXPECT_EQ(fixed->advance(U'\U0001f600'), fixed->advance(U'\u0e01'));
    // One past the last code point, U+10FFFF. It is written with \x because a \U escape may not
    // name a value outside Unicode.
    EXPECT_EQ(fixed->advance(U'\U0001f600'), fixed->advance(U'\x110000'));
  }
  // Font::open is FreeType's reader in this build.
  std::string error;
  // Opened without a face number, and then measured against the first reader of the table over the
  // whole sample.
  const auto opened = Font::open(proportional_font, 24, error);
  ASSERT_NE(opened, nullptr) << error;
  const auto freetype = must_open(backends[0], proportional_font, 24);
  EXPECT_EQ(width(*opened, sample_characters), width(*freetype, sample_characters));
}

// Every character of the planes the fonts cover, and a table of characters
// at several sizes: the stb reader's glyph and width are FreeType's.
TEST(Font, BothReadersGiveTheSameWidthsOnTheIpaFonts) {
  SKIP_WITHOUT_IPA_FONTS();
  for (const fs::path& path : {fixed_font, proportional_font}) {
    SCOPED_TRACE(path.string());
    for (double size : sizes) {
      const auto freetype = must_open(backends[0], path, size);
      const auto stb = must_open(backends[1], path, size);
      ASSERT_TRUE(freetype && stb);
      // Character by character rather than as a sum, so two differences cannot cancel out and the
      // failing code point is named.
      for (char32_t c : sample_characters) {
        EXPECT_EQ(freetype->advance(c), stb->advance(c)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_EQ(freetype->covers(c), stb->covers(c)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
      }
    }
    const auto freetype = must_open(backends[0], path, 16);
    const auto stb = must_open(backends[1], path, 16);
    ASSERT_TRUE(freetype && stb);
    std::size_t covered = 0, differ = 0;
    // Planes 0 to 2, which is 3 * 65536 = 196608 values. The surrogate range is included; its
    // values go in as plain numbers and both readers have to agree on them too.
    for (char32_t c = 0; c < 0x30000; ++c) {
      covered += freetype->covers(c);
      if (freetype->covers(c) != stb->covers(c) || freetype->advance(c) != stb->advance(c)) {
        // Only the first five differences are reported one by one, so a systematic fault does not
        // flood the log. The count goes on, and the check after the loop gives the total.
        if (++differ <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << " differs";
      }
    }
    EXPECT_EQ(differ, 0u);
    // Without this, two readers that both found no characters at all would agree everywhere and
    // pass.
    EXPECT_GT(covered, 10000u);  // the fonts' kanji, kana and Latin
  }
}

// Tiny fonts whose widths are known: a format 4 map through idDelta alone or
// through glyph arrays with a delta (which stb alone would get wrong), a
// format 12 map past U+FFFF, and advances shared by the glyphs past hhea's count.
TEST(Font, TinyFontsMeasureTheirAdvances) {
  const TempDir dir;
  // The knobs of one built font. A delta of 0 leaves the map to idDelta alone, and long_metrics of
  // 0 means that each glyph keeps an advance of its own.
  struct Case {
    const char* name;
    std::uint16_t delta;
    std::uint16_t long_metrics;
    bool format12;
  };
  const Case cases[] = {{"format 4 by delta", 0, 0, false},
                        {"format 4 by glyph array", 7, 0, false},
                        {"format 12 too", 7, 0, true},
                        {"shared last advance", 0, 3, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    strdump::build::Font spec;
    spec.units_per_em = 2048;
    // Indexed by glyph number. Glyph 0 is the missing glyph, and its 1500 units differ from all
    // the others, so falling back to it cannot be mistaken for a mapped character.
    spec.advances = {1500, 300, 2048, 1024, 700, 100};
    spec.long_metrics = test.long_metrics;
    spec.glyph_array_delta = test.delta;
    spec.format12 = test.format12;
    // 'i' and 'j' are neighbours but map to glyphs 1 and 4, and U+3042 and U+3043 map to 3 and 5,
    // so a single idDelta cannot serve either pair as one segment.
    spec.map = {{U'W', 2}, {U'i', 1}, {U'j', 4}, {U'\u3042', 3}, {U'\u3043', 5}};
    // Format 4 holds 16-bit codes, so a character past U+FFFF can only be mapped by format 12. It
    // shares glyph 3 with U+3042.
    if (test.format12) spec.map.push_back({U'\U00020bb7', 3});
    const fs::path path = dir / (std::string(test.name) + ".ttf");
    write_file(path, strdump::build::font_bytes(spec));
    // The last advance that hmtx gives in full, which the later glyphs repeat. With long_metrics
    // of 3 this is advances[2], 2048 units.
    const std::uint16_t shared = test.long_metrics == 0 ? 0 : spec.advances[test.long_metrics - 1];
    for (const Backend& backend : backends) {
      SCOPED_TRACE(backend.name);
      for (double size : sizes) {
        const auto font = must_open(backend, path, size);
        ASSERT_NE(font, nullptr);
        // The expected width in pixels. With three long metrics, glyph 4 takes the shared 2048
        // units and is 16 px wide at size 16; with its own 700 units it would be 5.46875.
        const auto px = [&](std::uint16_t glyph) {
          const std::uint16_t units = test.long_metrics != 0 && glyph >= test.long_metrics ? shared : spec.advances[glyph];
          // The em is a power of two and the sizes are multiples of a half, so these results are
          // exact in a double and EXPECT_EQ needs no tolerance.
          return units * size / spec.units_per_em;
        };
        EXPECT_EQ(font->advance(U'i'), px(1));
        EXPECT_EQ(font->advance(U'j'), px(4));
        EXPECT_EQ(font->advance(U'W'), px(2));
        EXPECT_EQ(font->advance(U'\u3042'), px(3));
        EXPECT_EQ(font->advance(U'\u3043'), px(5));
        // 'x' is not in the map, so it measures as glyph 0: 1500 units, or 11.71875 px at size 16.
        EXPECT_EQ(font->advance(U'x'), px(0));
        EXPECT_TRUE(font->covers(U'\u3043'));
        EXPECT_FALSE(font->covers(U'x'));
        EXPECT_EQ(font->covers(U'\U00020bb7'), test.format12);
        EXPECT_EQ(font->advance(U'\U00020bb7'), test.format12 ? px(3) : px(0));
        EXPECT_EQ(font->advance(U'i'), px(1));  // the cached value
      }
    }
  }
}

// A collection: each face is its font. On two built fonts, and on the two
// IPA fonts written as one .ttc.
TEST(Font, CollectionsOpenEachFace) {
  const TempDir dir;
  strdump::build::Font narrow, wide;
  narrow.advances = {500, 250};
  narrow.map = {{U'a', 1}};
  wide.advances = {1000, 900, 800};
  wide.map = {{U'a', 2}, {U'b', 1}};
  const fs::path tiny = dir / "tiny.ttc";
  write_file(tiny, strdump::build::collection_bytes(
                       {strdump::build::font_bytes(narrow), strdump::build::font_bytes(wide)}));
  for (const Backend& backend : backends) {
    SCOPED_TRACE(backend.name);
    const auto first = must_open(backend, tiny, 20, 0);
    const auto second = must_open(backend, tiny, 20, 1);
    ASSERT_TRUE(first && second);
    // The expected widths work out at 1000 units to the em: 'a' is glyph 1, 250 * 20 / 1000 = 5.
    // This face has no 'b', so that measures as glyph 0, 500 * 20 / 1000 = 10.
    EXPECT_EQ(first->advance(U'a'), 5);
    EXPECT_EQ(first->advance(U'b'), 10);
    // The same characters through the second face's own map: 'a' is glyph 2 with 800 units, 'b'
    // glyph 1 with 900. Mixing one face's map with the other's advances would not give 16 and 18.
    EXPECT_EQ(second->advance(U'a'), 16);
    EXPECT_EQ(second->advance(U'b'), 18);
    std::string error;
    EXPECT_EQ(backend.open(tiny, 20, error, 2), nullptr);
    EXPECT_EQ(error, "it holds 2 fonts; there is no face 2");
    // The error string still holds the message for face 2, so the exact comparison below also
    // shows that a new failure replaces the old text.
    EXPECT_EQ(backend.open(tiny, 20, error, -1), nullptr);
    EXPECT_EQ(error, "it holds 2 fonts; there is no face -1");
  }

  // Skipped only from here on: the built collection above has been checked even where the fonts
  // are not installed.
  SKIP_WITHOUT_IPA_FONTS();
  const fs::path ipa = dir / "ipa.ttc";
  // read_file gives a string and the builder takes byte vectors. Each lambda keeps its string in a
  // variable so that begin and end belong to the same object.
  write_file(ipa, strdump::build::collection_bytes({[] {
                                                      const std::string b = strdump::testing::read_file(fixed_font);
                                                      return Bytes(b.begin(), b.end());
                                                    }(),
                                                    [] {
                                                      const std::string b =
                                                          strdump::testing::read_file(proportional_font);
                                                      return Bytes(b.begin(), b.end());
                                                    }()}));
  for (const Backend& backend : backends) {
    SCOPED_TRACE(backend.name);
    const auto face0 = must_open(backend, ipa, 24, 0), face1 = must_open(backend, ipa, 24, 1);
    const auto fixed = must_open(backend, fixed_font, 24), proportional = must_open(backend, proportional_font, 24);
    ASSERT_TRUE(face0 && face1 && fixed && proportional);
    EXPECT_EQ(width(*face0, sample_characters), width(*fixed, sample_characters));
    EXPECT_EQ(width(*face1, sample_characters), width(*proportional, sample_characters));
    // The two faces must also differ from each other, or a reader that ignored the face number
    // could go unnoticed.
    EXPECT_NE(width(*face0, U"iiii"), width(*face1, U"iiii"));
  }
}

// Damaged files, each refused with its reason by both readers (and by
// Font::open), never read past their end.
TEST(Font, DamagedFilesAreRefusedWithAReason) {
  const TempDir dir;
  strdump::build::Font spec;
  spec.advances = {500, 250, 1000};
  spec.map = {{U'a', 1}, {U'b', 2}};
  // Makes the map go through a glyph array, so that there is a range offset for the cases below to
  // damage.
  spec.glyph_array_delta = 3;
  const Bytes good = strdump::build::font_bytes(spec);
  // Where the table's directory record starts. In a record, the table's offset is at + 8 and its
  // length at + 12.
  const auto table_at = [&](const char* tag) { return strdump::build::table_record(good, tag); };
  // Font files are big-endian, so the high byte goes first: 400 is written as 0x01 0x90.
  const auto set16 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
  };
  const auto set32 = [&](Bytes& b, std::size_t at, std::uint32_t v) {
    set16(b, at, v >> 16);
    set16(b, at + 2, v & 0xffff);
  };
  const auto get32 = [](const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
  };
  // Reads the undamaged font. Each case starts from a copy of it, so the offsets found here hold
  // for that copy as long as the damage has not moved the tables.
  const auto table_offset = [&](const char* tag) { return get32(good, table_at(tag) + 8); };
  struct Case {
    const char* name;
    // Edits a copy of the good font in place, and may also shorten or replace it.
    std::function<void(Bytes&)> damage;
    const char* reason;
  };
  // Each case breaks one thing, so that the reason can be pinned. Cut to 40 bytes, the 12-byte
  // header and the first 16-byte record are whole but the second record would end at 44. The
  // fields hit inside tables are the units per em at head + 18, the glyph count at maxp + 4 and
  // the number of full advances at hhea + 34.
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "too short to be a font"},
      {"not a font", [](Bytes& b) { b.assign(40, 'x'); }, "not a TrueType or OpenType font (it starts with 0x78787878)"},
      {"directory cut", [](Bytes& b) { b.resize(40); }, "its table directory lies past the end of the file"},
      {"truncated", [](Bytes& b) { b.resize(b.size() - 9); }, "lies past the end of the file"},
      {"table offset past the end", [&](Bytes& b) { set32(b, table_at("hmtx") + 8, static_cast<std::uint32_t>(b.size() + 4)); },
       "its table 'hmtx' lies past the end of the file"},
      {"table length past the end", [&](Bytes& b) { set32(b, table_at("cmap") + 12, 0xfffffff0); },
       "its table 'cmap' lies past the end of the file"},
      {"zero units per em", [&](Bytes& b) { set16(b, table_offset("head") + 18, 0); }, "its units per em are 0"},
      {"no glyphs", [&](Bytes& b) { set16(b, table_offset("maxp") + 4, 0); }, "it has no glyphs"},
      {"no advances", [&](Bytes& b) { set16(b, table_offset("hhea") + 34, 0); }, "its hhea table gives no advance widths"},
      {"hmtx short", [&](Bytes& b) { set16(b, table_offset("hhea") + 34, 400); }, "its 'hmtx' table is cut short"},
      {"head short", [&](Bytes& b) { set32(b, table_at("head") + 12, 20); }, "its 'head' table is cut short"},
      {"no cmap", [&](Bytes& b) { b[table_at("cmap")] = 'X'; }, "it has no 'cmap' table"},
      {"glyph array past cmap", [&](Bytes& b) {
         // The first segment's range offset, pointed far past the table.
         const std::size_t map = table_offset("cmap") + 12;
         // The map starts 12 bytes into cmap, after a 4-byte header and one 8-byte encoding
         // record. Its field at + 6 holds twice the number of segments, hence the division.
         const std::size_t segments = static_cast<std::size_t>(b[map + 6] << 8 | b[map + 7]) / 2;
         // Segment ends start at + 14, and after them and a 2-byte pad come starts at 16 + 2n,
         // deltas at 16 + 4n and range offsets at 16 + 6n. For two segments the first range offset
         // is at 16 + 12 = 28.
         set16(b, map + 16 + 6 * segments, 0xfff0);
       },
       "its format 4 map's glyph array lies past the end of cmap"},
      {"segment backwards", [&](Bytes& b) {
         const std::size_t map = table_offset("cmap") + 12;
         const std::size_t segments = static_cast<std::size_t>(b[map + 6] << 8 | b[map + 7]) / 2;
         set16(b, map + 16 + 2 * segments, 0xfff0);  // the first segment's start, past its end
       },
       "its format 4 map has a segment that ends before it starts"},
      {"segments overlap", [&](Bytes& b) {
         const std::size_t map = table_offset("cmap") + 12;
         const std::size_t segments = static_cast<std::size_t>(b[map + 6] << 8 | b[map + 7]) / 2;
         // The closing segment's end is 0xffff and stays above its new start, so this segment is
         // not backwards; it is the overlap that has to be noticed.
         set16(b, map + 16 + 2 * segments + 2, U'a');  // the closing segment's start, inside the first
       },
       "its format 4 map's segments overlap or are out of order"},
      {"map of another format", [&](Bytes& b) { set16(b, table_offset("cmap") + 12, 6); },
       "it has no Unicode character map (of format 4 or 12)"},
      {"collection past the end", [](Bytes& b) {
         // A count of 0x40000000 fonts in a 16-byte file. At 4 bytes an offset the list would take
         // 0x100000000 bytes, which wraps to 0 in 32 bits, so a bounds check in 32-bit arithmetic
         // would let it through.
         b.assign({'t', 't', 'c', 'f', 0, 1, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0});
       },
       "its collection header lies past the end of the file"},
      {"collection face past the end", [](Bytes& b) {
         // One font, whose offset 0x7f000000 is far beyond the 16 bytes there are.
         b.assign({'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0x7f, 0, 0, 0});
       },
       "its font lies past the end of the file"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Bytes bytes = good;
    test.damage(bytes);
    const fs::path path = dir / "damaged.ttf";
    write_file(path, bytes);
    for (const Backend& backend : backends) {
      SCOPED_TRACE(backend.name);
      std::string error;
      EXPECT_EQ(backend.open(path, 16, error, 0), nullptr);
      EXPECT_NE(error.find(test.reason), std::string::npos) << error;
      // The reason has to stay on one line.
      EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    std::string error;
    // The same bytes straight from memory, without a file in between.
    EXPECT_EQ(strkit::open_stb_bytes(bytes, 16, error), nullptr);
    EXPECT_NE(error.find(test.reason), std::string::npos) << error;
    EXPECT_EQ(Font::open(path, 16, error), nullptr);
    EXPECT_NE(error.find(test.reason), std::string::npos) << error;
  }

  // What is not a font file at all, and sizes that are no size.
  write_file(dir / "good.ttf", good);
  // Unlike the damage cases, reason here is the whole message and is compared for equality.
  struct Other {
    fs::path path;
    double size;
    int face;
    const char* reason;
  };
  // NaN compares false with everything and infinity is above 0, so a plain test for a size of 0 or
  // less would let both pass.
  const Other others[] = {
      {dir / "absent.ttf", 16, 0, "No such file or directory"},
      {dir.path(), 16, 0, "is a directory"},
      {dir / "good.ttf", 16, 1, "it is a single font, not a collection; there is no face 1"},
      {dir / "good.ttf", 0, 0, "the size must be a number of pixels above 0"},
      {dir / "good.ttf", -3, 0, "the size must be a number of pixels above 0"},
      {dir / "good.ttf", std::numeric_limits<double>::quiet_NaN(), 0, "the size must be a number of pixels above 0"},
      {dir / "good.ttf", std::numeric_limits<double>::infinity(), 0, "the size must be a number of pixels above 0"},
  };
  for (const Other& test : others) {
    SCOPED_TRACE(test.reason);
    for (const Backend& backend : backends) {
      SCOPED_TRACE(backend.name);
      std::string error;
      EXPECT_EQ(backend.open(test.path, test.size, error, test.face), nullptr);
      EXPECT_EQ(error, test.reason);
    }
  }
}

// A real font cut short: refused, not read past its end.
TEST(Font, TruncatedIpaFontIsRefused) {
  SKIP_WITHOUT_IPA_FONTS();
  const TempDir dir;
  const std::string bytes = strdump::testing::read_file(proportional_font);
  // 11 bytes is one short of the 12-byte header a single font starts with; the longer pieces get
  // past that check and are cut further in.
  for (std::size_t keep : {std::size_t{11}, std::size_t{200}, bytes.size() / 2}) {
    SCOPED_TRACE(keep);
    write_file(dir / "cut.ttf", std::string_view(bytes).substr(0, keep));
    for (const Backend& backend : backends) {
      std::string error;
      EXPECT_EQ(backend.open(dir / "cut.ttf", 16, error, 0), nullptr) << backend.name;
      // Which reason is given depends on where the cut falls, so only its presence is checked.
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
