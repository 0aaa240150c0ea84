// Code page 932 text for translators' tools: a strict encoder, a lossless
// notation for raw string bytes, and a byte-level scan for checks.
//
// Free functions over bytes and UTF-8 text held in memory; results by value.
// Nothing here throws of its own (memory exhaustion aside).
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN

// The result of encoding text into code page 932 bytes.
struct Encoded {
  bool ok = true;
  std::string bytes;       // the code page 932 bytes, when ok
  std::size_t column = 0;  // when not ok: 1-based position (in code points) of the first refused character
  char32_t refused = 0;    // when not ok: that character (U+FFFD for malformed UTF-8)
  std::string reason;      // when not ok: short reason, e.g. "U+00E9 has no code page 932 form"
};

// Strict code page 932 encoding of UTF-8 text, as the Windows table encodes,
// refusing characters that Windows maps only by best fit to another
// character. Seven characters that input methods outside Windows type where
// Windows text has its own are taken as the codes of those: U+301C, U+2016,
// U+2212, U+00A2, U+00A3, U+00AC and U+2014 as U+FF5E, U+2225, U+FF0D,
// U+FFE0, U+FFE1, U+FFE2 and U+2015. Malformed UTF-8 (overlong forms,
// surrogates, cut sequences) is refused as U+FFFD.
[[nodiscard]] Encoded encode_cp932(std::string_view utf8);

// The byte notation: U+27E6, upper-case hex pairs, U+27E7, e.g. "AB\x00CD" ->
// "AB<U+27E6>00<U+27E7>CD". No code page 932 sequence decodes to either
// bracket, so they never occur in decoded text and need no escape.
inline constexpr char32_t notation_open = U'\u27E6';
inline constexpr char32_t notation_close = U'\u27E7';

// Lossless text of raw code page 932 bytes, as UTF-8. Every character whose
// bytes decode and strictly encode back to the same bytes is itself (TAB and
// LF included); every maximal run of other bytes is written in the byte
// notation: invalid or undefined sequences, codes with two byte forms (EE EF
// decodes to U+2170, which encodes as FA 40), NUL, the other C0 controls, CR,
// DEL and the C1 control that 0x80 decodes to. Text after a NUL stays text.
// The character boundaries are the decoder's: a lead byte followed by an
// ASCII byte that forms no pair with it is a one-byte run, and the ASCII byte
// is then taken on its own.
[[nodiscard]] std::string to_notation(std::span<const std::uint8_t> raw);
// The same, appended to `out`: for writing many strings into one buffer.
void append_notation(std::span<const std::uint8_t> raw, std::string& out);

// The inverse: UTF-8 text with byte notation -> raw bytes. Hex digits may be
// of either case. Refuses malformed notation (unterminated, empty, an odd
// number of digits, a character that is not a hex digit, a closing bracket
// without its opening one) and characters that encode_cp932 refuses, with
// the position.
[[nodiscard]] Encoded from_notation(std::string_view text);

// Byte-level findings in one string.
enum class FindingKind {
  invalid_sequence,      // a lead byte at the end, or with a byte outside the trail range
  undefined_code,        // a lead and trail byte that the table leaves unassigned, or maps to the
                         // replacement U+30FB though that has a code of its own (85 40)
  private_use,           // decodes to a private use character (the user-defined area)
  two_byte_forms,        // decodes to a character that encodes to other bytes
  nec_extension,         // NEC row 13 (87 40 - 87 9C), absent from strict Shift JIS
  ibm_extension,         // IBM extensions (FA 40 - FC 4B) and their NEC-selected copies (ED 40 - EE FC)
  halfwidth_katakana,    // a single byte A1 - DF
  backslash_trail_byte,  // 0x5C as the trail byte of a pair
  text_after_nul,        // a NUL followed by some other byte: the listing cuts the text there
};

struct Finding {
  FindingKind kind;
  std::size_t position;  // the first byte, from 0
  std::uint8_t size;     // byte count: the bytes the decoder takes as one character
};

// Appends the findings of `raw`, in byte order; a character in several
// classes gives one finding per class, in the order of FindingKind.
// text_after_nul is reported once, at the first NUL, with size 1, and only
// when a byte other than NUL follows it somewhere.
void scan_cp932(std::span<const std::uint8_t> raw, std::vector<Finding>& out);

// Lossy kinds: invalid or undefined sequences, codes with two byte forms and
// text after a NUL; the text does not show the bytes exactly.
[[nodiscard]] bool is_lossy(FindingKind kind);

// A short name in lower case with hyphens, e.g. "invalid-sequence".
[[nodiscard]] std::string_view finding_name(FindingKind kind);

// An offset as the listing and the messages show it: "0x%08X", e.g.
// 0x0000002B.
[[nodiscard]] std::string hex_offset(std::uint32_t offset);

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
