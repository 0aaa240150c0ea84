// What update reads and writes in each format: a catalogue of any format as
// the PO model that the merge works on, and the merged catalogue back in the
// format it came in. One reader and one writer per format, chosen here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "po_merge.h"
#include "strdump/export.h"
#include "strdump/po.h"
#include "translations.h"

namespace strkit {

// A translation file as the PO model: PO through the PO reader (comments,
// flags and header kept), the others through read_translations, each entry
// keyed by its record as PO keys it. Empty error on success.
struct OldCatalogue {
  strdump::po::Catalogue catalogue;
  std::string error;  // "line 12: ..."
};
[[nodiscard]] OldCatalogue read_catalogue(std::string_view bytes, TranslationFormat format);

// The merged catalogue for `container`, in `format`: the container's export
// with `options` in that format, each entry holding what the merge gave its
// record, then the obsolete entries. What a format cannot say of the
// translator's work is written in columns or fields that strkit reads back
// ("fuzzy", "previous_text", "obsolete").
struct WrittenCatalogue {
  std::string bytes;
  std::string error;  // not empty when the export and the merge disagree; nothing to write
};
using CatalogueWriter = WrittenCatalogue (*)(const Merged& merged, std::span<const std::uint8_t> container,
                                             const strdump::ExportOptions& options);
[[nodiscard]] CatalogueWriter catalogue_writer(TranslationFormat format);

// The extension that the format's files take: ".po", ".jsonl", ".csv", ".xlsx".
[[nodiscard]] std::string_view catalogue_extension(TranslationFormat format);

}  // namespace strkit
