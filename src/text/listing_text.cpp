#include "text/listing_text.h"

#include <bit>
#include <cstring>


#include "text/block_masks.h"
#include "text/code_page_tables.h"
#include "text/decode.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// Japanese text mixes pairs and single bytes at random, so a decoder that
// asks "pair or single?" per character mispredicts a branch every few
// characters. Instead, each block of 64 bytes is classified at once into bit
// masks, from which integer arithmetic works out where the characters start,
// and every character then costs two table look-ups without a branch.

// The 64 bytes as 64 UTF-16LE units, each byte followed by a zero.
void widen(const std::uint8_t* in, std::uint8_t* p) {
#ifdef STRDUMP_SSE2
  for (unsigned k = 0; k < block_size / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32 * k), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32 * k + 16), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
  }
#else
  for (unsigned k = 0; k < block_size; ++k) {
    p[2 * k] = in[k];
    p[2 * k + 1] = 0;
  }
#endif
}

// Stores a cp932_utf8 entry: one store of four bytes, the bytes past the
// character overwritten next.
inline std::uint8_t* put_utf8(std::uint8_t* p, std::uint32_t entry) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &entry, 4);
  } else {
    for (unsigned k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(entry >> (8 * k));
  }
  return p + (entry >> 24);
}

// U+FFFD as a cp932_utf8 entry.
constexpr std::uint32_t replacement_utf8 = 0x03BDBFEF;

// What the text is written as: the listing's UTF-16LE, a line feed stored as
// CR LF, or UTF-8 as it stands.
enum class Form { listing, utf8 };

// Writes the characters that start at the set bits of `starts`. When an
// unlisted pair turns out to have a trail byte that stands on its own, every
// character after it shifts: it stops there and sets `restart_at` to the
// trail's position, for a new block to start at.
template <Form form, bool with_line_feeds>
std::uint8_t* put_characters(const std::uint8_t* in, std::uint64_t starts, std::uint8_t* p,
                             std::size_t& restart_at) {
  while (starts != 0) {
    const auto k = static_cast<std::size_t>(std::countr_zero(starts));
    starts &= starts - 1;
    const unsigned b = in[k];
    const unsigned trail = in[k + 1];
    const unsigned row = cp932_rows[b];
    const unsigned index = row << 8 | (row != 0 ? trail : b);
    // The UTF-8 form takes its bytes from a table of its own: working them
    // out from the unit costs branches that Japanese text mispredicts.
    const std::uint32_t text = form == Form::listing ? cp932_units[index] : cp932_utf8[index];
    if (text == 0) [[unlikely]] {
      // An unlisted pair, or a lead byte with nothing after it.
      p = form == Form::listing ? put_unit(p, replacement_unit) : put_utf8(p, replacement_utf8);
      if (trail < 0x80) {
        restart_at = k + 1;
        return p;
      }
      continue;
    }
    if (with_line_feeds && b == '\n') p = put_unit(p, u'\r');
    p = form == Form::listing ? put_unit(p, static_cast<char16_t>(text)) : put_utf8(p, text);
  }
  return p;
}

template <Form form>
std::uint8_t* put_text(std::span<const std::uint8_t> bytes, const std::uint8_t* readable_end, std::uint8_t* p) {
  const std::uint8_t* const text = bytes.data();
  const std::size_t size = bytes.size();
  if (readable_end == nullptr) readable_end = text + size;
  BlockReader reader;
  std::size_t pos = 0;  // always where a character starts
  while (pos < size) {
    const std::size_t left = size - pos;
    const std::uint8_t* const in = reader.at(text + pos, left, readable_end);
    // Unless the block is the last one, its byte 64 is inside the text, and a
    // pair starting at byte 63 takes it as its trail.
    const BlockMasks m = classify_block(in);
    std::uint64_t live = first_bits(left);
    const std::uint64_t zeros = m.zero & live;
    if (zeros != 0) live = (zeros & (0 - zeros)) - 1;  // the text ends at the first zero byte
    const bool last = left <= block_size || zeros != 0;

    const std::uint64_t stored_apart = form == Form::listing ? m.line_feed : 0;
    if (((m.high | stored_apart) & live) == 0) {
      // Plain ASCII decodes to itself; the units past the live ones are
      // written but not kept.
      if constexpr (form == Form::listing) {
        widen(in, p);
        p += 2 * static_cast<std::size_t>(std::popcount(live));
      } else {
        std::memcpy(p, in, block_size);
        p += std::popcount(live);
      }
      if (last) break;
      pos += block_size;
      continue;
    }
    const std::uint64_t pairs = pair_starts(m.lead & live);
    if (left <= block_size && !reader.is_copy(in) && (pairs >> (left - 1) & 1) != 0) {
      reader.copy_last = true;  // its trail would be the byte after the text
      continue;
    }
    const std::uint64_t starts = live & ~(pairs << 1);
    std::size_t restart_at = 0;
    p = form == Form::listing && (m.line_feed & live) != 0 ? put_characters<form, true>(in, starts, p, restart_at)
                                                           : put_characters<form, false>(in, starts, p, restart_at);
    if (restart_at != 0) {
      pos += restart_at;
    } else if (last) {
      break;
    } else {
      pos += block_size + (pairs >> 63);  // the pair at byte 63 took byte 64
    }
  }
  return p;
}

}  // namespace

std::uint8_t* put_listing_text(std::span<const std::uint8_t> bytes, const std::uint8_t* readable_end,
                               std::uint8_t* p) {
  return put_text<Form::listing>(bytes, readable_end, p);
}

std::uint8_t* put_utf8_text(std::span<const std::uint8_t> bytes, const std::uint8_t* readable_end,
                            std::uint8_t* p) {
  return put_text<Form::utf8>(bytes, readable_end, p);
}

STRDUMP_NAMESPACE_END
