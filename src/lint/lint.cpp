// Translations checked against their containers, and across a run.
#include "strdump/lint.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "strdump/export.h"
#include "strdump/fit.h"
#include "strdump/records.h"
#include "strdump/text.h"
#include "strdump/translate.h"
#include "text/utf8.h"
#include "translate/codes.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

constexpr std::string_view open_bracket = "\xE2\x9F\xA6";   // U+27E6
constexpr std::string_view close_bracket = "\xE2\x9F\xA7";  // U+27E7

// One code point of `text` at `at`, and how many bytes it took; malformed
// UTF-8 is U+FFFD for one byte.
char32_t next_code_point(std::string_view text, std::size_t at, std::size_t& size) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = b(0);
  size = 1;
  if (lead < 0x80) return lead;
  std::size_t n = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (n == 0 || at + n > text.size()) return U'\uFFFD';
  char32_t c = static_cast<char32_t>(lead & (0x7F >> n));
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return U'\uFFFD';
    c = (c << 6) | (b(k) & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000)) {
    return U'\uFFFD';
  }
  size = n;
  return c;
}

// Calls f(c, column) for each character of `text` outside the runs of the
// notation; columns count code points from 1, as the encoder's do.
template <typename F>
void each_character(std::string_view text, F&& f) {
  std::size_t column = 0;
  for (std::size_t at = 0; at < text.size();) {
    // ASCII first, the most of a translation; no bracket starts with it.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      f(static_cast<char32_t>(text[at]), ++column);
      ++at;
      continue;
    }
    if (text[at] == '\xE2' && text.compare(at, open_bracket.size(), open_bracket) == 0) {
      const std::size_t close = text.find(close_bracket, at + open_bracket.size());
      if (close != std::string_view::npos) {
        for (std::size_t k = at; k < close + close_bracket.size();) {
          std::size_t size = 1;
          next_code_point(text, k, size);
          k += size;
          ++column;
        }
        at = close + close_bracket.size();
        continue;
      }
    }
    std::size_t size = 1;
    const char32_t c = next_code_point(text, at, size);
    f(c, ++column);
    at += size;
  }
}

std::string code_point(char32_t c) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "U+%04X", static_cast<unsigned>(c));
  return digits;
}

// "'é' U+00E9"; a character that would not show (a control, a space) by its code alone.
std::string named(char32_t c) {
  if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x3000 || c == 0xFFFD) return code_point(c);
  std::string out = "'";
  append_utf8(out, c);
  return out + "' " + code_point(c);
}

// A text on one line, in double quotes.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (;;) {
    const std::size_t stop = text.find_first_of("\"\\\n");
    out.append(text.substr(0, stop));
    if (stop == std::string_view::npos) break;
    out += '\\';
    out += text[stop] == '\n' ? 'n' : text[stop];
    text.remove_prefix(stop + 1);
  }
  out += '"';
}

std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

bool is_kana_or_kanji(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) ||  // hiragana, katakana
         (c >= 0x31F0 && c <= 0x31FF) ||  // katakana phonetic extensions
         (c >= 0xFF66 && c <= 0xFF9F) ||  // half-width katakana
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF) ||  // kanji
         c == 0x3005 || c == 0x3006;        // 々 〆
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    lines.push_back(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

std::string pixels(double value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.1f", value);
  return digits;
}

// A refusal of apply_translations without its leading key, which the finding carries.
std::string refusal_detail(const Refusal& refusal) {
  std::string_view text = refusal.message;
  const std::string key = record_key(refusal.record);
  if (text.substr(0, key.size()) == key) text.remove_prefix(key.size());
  if (text.substr(0, 2) == ": ") text.remove_prefix(2);
  else if (text.substr(0, 1) == " ") text.remove_prefix(1);
  return std::string(text);
}

// A text's shard by its hash's high bits: the low ones place it in a table.
std::size_t shard_of(std::size_t hash, std::size_t shards) {
  return static_cast<std::size_t>((std::uint64_t{hash} * 0x9E3779B97F4A7C15u) >> 40) % shards;
}

struct Ordered {
  std::size_t entry;  // the entry's place in its file; npos-1 sorts a file's own finding first
  LintFinding finding;
};

}  // namespace

