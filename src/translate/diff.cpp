// Two versions of a container compared record by record, in walk order.
#include <algorithm>
#include <cstdint>
#include <map>

#include "container/container_view.h"
#include "container/container_view.h"
#include "strdump/records.h"
#include "strdump/translate.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// Holds a copy of the string's bytes, so comparing and sorting do not depend on the walk's views.
struct Item {
  std::uint32_t record, offset;
  std::string raw;
};

// Items keep the walk's order, and their positions in the vector, not their record numbers, are
// the indices used by the matching below.
std::vector<Item> listed(std::span<const std::uint8_t> container, bool& damaged) {
  std::vector<Item> items;
  const Damage damage = walk_records(container, [&](const RecordView& r) {
    items.push_back(Item{r.record, r.offset, std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size())});
    return true;
  });
  damaged = damage.any();
  return items;
}

// Pairs (i, j) of equal items in a longest common subsequence, in order.
// The common start and end are matched first; what lies between them is
// matched by the usual table when it is small enough, else left unmatched
// (its equal items are still found as moves).
std::vector<std::pair<std::size_t, std::size_t>> common(const std::vector<Item>& a, const std::vector<Item>& b) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head].raw == b[head].raw) {
    pairs.emplace_back(head, head);
    ++head;
  }
  std::size_t tail = 0;
  // Subtracting head keeps an item from being matched from both ends: for one X against two, the
  // head takes the only old X and the tail stays 0.
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail].raw == b[b.size() - 1 - tail].raw) {
    ++tail;
  }
  const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
  // About 16.7 million products, such as 4096 by 4096 items, at four bytes a cell roughly 64 MiB.
  constexpr std::size_t table_limit = 16u << 20;
  if (n != 0 && m != 0 && n * m <= table_limit) {
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    // A cell holds the length of the longest common subsequence of the items from i and from j on.
    // The extra last row and column stay 0, and filling backwards has the cells a step needs
    // ready.
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        at(i, j) = a[head + i].raw == b[head + j].raw ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    // Follows the table forwards; on a tie the old item is skipped. For x, y against y, x both
    // ways are worth 1, so y is paired and x is left for the search for moves.
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
      if (a[head + i].raw == b[head + j].raw) {
        pairs.emplace_back(head + i, head + j);
        ++i, ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // Counts down so that the pairs keep rising in both indices, which the gap loop in
  // diff_containers relies on.
  for (std::size_t k = tail; k-- > 0;) pairs.emplace_back(a.size() - 1 - k, b.size() - 1 - k);
  return pairs;
}

// At least one item must be given: the final sort reads the old record number when there is no new
// one. The missing side keeps an empty record and offset 0.
DiffEntry entry(DiffKind kind, const Item* old_item, const Item* new_item) {
  DiffEntry e{kind, std::nullopt, std::nullopt, 0, 0, {}, {}};
  if (old_item) e.old_record = old_item->record, e.old_offset = old_item->offset, e.old_raw = old_item->raw;
  if (new_item) e.new_record = new_item->record, e.new_offset = new_item->offset, e.new_raw = new_item->raw;
  return e;
}

}  // namespace

std::string_view diff_kind_name(DiffKind kind) {
  switch (kind) {
    case DiffKind::edited: return "edited";
    case DiffKind::added: return "added";
    case DiffKind::removed: return "removed";
    case DiffKind::moved: return "moved";
  }
  return "";
}

// Works in stages that depend on their order: common pairs first, then equal bytes elsewhere as
// moves, and only what neither claimed becomes an edit, a removal or an addition. The done flags
// carry this from stage to stage.
Diff diff_containers(std::span<const std::uint8_t> old_container, std::span<const std::uint8_t> new_container) {
  Diff diff;
  const std::vector<Item> a = listed(old_container, diff.old_damaged);
  const std::vector<Item> b = listed(new_container, diff.new_damaged);
  const auto pairs = common(a, b);

  std::vector<bool> a_done(a.size()), b_done(b.size());
  for (const auto& [i, j] : pairs) {
    a_done[i] = b_done[j] = true;
    // A matched pair at the same offset is unchanged and gives no entry.
    if (a[i].offset != b[j].offset) diff.entries.push_back(entry(DiffKind::moved, &a[i], &b[j]));
  }
  // The same bytes elsewhere in the walk: moved.
  std::multimap<std::string_view, std::size_t> unmatched_new;
  // The keys are views into b, which must not change while the map is in use.
  for (std::size_t j = 0; j < b.size(); ++j) {
    if (!b_done[j]) unmatched_new.emplace(b[j].raw, j);
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a_done[i]) continue;
    const auto it = unmatched_new.find(a[i].raw);
    if (it == unmatched_new.end()) continue;
    a_done[i] = b_done[it->second] = true;
    diff.entries.push_back(entry(DiffKind::moved, &a[i], &b[it->second]));
    // Each new item answers one old item, so of three equal old strings against two unmatched new
    // ones, one remains to be reported as an edit or a removal.
    unmatched_new.erase(it);
  }
  // Between two matches: edits, then removals and additions.
  std::size_t i = 0, j = 0;
  // One pass more than there are pairs: the last covers the items after the final match, or all of
  // them when nothing matched.
  for (std::size_t p = 0; p <= pairs.size(); ++p) {
    const std::size_t i_end = p < pairs.size() ? pairs[p].first : a.size();
    const std::size_t j_end = p < pairs.size() ? pairs[p].second : b.size();
    std::vector<std::size_t> olds, news;
    for (; i < i_end; ++i) if (!a_done[i]) olds.push_back(i);
    for (; j < j_end; ++j) if (!b_done[j]) news.push_back(j);
    for (std::size_t& o : olds) {
      for (std::size_t& n : news) {
        // The same record number within a gap makes an edit. SIZE_MAX marks both as used until the
        // erase below, and is tested first because it must not index b.
        if (n != SIZE_MAX && a[o].record == b[n].record) {
          diff.entries.push_back(entry(DiffKind::edited, &a[o], &b[n]));
          o = n = SIZE_MAX;
          break;
        }
      }
    }
    std::erase(olds, SIZE_MAX);
    std::erase(news, SIZE_MAX);
    // One left on each side counts as an edit even though the record numbers differ. With two old
    // and one new there is no telling which belongs to which, so they stay removals and an
    // addition.
    if (olds.size() == 1 && news.size() == 1) {
      diff.entries.push_back(entry(DiffKind::edited, &a[olds[0]], &b[news[0]]));
      olds.clear();
      news.clear();
    }
    for (const std::size_t o : olds) diff.entries.push_back(entry(DiffKind::removed, &a[o], nullptr));
    for (const std::size_t n : news) diff.entries.push_back(entry(DiffKind::added, nullptr, &b[n]));
    // Steps over the matched pair itself, which belongs to no gap.
    i = i_end + 1;
    j = j_end + 1;
  }
  // In the new walk's order, removals where they were in the old one.
  std::stable_sort(diff.entries.begin(), diff.entries.end(), [](const DiffEntry& x, const DiffEntry& y) {
    // A removal sorts by its old number and comes before an entry with the same new number:
    // removed record 5 precedes the entry for new record 5.
    const auto key = [](const DiffEntry& e) {
      return std::pair(e.new_record ? *e.new_record : *e.old_record, e.new_record ? 1 : 0);
    };
    return key(x) < key(y);
  });
  return diff;
}

STRDUMP_NAMESPACE_END
