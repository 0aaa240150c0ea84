// Translation files read back: the PO, JSON Lines, CSV and spreadsheet
// (.xlsx) files that `strkit export` writes, as a translator or a tool
// filled them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strkit {

enum class TranslationFormat { po, jsonl, csv, xlsx };

struct TranslationEntry {
  std::string key;                      // "record:12"
  std::optional<std::uint32_t> record;  // from the key, when it is one
  std::string source;                   // msgid, or the text field
  std::string translation;              // msgstr, or the translation field
  bool fuzzy = false;
  bool obsolete = false;                // PO: a #~ entry; JSON Lines, CSV: marked so by update
  std::optional<std::string> previous;  // a fuzzy entry's old source: PO's #| msgid, "previous_text" elsewhere
  std::vector<std::string> flags;       // PO: the #, flags other than fuzzy
  std::size_t line = 0;                 // where the entry starts, from 1 (.xlsx: its row)
  // .xlsx: what the translation's cell holds when it is no text ("a
  // number", "a formula"): a spreadsheet made it of what was typed, which
  // its text may no longer show ("0001" became 1).
  std::string translation_not_text;
};

struct TranslationFile {
  std::vector<TranslationEntry> entries;  // in file order; the PO header is not one
  std::string header;                     // PO: the header's msgstr
  std::string error;                      // not empty when the file is malformed: "line 12: ..."
};

// The format by the file name's extension (.po, .pot, .jsonl, .json, .csv,
// .xlsx);
// nullopt when it names none of them.
std::optional<TranslationFormat> format_of(std::string_view file_name);

TranslationFile read_translations(std::string_view bytes, TranslationFormat format);

// "line 12" or, for a spreadsheet, "row 12": where an entry is, for messages.
std::string place_of(const TranslationEntry& entry, TranslationFormat format);

// "record:12" -> 12; nullopt for anything else.
std::optional<std::uint32_t> parse_record_key(std::string_view key);

}  // namespace strkit
