#include "po_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace strkit {
namespace {

using strdump::po::Catalogue;
using strdump::po::Entry;

// msgmerge's bar: a match must be more alike than this.
constexpr double fuzzy_threshold = 0.6;
// Strings shorter than four characters have no 4-grams; they are compared
// with every candidate of a length that can reach the bar, up to this many bytes.
constexpr std::size_t short_max = 28;

// The byte offsets where the characters of UTF-8 `text` start, and its end.
std::vector<std::size_t> character_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

std::string_view context_of(const Entry& e) { return e.context ? std::string_view(*e.context) : std::string_view(); }

bool is_format_flag(std::string_view flag) {
  return flag.size() > 7 && flag.substr(flag.size() - 7) == "-format";
}

void add_flag(std::vector<std::string>& flags, const std::string& flag) {
  if (std::find(flags.begin(), flags.end(), flag) == flags.end()) flags.push_back(flag);
}

// The old translations that fuzzy matching may take, indexed as msgmerge
// indexes them: by the 4-grams of characters of their sources, and the
// short ones by byte length.
struct Candidates {
  const std::vector<Entry>& old;
  std::map<std::string_view, std::vector<std::size_t>> by_gram;
  std::vector<std::vector<std::size_t>> short_by_length = std::vector<std::vector<std::size_t>>(short_max + 1);

  explicit Candidates(const std::vector<Entry>& entries) : old(entries) {
    for (std::size_t k = 0; k < old.size(); ++k) {
      const std::string_view source = old[k].source;
      if (old[k].translation.empty()) continue;
      if (source.size() <= short_max) short_by_length[source.size()].push_back(k);
      const std::vector<std::size_t> starts = character_starts(source);
      for (std::size_t c = 0; c + 4 < starts.size(); ++c) {
        std::vector<std::size_t>& list = by_gram[source.substr(starts[c], starts[c + 4] - starts[c])];
        if (list.empty() || list.back() != k) list.push_back(k);
      }
    }
  }

  // msgmerge's measure: the similarity, and a hair more for the same context.
  double weight(std::size_t k, const Entry& fresh, double best) const {
    const Entry& o = old[k];
    const double bonus = o.context == fresh.context ? 0.00001 : 0.0;
    // Two lengths bound the similarity from above: skip what cannot win.
    const double la = static_cast<double>(o.source.size()), lb = static_cast<double>(fresh.source.size());
    if (la + lb > 0 && 2 * std::min(la, lb) / (la + lb) + bonus <= best) return 0;
    return similarity(o.source, fresh.source) + bonus;
  }

  // The best candidate above the bar, ties to the first in msgmerge's
  // order, or npos.
  std::size_t best(const Entry& fresh) const {
    const std::string_view source = fresh.source;
    const std::vector<std::size_t> starts = character_starts(source);
    std::vector<std::size_t> order;
    if (starts.size() > 4) {
      // Candidates that share a 4-gram, by how many of the string's
      // 4-grams they hold, most first, then in file order.
      std::map<std::size_t, std::size_t> shared;
      for (std::size_t c = 0; c + 4 < starts.size(); ++c) {
        const auto found = by_gram.find(source.substr(starts[c], starts[c + 4] - starts[c]));
        if (found == by_gram.end()) continue;
        for (const std::size_t k : found->second) ++shared[k];
      }
      std::vector<std::pair<std::size_t, std::size_t>> counted(shared.begin(), shared.end());
      std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      for (const auto& [k, count] : counted) order.push_back(k);
    } else {
      const double l = static_cast<double>(source.size());
      const auto lmin = static_cast<std::size_t>(std::ceil(l / (2 / fuzzy_threshold - 1)));
      const auto lmax = std::min(short_max, static_cast<std::size_t>(l * (2 / fuzzy_threshold - 1)));
      for (std::size_t length = lmin; length <= lmax; ++length) {
        order.insert(order.end(), short_by_length[length].begin(), short_by_length[length].end());
      }
    }
    double best_weight = fuzzy_threshold;
    std::size_t best_k = std::string_view::npos;
    for (const std::size_t k : order) {
      const double w = weight(k, fresh, best_weight);
      if (w > best_weight) {
        best_weight = w;
        best_k = k;
      }
    }
    return best_k;
  }
};

// The new entry with what the old one holds of a translator's work.
Entry merged_entry(const Entry& fresh, const Entry& old, bool same_text, bool force_fuzzy) {
  Entry r = fresh;
  r.translation = old.translation;
  r.translator_comments = old.translator_comments;
  r.fuzzy = old.fuzzy || force_fuzzy;
  if (same_text) {
    // The translator's flags for this very text win over the export's.
    r.flags = old.flags;
    for (const std::string& f : fresh.flags) {
      if (std::find(old.flags.begin(), old.flags.end(), "no-" + f) == old.flags.end()) add_flag(r.flags, f);
    }
  } else {
    for (const std::string& f : old.flags) {
      if (!is_format_flag(f)) add_flag(r.flags, f);
    }
  }
  r.previous_context.reset();
  r.previous_source.reset();
  r.previous_source_plural.reset();
  if (r.fuzzy && !r.translation.empty()) {
    // The source that the translation was made for.
    if (old.fuzzy) {
      r.previous_context = old.previous_context;
      r.previous_source = old.previous_source;
    } else {
      r.previous_context = old.context;
      r.previous_source = old.source;
    }
  }
  return r;
}

}  // namespace

