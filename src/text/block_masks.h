// How the block decoder sees 64 bytes of text: one bit mask per kind of byte.
// Internal to the listing writer; the tests include it to hold the SIMD form
// and the portable form to the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// STRDUMP_PORTABLE_DECODER takes the portable route on x86 too, so that the
// code a machine without SSE2 runs is tested.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(STRDUMP_PORTABLE_DECODER)
#include <emmintrin.h>
#define STRDUMP_SSE2 1
#endif

#include "text/code_page_tables.h"
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

inline constexpr std::size_t block_size = 64;

// Bit k stands for byte k of the block.
struct BlockMasks {
  std::uint64_t lead;  // a lead byte of code page 932, whether it starts a pair or ends one
  std::uint64_t high;  // 0x80 and above
  std::uint64_t zero;
  std::uint64_t line_feed;
};

// Each file that includes this gets its own copy (the decoder's loop inlines
// them), so a test built without STRDUMP_PORTABLE_DECODER still has both forms.
namespace {

inline BlockMasks classify_block_portable(const std::uint8_t* in) {
  BlockMasks m{};
  for (unsigned k = 0; k < block_size; ++k) {
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (cp932_rows[in[k]] != 0) m.lead |= bit;
    if (in[k] >= 0x80) m.high |= bit;
    if (in[k] == 0) m.zero |= bit;
    if (in[k] == '\n') m.line_feed |= bit;
  }
  return m;
}

// The masks of the block_size bytes at `in`, with SIMD compares where the
// processor has them.
inline BlockMasks classify_block(const std::uint8_t* in) {
#ifdef STRDUMP_SSE2
  // SSE2 compares bytes as signed, so flip the top bit to compare them as
  // unsigned. The lead bytes 0x81-0x9F and 0xE0-0xFC become 0x01-0x1F and
  // 0x60-0x7C.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  BlockMasks m{};
  for (unsigned k = 0; k < block_size / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
    const __m128i s = _mm_xor_si128(v, flip);
    const __m128i low_leads = _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(0x00)),
                                            _mm_cmplt_epi8(s, _mm_set1_epi8(0x20)));
    const __m128i high_leads = _mm_and_si128(_mm_cmpgt_epi8(s, _mm_set1_epi8(0x5F)),
                                             _mm_cmplt_epi8(s, _mm_set1_epi8(0x7D)));
    const auto bits = [k](__m128i x) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(x))} << (16 * k);
    };
    m.lead |= bits(_mm_or_si128(low_leads, high_leads));
    m.high |= bits(v);
    m.zero |= bits(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
    m.line_feed |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  }
  return m;
#else
  return classify_block_portable(in);
#endif
}

// Of the lead bytes `leads` in a block whose byte 0 starts a character, the
// ones that start a pair. The byte before a run of lead bytes is not a lead
// byte, so it takes no trail: the run's first byte starts a pair, the second
// is its trail, the third starts a pair again, and so on. So a run's pairs
// start on the bits of the parity of its first bit. Adding each odd-placed
// run start to the mask carries through exactly that run and clears it,
// which picks out the runs that start on odd bits.
inline std::uint64_t pair_starts(std::uint64_t leads) {
  constexpr std::uint64_t odd_bits = 0xAAAAAAAAAAAAAAAAu;
  const std::uint64_t run_starts = leads & ~(leads << 1);
  const std::uint64_t odd_runs = leads & ~(leads + (run_starts & odd_bits));
  return (odd_runs & odd_bits) | (leads & ~odd_runs & ~odd_bits);
}

// The bits of a block's first `left` bytes (all 64 when it has that many).
inline std::uint64_t first_bits(std::size_t left) {
  return left >= block_size ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
}

// Where the block decoders read a block of a text. In place when 65 bytes
// can be read from its start, which is so for most texts in a loaded
// container. Otherwise, and once `copy_last` is set because the text's last
// byte starts a pair, the last block is copied here and followed by zeros,
// so that the lead byte at the end meets a zero, as at a cut.
struct BlockReader {
  std::uint8_t last_block[block_size + 16];
  bool copy_last = false;

  // The block at `in`, `left` bytes before the text's end; the bytes up to
  // `readable_end` may be read.
  const std::uint8_t* at(const std::uint8_t* in, std::size_t left, const std::uint8_t* readable_end) {
    const bool near_the_end = readable_end - in <= static_cast<std::ptrdiff_t>(block_size);
    if (left > block_size || !(copy_last || near_the_end)) return in;
    std::memcpy(last_block, in, left);
    std::memset(last_block + left, 0, sizeof last_block - left);
    return last_block;
  }
  bool is_copy(const std::uint8_t* in) const { return in == last_block; }
};

}  // namespace

STRDUMP_NAMESPACE_END