std::string_view lint_class_name(LintClass kind) {
  switch (kind) {
    case LintClass::codes: return "codes";
    case LintClass::fit: return "fit";
    case LintClass::cells: return "cells";
    case LintClass::width: return "width";
    case LintClass::characters: return "characters";
    case LintClass::consistency: return "consistency";
    case LintClass::leftover: return "leftover";
  }
  return "codes";
}

std::string_view lint_severity_name(LintSeverity severity) {
  switch (severity) {
    case LintSeverity::note: return "note";
    case LintSeverity::warning: return "warning";
    case LintSeverity::error: return "error";
  }
  return "note";
}

bool language_uses_kanji_or_kana(std::string_view language) {
  const std::size_t end = language.find_first_of("_-.@");
  std::string primary(language.substr(0, end));
  for (char& c : primary) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Japanese, the Chinese languages, Korean (hanja), Ainu and the Ryukyuan
  // languages (katakana).
  static constexpr std::string_view users[] = {"ja", "jpn", "zh", "zho", "chi", "cmn", "yue", "lzh", "wuu",
                                               "nan", "hak", "gan", "hsn", "cdo", "ko", "kor", "ain", "ryu"};
  return std::find(std::begin(users), std::end(users), primary) != std::end(users);
}

LintFileReport lint_file(const LintFile& file, const LintOptions& options) {
  LintFileReport report;
  std::vector<Ordered> found;
  constexpr std::size_t whole_file = 0;  // entries are numbered from 1 below
  const auto add = [&](std::size_t entry, const LintEntry* e, LintClass kind, LintSeverity severity,
                       std::string detail) {
    found.push_back(Ordered{entry, LintFinding{file.file, e ? e->key : std::string(), kind, severity,
                                                std::move(detail), entry}});
  };

  // The listed records by their place in the table, the first the walk
  // meets of each, as apply takes them.
  std::vector<RecordView> listed;
  const Damage damage = walk_records(file.container, [&](const RecordView& r) {
    listed.push_back(r);
    return true;
  });
  std::stable_sort(listed.begin(), listed.end(), [](const RecordView& a, const RecordView& b) { return a.record < b.record; });
  listed.erase(std::unique(listed.begin(), listed.end(),
                           [](const RecordView& a, const RecordView& b) { return a.record == b.record; }),
               listed.end());
  const auto listed_record = [&](std::uint32_t record) -> const RecordView* {
    const auto it = std::lower_bound(listed.begin(), listed.end(), record,
                                     [](const RecordView& r, std::uint32_t place) { return r.record < place; });
    return it != listed.end() && it->record == record ? &*it : nullptr;
  };
  if (damage.any()) {
    report.container_damaged = true;
    add(whole_file, nullptr, LintClass::fit, LintSeverity::error,
        "the container is damaged: " + describe(damage) + "; its other records were checked");
  }

  // The fit is apply's own rule, run on every entry at once: apply reports
  // every refusal of a run, not only the first.
  std::vector<Translation> translations;
  translations.reserve(file.entries.size());
  std::unordered_map<std::uint32_t, std::size_t> entry_of_record;
  entry_of_record.reserve(file.entries.size());
  const std::string language = options.language.empty() ? file.language : options.language;
  const bool leftovers = !language.empty() && !language_uses_kanji_or_kana(language);
  for (std::size_t k = 0; k < file.entries.size(); ++k) {
    const LintEntry& e = file.entries[k];
    const std::size_t n = k + 1;
    if (e.translation.empty()) ++report.progress.untranslated;
    else if (e.fuzzy) ++report.progress.fuzzy;
    else ++report.progress.translated;
    if (!e.record) {
      add(n, &e, LintClass::fit, LintSeverity::error, "'" + e.key + "' is not a record key");
      continue;
    }
    if (!entry_of_record.emplace(*e.record, n).second) {
      add(n, &e, LintClass::fit, LintSeverity::error, "the catalogue has this key more than once");
      continue;
    }
    translations.push_back(Translation{*e.record, e.translation, e.source, e.c_format});
    if (e.translation.empty()) continue;

    // Codes against the container's own bytes; an entry whose source is not
    // the container's is apply's to refuse, below, and its codes unchecked.
    // The source is those bytes in the notation, then, so it stands for
    // them rather than their being decoded again; apply checks nothing of
    // a container too large for it, whose own bytes count.
    if (const RecordView* r = listed_record(*e.record)) {
      const Encoded encoded = from_notation(e.translation);
      if (encoded.ok) {
        const std::string new_text =
            to_notation({reinterpret_cast<const std::uint8_t*>(encoded.bytes.data()), encoded.bytes.size()});
        const CodeCheck codes = file.container.size() > max_container_size
                                    ? check_codes(r->bytes, encoded.bytes, e.c_format)
                                    : check_notation_codes(e.source, new_text, e.c_format);
        if (!codes.refusal.empty()) add(n, &e, LintClass::codes, LintSeverity::error, codes.refusal);
        if (!codes.warning.empty()) add(n, &e, LintClass::codes, LintSeverity::warning, codes.warning);
      }
    }

    const std::vector<std::string_view> lines = lines_of(e.translation);
    if (options.columns != 0 || options.column_lines != 0) {
      for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::size_t cells = line_cells(lines[l], options.count_codes);
        if (options.columns != 0 && cells > options.columns) {
          add(n, &e, LintClass::cells, LintSeverity::error,
              "line " + std::to_string(l + 1) + ": " + std::to_string(cells) + " cells, at most " +
                  std::to_string(options.columns));
        }
      }
      if (options.column_lines != 0 && lines.size() > options.column_lines) {
        add(n, &e, LintClass::cells, LintSeverity::error,
            std::to_string(lines.size()) + " lines, at most " + std::to_string(options.column_lines));
      }
    }
    if (options.advance) {
      for (std::size_t l = 0; l < lines.size(); ++l) {
        const double width = line_width(lines[l], options.advance);
        if (width > options.width) {
          add(n, &e, LintClass::width, LintSeverity::error,
              "line " + std::to_string(l + 1) + ": " + pixels(width) + " px, at most " + pixels(options.width));
        }
      }
      if (options.width_lines != 0 && lines.size() > options.width_lines) {
        add(n, &e, LintClass::width, LintSeverity::error,
            std::to_string(lines.size()) + " lines, at most " + std::to_string(options.width_lines));
      }
    }
    if (options.charset) {
      std::string missing;
      std::unordered_set<char32_t> seen;
      each_character(e.translation, [&](char32_t c, std::size_t column) {
        if (c < 0x20 || options.charset(c) || !seen.insert(c).second) return;
        if (!missing.empty()) missing += ", ";
        missing += named(c) + " (column " + std::to_string(column) + ")";
      });
      if (!missing.empty()) {
        add(n, &e, LintClass::characters, LintSeverity::error, "not in the character list: " + missing);
      }
    }
    if (leftovers) {
      std::string left;
      std::size_t first = 0;
      each_character(e.translation, [&](char32_t c, std::size_t column) {
        if (!is_kana_or_kanji(c)) return;
        if (left.empty()) first = column;
        if (left.size() < 40) append_utf8(left, c);
      });
      if (!left.empty()) {
        add(n, &e, LintClass::leftover, LintSeverity::warning,
            "kana or kanji in a translation into '" + language + "': '" + left + "' from column " +
                std::to_string(first));
      }
    }
  }

  ApplyOptions apply_options;
  apply_options.grow = options.grow;
  apply_options.allow_code_changes = true;  // the codes are this check's own class
  const Applied applied = apply_translations(file.container, translations, apply_options);
  // Apply's refusals, by entry; an entry whose source is not the container's
  // loses its code findings, which were made against other bytes.
  struct Refused {
    std::size_t entry;
    std::string detail;
  };
  std::vector<Refused> refused;
  std::unordered_set<std::size_t> stale;
  std::vector<Translation> retried;
  for (const Refusal& refusal : applied.refusals) {
    const auto n = entry_of_record.find(refusal.record);
    if (n == entry_of_record.end()) {
      add(whole_file, nullptr, LintClass::fit, LintSeverity::error, refusal.message);
      continue;
    }
    const LintEntry& e = file.entries[n->second - 1];
    std::string detail = refusal_detail(refusal);
    if (detail.rfind("the source text is no longer", 0) == 0) stale.insert(n->second);
    refused.push_back(Refused{n->second, std::move(detail)});
    if (!options.grow) retried.push_back(Translation{*e.record, e.translation, e.source, e.c_format});
  }
  if (!stale.empty()) {
    std::erase_if(found, [&](const Ordered& o) { return o.finding.kind == LintClass::codes && stale.count(o.entry); });
  }
  // Said of each refusal that --grow would lift: those that append takes.
  std::set<std::uint32_t> still;
  if (!retried.empty()) {
    ApplyOptions grow = apply_options;
    grow.grow = true;
    const Applied grown = apply_translations(file.container, retried, grow);
    for (const Refusal& refusal : grown.refusals) still.insert(refusal.record);
  }
  for (Refused& r : refused) {
    const LintEntry& e = file.entries[r.entry - 1];
    if (!retried.empty() && !still.count(*e.record)) r.detail += " (--grow would append it)";
    add(r.entry, &e, LintClass::fit, LintSeverity::error, std::move(r.detail));
  }

  std::stable_sort(found.begin(), found.end(), [](const Ordered& a, const Ordered& b) {
    if (a.entry != b.entry) return a.entry < b.entry;
    return a.finding.kind < b.finding.kind;
  });
  report.findings.reserve(found.size());
  for (Ordered& o : found) report.findings.push_back(std::move(o.finding));
  report.digest = lint_digest(file);
  return report;
}

