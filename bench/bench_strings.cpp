/*
 * Builds pseudo-random code page 932 strings from a generator the caller owns. make_string adds
 * single ASCII bytes or two-byte pairs, drawn from lists checked against the decoding table, until
 * the asked length is met exactly. Each draw advances the same state, so adding, dropping or
 * reordering draws changes the strings that follow.
 */
#include "bench_strings.h"

#include <string_view>

#include "text/code_page_tables.h"

namespace strdump::bench {
namespace {

using Pairs = std::vector<std::uint16_t>;  // lead << 8 | trail

// Every pair from `first` to `last` that code page 932 lists, so each
// generated string decodes without a replacement.
Pairs listed_pairs(unsigned first, unsigned last) {
  const CodePageTable& t = cp932_table;
  Pairs pairs;
  for (unsigned code = first; code <= last; ++code) {
    const unsigned lead = code >> 8, trail = code & 0xFF;
    // Row 0 counts as no pairs for this lead. Otherwise row and trail form the index: row 2 with
    // trail 0x41 reads units[0x241].
    const unsigned row = t.rows[lead];
    if (row == 0) continue;
    const char16_t unit = t.units[row << 8 | trail];
    if (unit != 0 && unit != u'\uFFFD') pairs.push_back(static_cast<std::uint16_t>(code));
  }
  return pairs;
}

struct Repertoire {
  Pairs hiragana = listed_pairs(0x829F, 0x82F1);
  Pairs katakana = listed_pairs(0x8340, 0x8396);
  Pairs kanji = listed_pairs(0x889F, 0x9872);  // the first, most common level
  // Japanese comma, full stop, middle dot, question and exclamation marks,
  // long vowel mark, ellipsis, corner brackets, full-width space.
  Pairs punctuation = {0x8141, 0x8142, 0x8145, 0x8148, 0x8149, 0x815B, 0x8163,
                       0x8175, 0x8176, 0x8140};
};

constexpr std::string_view ascii_symbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789     .,:;!?%/-()[]";

void put_pair(std::string& s, const Pairs& from, Random& r) {
  const std::uint16_t code = from[r.below(static_cast<std::uint32_t>(from.size()))];
  s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
}

void put_ascii(std::string& s, Random& r) {
  s += ascii_symbols[r.below(static_cast<std::uint32_t>(ascii_symbols.size()))];
}

}  // namespace

std::uint64_t Random::next() {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

std::size_t pick_length(Random& r) {
  // Gives 2048 to 8191 bytes; the usual case below gives 8 to 72, whose middle is 40.
  if (r.below(2000) == 0) return 2048 + r.below(6144);
  return 8 + r.below(65);
}

std::string make_string(std::size_t length, Random& r, Flavour flavour) {
  static const Repertoire rep;
  std::string s;
  s.reserve(length);
  if (flavour == Flavour::ascii) {
    while (s.size() < length) put_ascii(s, r);
    return s;
  }
  const bool mostly_ascii = r.percent(15);
  const bool with_line_feed = r.percent(4);
  bool line_feed_done = false;
  while (s.size() < length) {
    // Tested between whole characters, so the line feed never splits a pair. The size test stays
    // true from the midpoint on, hence the flag that limits it to one.
    if (with_line_feed && !line_feed_done && s.size() >= length / 2) {
      s += '\n';
      line_feed_done = true;
      continue;
    }
    const std::uint32_t pick = r.below(100);
    // A single remaining byte has no room for a pair, so it is ASCII whatever the pick. In mostly
    // ASCII strings, picks 85 to 90 fall through to kanji and 91 to 99 to punctuation, so they
    // hold no kana.
    if (length - s.size() < 2 || (mostly_ascii ? pick < 85 : pick < 8)) {
      put_ascii(s, r);
    } else if (pick < 55) {
      put_pair(s, rep.hiragana, r);
    } else if (pick < 70) {
      put_pair(s, rep.katakana, r);
    } else if (pick < 91) {
      put_pair(s, rep.kanji, r);
    } else {
      put_pair(s, rep.punctuation, r);
    }
  }
  return s;
}

}  // namespace strdump::bench
