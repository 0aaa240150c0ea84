/*
 * Turns translation files of four formats into the entry model that the merge works on, and a
 * merged catalogue back into bytes of one format. PO goes straight through the PO reader and
 * writer. The JSONL, CSV and XLSX writers go over the container again and lay the merge's entries
 * over its records by position, so both sides must agree in order and count; where a writer sees
 * them differ, it returns an error. Obsolete entries follow the live ones, and those three writers
 * need a context that parses as a record key for them.
 */
#include "catalogue_formats.h"

#include "strdump/records.h"
#include "xlsx.h"

#include <nlohmann/json.hpp>

namespace strkit {
namespace {

using strdump::po::Entry;

// Gives the text with its surrounding quotes and escapes, on one line. The replace handler puts
// U+FFFD for bytes that are not UTF-8, where the library's default would throw.
std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A cell as the export writes one: quoted when it holds a comma, a quote or
// a line end; "'" before a text that a spreadsheet would evaluate.
void append_cell(std::string& out, std::string_view text) {
  // Only the first character decides: "-5" is written as "'-5", while "5-3" stays as it is. The
  // apostrophe is in the set too, so a text's own leading one is doubled and stays distinct from
  // the guard.
  const bool guarded = !text.empty() && std::string_view("=+-@\t\r'").find(text.front()) != std::string_view::npos;
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (guarded) out += '\'';
    out += text;
    return;
  }
  // The guard goes inside the quotes, as part of the cell's value: =A,"B" becomes "'=A,""B""".
  out += '"';
  if (guarded) out += '\'';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The rows of the export's CSV, each with its line end, split where a line
// end stands outside quotes.
std::vector<std::string_view> csv_rows(std::string_view text) {
  std::vector<std::string_view> rows;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a cell flips the state twice and so leaves it as it was; no
    // look-ahead is needed.
    if (text[i] == '"') quoted = !quoted;
    else if (text[i] == '\n' && !quoted) {
      rows.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  // A last row without a line end still counts as a row.
  if (start < text.size()) rows.push_back(text.substr(start));
  return rows;
}

// Takes off LF, CR LF or a lone CR, the LF first because it stands last. A row that is only a line
// end becomes empty.
std::string_view without_line_end(std::string_view row) {
  if (!row.empty() && row.back() == '\n') row.remove_suffix(1);
  if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
  return row;
}

// The entries of the merge that belong to records, in the export's order,
// and those that no record took.
struct Split {
  // Views into the merged catalogue's own vector: they hold as long as that vector is neither
  // changed nor destroyed.
  std::span<const Entry> live, obsolete;
};
// Cuts at the first obsolete entry, so it relies on the merge having put the live entries in
// front. Either span may be empty.
Split split(const Merged& merged) {
  const std::vector<Entry>& e = merged.catalogue.entries;
  std::size_t live = 0;
  while (live < e.size() && !e[live].obsolete) ++live;
  return {std::span<const Entry>(e.data(), live), std::span<const Entry>(e.data() + live, e.size() - live)};
}

// The merged catalogue alone is enough here. The container and the options are taken only to fit
// CatalogueWriter.
WrittenCatalogue write_po(const Merged& merged, std::span<const std::uint8_t>, const strdump::ExportOptions&) {
  return {strdump::po::write(merged.catalogue), {}};
}

// Exports the container afresh and replaces the empty translation at the end of each line, keeping
// the fields before it byte for byte. On an error the bytes may already hold some lines, so the
// error has to be looked at first.
WrittenCatalogue write_jsonl(const Merged& merged, std::span<const std::uint8_t> container,
                             const strdump::ExportOptions& options) {
  WrittenCatalogue out;
  const strdump::ContainerExport fresh = strdump::export_container(container, strdump::ExportFormat::jsonl, options);
  const Split entries = split(merged);
  // Each exported line ends in an empty translation, which takes the merge's.
  constexpr std::string_view empty_translation = "\"translation\":\"\"}";
  std::size_t k = 0, start = 0;
  std::string_view bytes = fresh.bytes;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    const std::string_view line = bytes.substr(start, lf - start);
    start = lf == std::string_view::npos ? bytes.size() : lf + 1;
    // The count is tested before the entry is read below, and the length before the subtraction,
    // which would wrap on a short line.
    if (k == entries.live.size() || line.size() < empty_translation.size() ||
        line.substr(line.size() - empty_translation.size()) != empty_translation) {
      out.error = "its export and the merge disagree at entry " + std::to_string(k + 1);
      return out;
    }
    const Entry& e = entries.live[k++];
    // Drops the last three characters, the empty string's two quotes and the brace, so that the
    // line ends in "translation": and the new value can follow.
    out.bytes.append(line.substr(0, line.size() - 3));
    out.bytes += json_string(e.translation);
    // The mark is about a draft, so an entry with an empty translation gets neither it nor the
    // previous text.
    if (e.fuzzy && !e.translation.empty()) {
      out.bytes += ",\"fuzzy\":true";
      if (e.previous_source) out.bytes += ",\"previous_text\":" + json_string(*e.previous_source);
    }
    out.bytes += "}\n";
  }
  // The loop catches a line too many; this catches lines too few.
  if (k != entries.live.size()) {
    out.error = "its export has " + std::to_string(k) + " entries, the merge " + std::to_string(entries.live.size());
    return out;
  }
  for (const Entry& e : entries.obsolete) {
    const std::optional<std::uint32_t> record = parse_record_key(e.context.value_or(std::string()));
    if (!record) continue;  // keyed by no record: no line can say where it was
    out.bytes += "{\"file\":" + json_string(options.file) + ",\"record\":" + std::to_string(*record) +
                 ",\"text\":" + json_string(e.source) + ",\"translation\":" + json_string(e.translation);
    if (e.fuzzy) out.bytes += ",\"fuzzy\":true";
    out.bytes += ",\"obsolete\":true}\n";
  }
  return out;
}

// Works on the export's rows as text: the header gets the extra column names, and each row gets
// its translation cell filled and the extra cells added. Cells before the translation are copied
// with their quoting unchanged.
WrittenCatalogue write_csv(const Merged& merged, std::span<const std::uint8_t> container,
                           const strdump::ExportOptions& options) {
  WrittenCatalogue out;
  const strdump::ContainerExport fresh = strdump::export_container(container, strdump::ExportFormat::csv, options);
  const Split entries = split(merged);
  // Columns of their own, only when there is something for them: else the
  // file is the export's, translations filled in.
  bool fuzzy = false, previous = false;
  // The columns are settled over all entries before any row is written, since the header comes
  // first. Obsolete entries can call for the fuzzy column but not for previous_text, which stays
  // empty for them.
  for (const Entry& e : merged.catalogue.entries) {
    if (e.fuzzy && !e.translation.empty()) fuzzy = true;
    if (e.fuzzy && !e.translation.empty() && e.previous_source && !e.obsolete) previous = true;
  }
  const bool obsolete = !entries.obsolete.empty();
  const std::vector<std::string_view> rows = csv_rows(fresh.bytes);
  // One row more for the header. Passing this test also means that rows[0] and each rows[k + 1]
  // below exist.
  if (rows.size() != entries.live.size() + 1) {
    out.error = "its export has " + std::to_string(rows.empty() ? 0 : rows.size() - 1) + " entries, the merge " +
                std::to_string(entries.live.size());
    return out;
  }
  // Adds one cell for each extra column, in the header's order, empty where the entry has nothing
  // to say, so that the rows keep equal width. With the fuzzy and obsolete columns present, a live
  // fuzzy entry adds ",1,".
  const auto extra = [&](const Entry& e, std::string& row) {
    if (fuzzy) row += e.fuzzy && !e.translation.empty() ? ",1" : ",";
    if (previous) {
      row += ',';
      if (e.fuzzy && e.previous_source && !e.obsolete) append_cell(row, *e.previous_source);
    }
    if (obsolete) row += e.obsolete ? ",1" : ",";
  };
  out.bytes.append(without_line_end(rows[0]));
  if (fuzzy) out.bytes += ",fuzzy";
  if (previous) out.bytes += ",previous_text";
  if (obsolete) out.bytes += ",obsolete";
  out.bytes += "\r\n";
  for (std::size_t k = 0; k < entries.live.size(); ++k) {
    // The export's row ends in its empty translation cell and the
    // shared_with cell, which holds record keys only (no comma, no quote).
    const std::string_view row = without_line_end(rows[k + 1]);
    // In a row ending "text,,7" this finds the comma before 7, and the comma just before it shows
    // that the translation cell is empty. The translation goes between the two.
    const std::size_t last = row.rfind(',');
    if (last == std::string_view::npos || last == 0 || row[last - 1] != ',') {
      out.error = "its export and the merge disagree at entry " + std::to_string(k + 1);
      return out;
    }
    out.bytes.append(row.substr(0, last));
    append_cell(out.bytes, entries.live[k].translation);
    out.bytes.append(row.substr(last));
    extra(entries.live[k], out.bytes);
    out.bytes += "\r\n";
  }
  for (const Entry& e : entries.obsolete) {
    const std::optional<std::uint32_t> record = parse_record_key(e.context.value_or(std::string()));
    if (!record) continue;
    // Fills cells one, three, six and eight of the export's nine: file, record, source and
    // translation. The commas must change with the export's columns.
    append_cell(out.bytes, options.file);
    out.bytes += ",," + std::to_string(*record) + ",,,";
    append_cell(out.bytes, e.source);
    out.bytes += ",,";
    append_cell(out.bytes, e.translation);
    out.bytes += ',';  // shared_with: an obsolete entry reads no bytes
    extra(e, out.bytes);
    out.bytes += "\r\n";
  }
  return out;
}

// The export's sheet, each row with what the merge gave its record, then
// the obsolete entries; update's columns as in write_csv.
WrittenCatalogue write_xlsx(const Merged& merged, std::span<const std::uint8_t> container,
                            const strdump::ExportOptions& options) {
  WrittenCatalogue out;
  const Split entries = split(merged);
  bool fuzzy = false, previous = false;
  for (const Entry& e : merged.catalogue.entries) {
    if (e.fuzzy && !e.translation.empty()) fuzzy = true;
    if (e.fuzzy && !e.translation.empty() && e.previous_source && !e.obsolete) previous = true;
  }
  const bool obsolete = !entries.obsolete.empty();
  std::vector<std::string> columns;
  if (fuzzy) columns.push_back("fuzzy");
  if (previous) columns.push_back("previous_text");
  if (obsolete) columns.push_back("obsolete");
  const auto extra = [&](const Entry& e) {
    std::vector<std::string> cells;
    if (fuzzy) cells.push_back(e.fuzzy && !e.translation.empty() ? "1" : "");
    if (previous) cells.push_back(e.fuzzy && e.previous_source && !e.obsolete ? *e.previous_source : "");
    if (obsolete) cells.push_back(e.obsolete ? "1" : "");
    return cells;
  };
  // The writer hands its bytes over in pieces through this callback, which appends them and
  // reports success each time.
  XlsxWriter sheet([&](std::string_view b) { return out.bytes.append(b), true; }, options.file, 1, columns);
  std::size_t k = 0;
  bool agree = true;
  const strdump::Damage damage = strdump::walk_records(container, [&](const strdump::RecordView& r) {
    // Here each record is matched by its key and not just by its place, so a changed order is
    // noticed too. The count is tested first to keep the index in range.
    if (k == entries.live.size() || entries.live[k].context != strdump::record_key(r.record)) {
      agree = false;
      return false;
    }
    const Entry& e = entries.live[k++];
    sheet.add(r, e.translation, extra(e));
    return true;
  });
  (void)damage;  // update reports it from its own export
  // Also catches a walk that ended before the live entries did. The bytes are dropped, as a sheet
  // that was not finished is of no use.
  if (!agree || k != entries.live.size()) {
    out.bytes.clear();
    out.error = "its export and the merge disagree at entry " + std::to_string(k + 1);
    return out;
  }
  for (const Entry& e : entries.obsolete) {
    const std::optional<std::uint32_t> record = parse_record_key(e.context.value_or(std::string()));
    if (!record) continue;
    sheet.add_unlisted(*record, e.source, e.translation, extra(e));
  }
  if (std::string failure = sheet.finish(); !failure.empty()) {
    out.bytes.clear();
    out.error = std::move(failure);
  }
  return out;
}

}  // namespace

// Outside PO, an error leaves the catalogue empty: the entries are moved over only after the whole
// file has passed the check. The record key becomes the context, which is what the writers above
// parse and compare.
OldCatalogue read_catalogue(std::string_view bytes, TranslationFormat format) {
  OldCatalogue out;
  if (format == TranslationFormat::po) {
    strdump::po::ReadResult read = strdump::po::read(bytes);
    out.catalogue = std::move(read.catalogue);
    out.error = std::move(read.error);
    return out;
  }
  TranslationFile file = read_translations(bytes, format);
  if (!file.error.empty()) {
    out.error = std::move(file.error);
    return out;
  }
  // A translation that a spreadsheet made a number of is refused as apply
  // refuses it: carried on as text, nothing would tell that it changed.
  for (const TranslationEntry& t : file.entries) {
    if (!t.translation_not_text.empty()) {
      out.error = place_of(t, format) + ": " + t.key + ": its translation's cell holds " + t.translation_not_text +
                  ", not text: format the cell as text and type the translation again";
      return out;
    }
  }
  out.catalogue.entries.reserve(file.entries.size());
  for (TranslationEntry& t : file.entries) {
    Entry e;
    e.context = std::move(t.key);
    e.source = std::move(t.source);
    e.translation = std::move(t.translation);
    e.fuzzy = t.fuzzy;
    e.obsolete = t.obsolete;
    e.previous_source = std::move(t.previous);
    e.line = t.line;
    out.catalogue.entries.push_back(std::move(e));
  }
  return out;
}

// The switch has no default, so a compiler can warn when a new format is missing from it. The
// return after it serves a value outside the enumeration.
CatalogueWriter catalogue_writer(TranslationFormat format) {
  switch (format) {
    case TranslationFormat::po: return write_po;
    case TranslationFormat::jsonl: return write_jsonl;
    case TranslationFormat::csv: return write_csv;
    case TranslationFormat::xlsx: return write_xlsx;
  }
  return write_po;
}

std::string_view catalogue_extension(TranslationFormat format) {
  switch (format) {
    case TranslationFormat::po: return ".po";
    case TranslationFormat::jsonl: return ".jsonl";
    case TranslationFormat::csv: return ".csv";
    case TranslationFormat::xlsx: return ".xlsx";
  }
  return ".po";
}

}  // namespace strkit
