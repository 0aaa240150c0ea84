// src/translate: translations written back into a container, and two versions of one compared.
// What a translation must keep of its source: the control codes (the runs
// of the byte notation) and, in C format text, the printf directives. An
// engine reads these, and a game breaks or crashes when one goes missing
// or a new one appears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// The runs of byte notation in `text` ("⟦01⟧"), as written, in text order.
[[nodiscard]] std::vector<std::string_view> notation_runs(std::string_view text);

// The printf directives of `text` as written ("%5.2f", "%%", "%1$s"), in
// text order. A '%' that starts no well-formed directive counts as one of
// what it does start ("%", "% "), as printf reads it too.
[[nodiscard]] std::vector<std::string_view> printf_directives(std::string_view text);

struct CodeCheck {
  std::string refusal;  // the runs and directives dropped and added; empty when none
  std::string warning;  // a different number of line feeds; empty when the same
};

// A translation's bytes checked against its source's, both compared in
// their byte notation (its canonical form, however the translator wrote
// it). Runs always count; directives only when `c_format` says so, and,
// without a word from the catalogue, when the source is C format text as
// the export marks it (is_c_format). Each list compares as a multiset.
[[nodiscard]] CodeCheck check_codes(std::span<const std::uint8_t> source, std::string_view translation,
                                    std::optional<bool> c_format);
// The same, for a caller that has both texts in the notation already.
[[nodiscard]] CodeCheck check_notation_codes(std::string_view old_text, std::string_view new_text,
                                             std::optional<bool> c_format);

STRDUMP_NAMESPACE_END
