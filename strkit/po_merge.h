// A translated catalogue brought to a new version of its container, as
// gettext's msgmerge --previous brings a PO file to a new template.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "strdump/po.h"

namespace strkit {

struct Merged {
  strdump::po::Catalogue catalogue;
  std::size_t kept = 0;          // translated, not fuzzy
  std::size_t fuzzy = 0;         // translated, fuzzy
  std::size_t untranslated = 0;
  std::size_t obsolete = 0;      // old translations that no new entry took
};

// Each entry of `fresh` (the new container's export) takes its translation
// from `old`: the entry of the same key and text; else, as the keys are
// places in the record table, the first translated entry of the same text
// (its fuzzy flag kept); else the most similar translated source text, at
// least 60% alike as msgmerge measures it, marked fuzzy with the old source
// as previous. An old entry may serve several new ones. Translator comments
// and flags come from the old entry, extracted comments and references
// from the new one; old translations that no entry took stay as obsolete
// entries. The old header is kept, its dates set to `date`. With
// `moved_fuzzy`, a text found under another key is marked fuzzy, its old
// key and text as previous, as msgmerge marks it.
[[nodiscard]] Merged merge_catalogues(const strdump::po::Catalogue& old, const strdump::po::Catalogue& fresh,
                                      std::string_view date, bool moved_fuzzy = false);

// How alike two strings are, as msgmerge measures it: twice the length of
// their longest common subsequence of bytes over their total length.
[[nodiscard]] double similarity(std::string_view a, std::string_view b);

}  // namespace strkit
