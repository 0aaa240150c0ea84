// Realistic container strings for the benchmarks: mostly kana and common
// kanji from code page 932, some ASCII and punctuation, a few line feeds,
// about 40 bytes long with a few of several kilobytes. The same seed gives
// the same strings on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace strdump::bench {

// splitmix64: tiny, and unlike the standard distributions it gives the same
// numbers with every standard library.
struct Random {
  std::uint64_t state;
  std::uint64_t next();
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  bool percent(std::uint32_t p) { return below(100) < p; }
};

// Byte lengths cluster around 40; one string in 2000 is 2 to 8 KiB.
std::size_t pick_length(Random& r);

enum class Flavour {
  mixed,  // 85% Japanese text, 15% mostly ASCII, 4% with a line feed
  ascii,  // ASCII letters, digits and punctuation only
};

// A string of exactly `length` bytes with no zero byte (a zero would make the
// walk pass the record over or cut its text) and no invalid sequence.
std::string make_string(std::size_t length, Random& r, Flavour flavour = Flavour::mixed);

}  // namespace strdump::bench
