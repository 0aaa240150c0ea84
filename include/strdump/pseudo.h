// Pseudo builds: a test build of a container made before anyone translates,
// so that a tester sees on screen which record each string is, whether a
// string's whole budget shows, and whether the engine takes strings that
// moved and grew.
//
// Built on apply_translations (strdump/translate.h): nothing else changes,
// as in apply. In the modes `id` and `fill` each string is written over its
// own bytes at its own length, so only the bytes of listed strings change;
// in the mode `grow` each string is appended at the end of the file, and
// only the records' offset and length fields change, besides the appended
// tail. A record that apply would refuse (its bytes shared with another
// record, or with the tables; a damaged container's tail in grow mode) keeps
// its bytes and is named in `skipped`, with apply's reason.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "strdump/strdump.h"
#include "strdump/translate.h"

STRDUMP_NAMESPACE_BEGIN

enum class PseudoMode {
  // Each string becomes its record number in full-width digits, "＃０１２"
  // (at least three digits), padded with full-width spaces to its byte
  // length. A string too short for that takes "＃１２", then "１２", then
  // as many digits as fit, cut on a character boundary. An odd byte left
  // over is an ASCII space.
  id,
  // Each string filled to its byte length with the full-width digits
  // "１２３４５６７８９０" over and over, so that the screen shows how many
  // characters of it are drawn; an odd byte left over is the ASCII digit
  // that comes next.
  fill,
  // Each string lengthened by `grow_percent` % of its byte length (rounded
  // up): the fill's digits inserted after its text, before the control
  // codes that end it, and the string moved to the end of the file. Its
  // text and its control codes stay.
  grow,
};

struct PseudoOptions {
  PseudoMode mode = PseudoMode::id;
  std::uint32_t grow_percent = 30;  // the mode grow: 1 to max_grow_percent
  // The modes id and fill: every run of the byte notation (a control code,
  // "⟦01⟧") stays at its place, with its bytes; the text between the runs
  // is replaced piece by piece, each piece at its own byte length. Without
  // it the whole string is replaced, control codes and all.
  bool keep_codes = false;
};

inline constexpr std::uint32_t max_grow_percent = 1000;

// The mode as the command line writes it: "id", "fill", "grow=30%" (the
// '%' may be left out). nullopt for anything else, a percentage of 0 or
// above max_grow_percent included.
[[nodiscard]] std::optional<PseudoOptions> parse_pseudo_mode(std::string_view mode);

// The pseudo text of each listed record of `container`, in walk order, in
// the byte notation that apply_translations reads; `source` is unset (the
// text is made from the container's own bytes), and `c_format` is false (a
// pseudo text drops directives on purpose and never adds one). A record whose pseudo text is its own
// bytes (with keep_codes, a string of control codes alone) is left out, as
// is, in grow mode, one that would reach past 32-bit positions. Empty for
// a grow_percent out of range.
[[nodiscard]] std::vector<Translation> pseudo_translations(std::span<const std::uint8_t> container,
                                                           const PseudoOptions& options);

struct PseudoBuild {
  // False only when the container is refused whole (larger than 32-bit
  // positions address, or a grow_percent out of range): see `error`.
  bool ok = false;
  std::string error;
  std::vector<std::uint8_t> bytes;  // the test build, when ok
  std::vector<Change> changes;      // the records written, in record order
  std::vector<Refusal> skipped;     // the records that kept their bytes, and apply's reason, in record order
  std::uint64_t grown_by = 0;       // bytes appended (grow)
  Damage damage;                    // the container's, as the walk met it
};

[[nodiscard]] PseudoBuild pseudo_build(std::span<const std::uint8_t> container, const PseudoOptions& options);

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