double similarity(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty() ? 1.0 : 0.0;
  // The longest common subsequence, one row at a time.
  std::vector<std::uint32_t> row(b.size() + 1, 0);
  for (const char x : a) {
    std::uint32_t diagonal = 0;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::uint32_t up = row[j];
      row[j] = x == b[j - 1] ? diagonal + 1 : std::max(up, row[j - 1]);
      diagonal = up;
    }
  }
  return static_cast<double>(2 * static_cast<std::uint64_t>(row[b.size()])) / static_cast<double>(a.size() + b.size());
}

Merged merge_catalogues(const Catalogue& old, const Catalogue& fresh, std::string_view date, bool moved_fuzzy) {
  Merged merged;
  Catalogue& out = merged.catalogue;
  if (old.header) {
    out.header = old.header;
    out.fields = old.fields;
  } else {
    out.header = fresh.header;
    out.fields = fresh.fields;
  }
  if (old.header) {
    // The dates change; every other field is the translator's.
    strdump::po::set_field(out.fields, "POT-Creation-Date", date);
    strdump::po::set_field(out.fields, "PO-Revision-Date", date);
  }

  // The exact matches by context and source, and the first translated
  // entry of each source.
  std::map<std::pair<std::string_view, std::string_view>, std::size_t> by_key_and_text;
  std::map<std::string_view, std::size_t> by_text;
  for (std::size_t k = 0; k < old.entries.size(); ++k) {
    const Entry& e = old.entries[k];
    by_key_and_text.emplace(std::pair{context_of(e), std::string_view(e.source)}, k);
    if (!e.translation.empty()) by_text.emplace(e.source, k);
  }
  const Candidates candidates(old.entries);
  std::vector<bool> used(old.entries.size(), false);

  out.entries.reserve(fresh.entries.size());
  for (const Entry& f : fresh.entries) {
    std::size_t match = std::string_view::npos;
    bool same_text = true, force_fuzzy = false;
    if (const auto exact = by_key_and_text.find({context_of(f), std::string_view(f.source)});
        exact != by_key_and_text.end() && old.entries[exact->second].context.has_value() == f.context.has_value()) {
      match = exact->second;
    } else if (const auto text = by_text.find(f.source); text != by_text.end()) {
      // msgmerge's fuzzy search finds the very same text first, and the
      // first of several in file order.
      match = text->second;
      force_fuzzy = moved_fuzzy;
    } else {
      match = candidates.best(f);
      same_text = false;
      force_fuzzy = true;
    }
    Entry r = match == std::string_view::npos ? f : merged_entry(f, old.entries[match], same_text, force_fuzzy);
    if (match != std::string_view::npos) used[match] = true;
    if (r.translation.empty()) ++merged.untranslated;
    else if (r.fuzzy) ++merged.fuzzy;
    else ++merged.kept;
    out.entries.push_back(std::move(r));
  }
  for (std::size_t k = 0; k < old.entries.size(); ++k) {
    const Entry& e = old.entries[k];
    if (used[k] || e.translation.empty()) continue;
    Entry gone = e;
    gone.obsolete = true;
    gone.extracted_comments.clear();
    gone.references.clear();
    out.entries.push_back(std::move(gone));
    ++merged.obsolete;
  }
  return merged;
}

}  // namespace strkit
