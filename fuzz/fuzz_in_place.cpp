// pretranslate's reader of export-shaped PO, on arbitrary input, held to the
// PO model. Besides never crashing:
//   - a file it takes, the model reads without an error;
//   - its entries are the model's untranslated ones that pretranslate
//     fills (not obsolete, not plural, with a source, the first of each
//     key), in order, with the same key, source, budget and format flag;
//   - each entry's spans lie in order inside the file, and its msgstr span
//     is where the writer puts the entry's msgstr.
// The input is also read as a file of many parts: the same bytes after a
// header, repeated until they pass the size that reads it on threads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "po_in_place.h"
#include "pretranslate_items.h"
#include "strdump/po.h"
#include "work_pool.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_in_place: invariant broken: %s\n", what);
    std::abort();
  }
}

std::optional<std::size_t> budget_of(const strdump::po::Entry& e) {
  for (const std::string& comment : e.extracted_comments) {
    if (const auto n = strkit::comment_budget(comment)) return n;
  }
  return std::nullopt;
}

// Whether the file was read in place.
bool hold_to_the_model(std::string_view bytes, strkit::WorkPool& pool) {
  const std::optional<strkit::InPlaceItems> read = strkit::read_in_place(bytes, pool);
  if (!read) return false;
  const strdump::po::ReadResult model = strdump::po::read(bytes);
  check(model.error.empty(), "a file read in place is one the model reads");
  std::vector<const strkit::Item*> items;
  for (const std::vector<strkit::Item>& part : read->parts) {
    for (const strkit::Item& item : part) items.push_back(&item);
  }
  std::set<std::string> keys;
  std::size_t k = 0;
  for (const strdump::po::Entry& e : model.catalogue.entries) {
    check(!e.obsolete && !e.source_plural, "no obsolete or plural entry is read in place");
    const std::string key = e.context ? *e.context : "line:" + std::to_string(e.line);
    if (!e.translation.empty() || e.source.empty() || !keys.insert(key).second) continue;
    check(k < items.size(), "every untranslated entry is read");
    const strkit::Item& item = *items[k++];
    check(item.key == key, "an entry's key is the model's");
    check(item.source == e.source, "an entry's source is the model's");
    check(item.budget == budget_of(e), "an entry's budget is the model's");
    std::optional<bool> c_format;
    for (const std::string& flag : e.flags) {
      if (flag == "c-format") c_format = true;
      if (flag == "no-c-format") c_format = false;
    }
    check(item.c_format == c_format, "an entry's format flag is the model's");
    const strkit::PoSpan& s = item.span;
    check(s.begin <= s.notes_at && s.notes_at <= s.flags_begin && s.flags_begin <= s.flags_end &&
              s.flags_end <= s.msgstr_begin && s.msgstr_begin < s.end && s.end <= bytes.size(),
          "an entry's spans lie in order inside the file");
    std::string msgstr;
    strdump::po::append_string(msgstr, "", "msgstr", e.translation);
    check(bytes.substr(s.msgstr_begin, s.end - s.msgstr_begin) == msgstr, "the msgstr span is the entry's msgstr");
  }
  check(k == items.size(), "no entry is read that the model does not fill");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static strkit::WorkPool pool(3);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A file taken, read again as one of many parts: its entries after the
  // header again and again, past the size that is read in parts.
  const std::size_t header_end = input.find("\n\n");
  if (!hold_to_the_model(input, pool) || header_end == std::string_view::npos) return 0;
  std::string many(input);
  while (many.size() < (std::size_t{1} << 19) + (std::size_t{1} << 16)) many += input.substr(header_end + 1);
  hold_to_the_model(many, pool);
  return 0;
}