LintDigest lint_digest(const LintFile& file) {
  LintDigest d;
  const std::hash<std::string_view> hash;
  d.starts.reserve(file.entries.size() + 1);
  d.source_hashes.reserve(file.entries.size());
  d.translation_hashes.reserve(file.entries.size());
  // A bit per code point, one table a thread, cleared again after each
  // file: a file's sources have thousands of distinct characters. An
  // entry's translation has few: ASCII in two words, the rest scanned.
  thread_local std::vector<std::uint64_t> seen_in_sources(0x110000 / 64, 0);
  std::vector<char32_t>& chars = d.source_characters;
  std::vector<char32_t> seen;
  for (std::size_t k = 0; k < file.entries.size(); ++k) {
    const LintEntry& e = file.entries[k];
    each_character(e.source, [&](char32_t c, std::size_t) {
      std::uint64_t& word = seen_in_sources[c >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (c & 63);
      if (word & bit) return;
      word |= bit;
      chars.push_back(c);
    });
    d.starts.push_back(static_cast<std::uint32_t>(d.translation_characters.size()));
    std::uint64_t ascii[2] = {0, 0};
    seen.clear();
    each_character(e.translation, [&](char32_t c, std::size_t) {
      if (c < 0x20) return;
      if (c < 0x80) {
        const std::uint64_t bit = std::uint64_t{1} << (c & 63);
        if (ascii[c >> 6] & bit) return;
        ascii[c >> 6] |= bit;
      } else {
        if (std::find(seen.begin(), seen.end(), c) != seen.end()) return;
        seen.push_back(c);
      }
      d.translation_characters.push_back(c);
    });
    d.source_hashes.push_back(hash(e.source));
    d.translation_hashes.push_back(hash(e.translation));
    if (!e.translation.empty() && !e.fuzzy && !e.source.empty()) d.settled.push_back(static_cast<std::uint32_t>(k));
  }
  d.starts.push_back(static_cast<std::uint32_t>(d.translation_characters.size()));
  for (const char32_t c : chars) seen_in_sources[c >> 6] = 0;
  return d;
}

std::vector<LintFinding> lint_run(std::span<const LintFile> files, const LintOptions& options) {
  std::vector<LintDigest> digests;
  digests.reserve(files.size());
  for (const LintFile& f : files) digests.push_back(lint_digest(f));
  return lint_run(files, digests, options);
}

std::vector<LintFinding> lint_run(std::span<const LintFile> files, std::span<const LintDigest> digests,
                                  const LintOptions& options) {
  std::vector<LintFinding> findings;
  for (const LintRunPart part :
       {LintRunPart::characters, LintRunPart::source_consistency, LintRunPart::translation_consistency}) {
    std::vector<LintFinding> some = lint_run_part(part, files, digests, options);
    if (findings.empty()) findings = std::move(some);
    else findings.insert(findings.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  return findings;
}

std::vector<LintFinding> lint_run_part(LintRunPart part, std::span<const LintFile> files,
                                       std::span<const LintDigest> digests, const LintOptions& options,
                                       std::size_t shard, std::size_t shards) {
  std::vector<LintFinding> findings;
  if (digests.size() != files.size() || (shards > 1 && shard >= shards)) return findings;
  if (part == LintRunPart::characters && shards > 1 && shard != 0) return findings;
  struct Place {
    std::size_t file, entry;
  };

  // Characters that no source text of the run has, each once, at its first
  // translation; a character list, when given, is lint_file's to apply.
  if (part == LintRunPart::characters) {
    if (options.charset) return findings;
    // A flat table by code point: a run's sources have thousands of
    // characters. A bit per code point, which the cache holds whole.
    std::vector<std::uint64_t> in_sources(0x110000 / 64, 0);
    for (const LintDigest& d : digests) {
      for (const char32_t c : d.source_characters) {
        if (c < 0x110000) in_sources[c >> 6] |= std::uint64_t{1} << (c & 63);
      }
    }
    struct New {
      char32_t c;
      Place first;
      std::size_t entries = 0;
    };
    std::vector<New> fresh;
    std::unordered_map<char32_t, std::size_t> fresh_at;
    for (std::size_t fi = 0; fi < files.size(); ++fi) {
      const LintDigest& d = digests[fi];
      if (d.starts.size() != files[fi].entries.size() + 1) continue;
      for (std::size_t ei = 0; ei < files[fi].entries.size(); ++ei) {
        for (std::uint32_t k = d.starts[ei]; k < d.starts[ei + 1]; ++k) {
          const char32_t c = d.translation_characters[k];
          if (c < 0x110000 && (in_sources[c >> 6] >> (c & 63) & 1) != 0) continue;
          const auto [at, added] = fresh_at.emplace(c, fresh.size());
          if (added) fresh.push_back(New{c, Place{fi, ei}});
          ++fresh[at->second].entries;
        }
      }
    }
    // Grouped by the entry where each first appears: one line there for all of them.
    for (std::size_t k = 0; k < fresh.size();) {
      const Place first = fresh[k].first;
      std::string detail;
      std::size_t n = 0;
      for (; k < fresh.size() && fresh[k].first.file == first.file && fresh[k].first.entry == first.entry; ++k, ++n) {
        if (n != 0) detail += ", ";
        detail += named(fresh[k].c);
        if (fresh[k].entries > 1) detail += " (" + std::to_string(fresh[k].entries) + " entries)";
      }
      detail += n == 1 ? " occurs in no source text: the game's font may lack it"
                       : " occur in no source text: the game's font may lack them";
      const LintFile& f = files[first.file];
      findings.push_back(LintFinding{f.file, f.entries[first.entry].key, LintClass::characters, LintSeverity::note,
                                     std::move(detail), first.entry + 1});
    }
    return findings;
  }

  // One source, several translations; one translation, several sources.
  // Fuzzy entries are a translator's draft, not yet a choice. Found by
  // sorting on the texts' hashes and places (lint_digest made the hashes),
  // since a run holds a hundred thousand entries: a text is read only where
  // its hash is shared, to tell the texts apart. Reported in the order in
  // which each group, and each way within it, first appears.
  struct Item {
    std::size_t hash, other_hash;
    std::uint32_t file, entry;
  };
  const auto before = [](const Item& a, const Item& b) {
    return a.file != b.file ? a.file < b.file : a.entry < b.entry;
  };
  std::vector<Item> items;
  {
    std::size_t settled = 0;
    for (const LintDigest& d : digests) settled += d.settled.size();
    items.reserve(settled);
  }
  for (std::size_t fi = 0; fi < files.size(); ++fi) {
    const LintDigest& d = digests[fi];
    const std::size_t size = files[fi].entries.size();
    if (d.source_hashes.size() != size || d.translation_hashes.size() != size) continue;
    const auto& grouped_by = part == LintRunPart::source_consistency ? d.source_hashes : d.translation_hashes;
    for (const std::uint32_t ei : d.settled) {
      if (ei < size && (shards <= 1 || shard_of(grouped_by[ei], shards) == shard)) {
        items.push_back(Item{d.source_hashes[ei], d.translation_hashes[ei], static_cast<std::uint32_t>(fi), ei});
      }
    }
  }
  const auto append_where = [&](std::string& out, const Item& item) {
    out += files[item.file].file;
    out += ':';
    out += files[item.file].entries[item.entry].key;
  };
  // Sorts [b, e) of `items`, in place order, by the text that `text_of`
  // gives, keeping the place order within each text; calls f(b, e) for each
  // run of one text.
  const auto each_text = [](std::vector<Item>& list, std::size_t b, std::size_t e, const auto& text_of, const auto& f) {
    const std::string_view first = text_of(list[b]);
    bool one = true;
    for (std::size_t k = b + 1; k < e && one; ++k) one = text_of(list[k]) == first;
    if (!one) {
      std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(b), list.begin() + static_cast<std::ptrdiff_t>(e),
                       [&](const Item& x, const Item& y) { return text_of(x) < text_of(y); });
    }
    for (std::size_t k = b; k < e;) {
      std::size_t j = k + 1;
      if (!one) {
        while (j < e && text_of(list[j]) == text_of(list[k])) ++j;
      } else {
        j = e;
      }
      f(k, j);
      k = j;
    }
  };
  const auto report = [&](bool sources) {
    const auto text_of = [&](const Item& i) -> std::string_view {
      const LintEntry& e = files[i.file].entries[i.entry];
      return sources ? e.source : e.translation;
    };
    const auto other_of = [&](const Item& i) -> std::string_view {
      const LintEntry& e = files[i.file].entries[i.entry];
      return sources ? e.translation : e.source;
    };
    const auto hash_of = [&](const Item& i) { return sources ? i.hash : i.other_hash; };
    const auto other_hash_of = [&](const Item& i) { return sources ? i.other_hash : i.hash; };
    // The items of each hash together, each hash's in place order (as
    // `items` has them), by a table of the hashes rather than a sort: the
    // groups' own order does not matter, as the findings are put in place
    // order below.
    std::vector<Item> list(items.size());
    std::vector<std::uint32_t> starts;  // of each hash's items in `list`, and the end
    {
      std::size_t slots = 16;
      while (slots < 2 * items.size()) slots *= 2;
      constexpr std::uint32_t none = 0xFFFFFFFFu;
      std::vector<std::uint32_t> slot(slots, none);  // a hash's number, by the hash's low bits
      std::vector<std::size_t> hashes;               // by number
      std::vector<std::uint32_t> number(items.size());
      for (std::size_t k = 0; k < items.size(); ++k) {
        const std::size_t h = hash_of(items[k]);
        std::size_t at = h & (slots - 1);
        while (slot[at] != none && hashes[slot[at]] != h) at = (at + 1) & (slots - 1);
        if (slot[at] == none) {
          slot[at] = static_cast<std::uint32_t>(hashes.size());
          hashes.push_back(h);
          starts.push_back(0);
        }
        number[k] = slot[at];
        ++starts[slot[at]];
      }
      std::uint32_t sum = 0;
      for (std::uint32_t& start : starts) sum += std::exchange(start, sum);
      starts.push_back(sum);
      std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
      for (std::size_t k = 0; k < items.size(); ++k) list[next[number[k]]++] = items[k];
    }
    std::vector<std::pair<Item, std::string>> found;  // each group's first item, and its detail
    std::vector<Item> group;
    std::vector<std::pair<std::size_t, std::size_t>> ways;  // [begin, end) in `group`
    std::vector<std::string_view> others;                    // each way's text
    const auto one_group = [&](std::size_t b, std::size_t e) {
      bool several = false;
      for (std::size_t k = b + 1; k < e && !several; ++k) {
        several = other_hash_of(list[k]) != other_hash_of(list[b]) || other_of(list[k]) != other_of(list[b]);
      }
      if (!several) return;
      group.assign(list.begin() + static_cast<std::ptrdiff_t>(b), list.begin() + static_cast<std::ptrdiff_t>(e));
      std::sort(group.begin(), group.end(), [&](const Item& x, const Item& y) {
        const std::size_t u = other_hash_of(x), v = other_hash_of(y);
        return u != v ? u < v : before(x, y);
      });
      ways.clear();
      for (std::size_t k = 0; k < group.size();) {
        std::size_t j = k + 1;
        while (j < group.size() && other_hash_of(group[j]) == other_hash_of(group[k])) ++j;
        each_text(group, k, j, other_of, [&](std::size_t x, std::size_t y) { ways.emplace_back(x, y); });
        k = j;
      }
      std::sort(ways.begin(), ways.end(), [&](const auto& x, const auto& y) { return before(group[x.first], group[y.first]); });
      std::string detail = sources ? "the source " + quoted(text_of(list[b])) + " is translated " +
                                         std::to_string(ways.size()) + " ways: "
                                   : "the translation " + quoted(text_of(list[b])) + " is given to " +
                                         std::to_string(ways.size()) + " sources: ";
      // The other texts gathered first, in a loop of loads alone: each lies
      // in another catalogue's memory, and so they are fetched together.
      others.clear();
      std::size_t room = detail.size();
      for (const auto& way : ways) {
        others.push_back(other_of(group[way.first]));
        room += others.back().size() + 8 + (way.second - way.first) * 48;
      }
      detail.reserve(room);
      for (std::size_t w = 0; w < ways.size(); ++w) {
        if (w != 0) detail += "; ";
        append_quoted(detail, others[w]);
        detail += " at ";
        for (std::size_t k = ways[w].first; k < ways[w].second; ++k) {
          if (k != ways[w].first) detail += ", ";
          append_where(detail, group[k]);
        }
      }
      found.emplace_back(group[ways.front().first], std::move(detail));
    };
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
      if (starts[g + 1] - starts[g] > 1) each_text(list, starts[g], starts[g + 1], text_of, one_group);
    }
    std::sort(found.begin(), found.end(), [&](const auto& x, const auto& y) { return before(x.first, y.first); });
    for (auto& [first, detail] : found) {
      const LintFile& f = files[first.file];
      findings.push_back(LintFinding{f.file, f.entries[first.entry].key, LintClass::consistency, LintSeverity::note,
                                     std::move(detail), first.entry + std::size_t{1}});
    }
  };
  report(part == LintRunPart::source_consistency);
  return findings;
}

LintReport lint(std::span<const LintFile> files, const LintOptions& options) {
  LintReport report;
  std::vector<LintDigest> digests;
  for (const LintFile& file : files) {
    LintFileReport one = lint_file(file, options);
    for (LintFinding& f : one.findings) report.findings.push_back(std::move(f));
    report.progress.push_back(one.progress);
    report.damaged_containers += one.container_damaged;
    digests.push_back(std::move(one.digest));
  }
  for (LintFinding& f : lint_run(files, digests, options)) report.findings.push_back(std::move(f));
  return report;
}

STRDUMP_NAMESPACE_END
