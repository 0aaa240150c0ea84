/*
 * Pairs files that lie at the same place below two folders: a game's containers with their
 * translation catalogues, or the files of an old and a new version. Both sides are reduced to a
 * relative place written with '/', and these texts are the keys of the maps that join them, so
 * both must come from portable_path. For catalogues the format's suffix is taken off first, which
 * leaves the container's own place. Files without a partner are kept in the results and not
 * dropped.
 */
#include "pairing.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace strkit {

namespace fs = std::filesystem;

// Goes part by part, so the system's own separator never gets into the text: sub\a.bin on Windows
// and sub/a.bin elsewhere both give "sub/a.bin".
std::string portable_path(const fs::path& relative) {
  std::string out;
  for (const fs::path& part : relative) {
    const std::string text = display(part);
    // A root or a separator of its own is no part of a place below a folder.
    if (text.empty() || text == "/" || text == "\\") continue;
    if (!out.empty()) out += '/';
    out += text;
  }
  return out;
}

// The way back from such a text, with either separator on every system. The result is always
// relative and cannot climb out of the folder it is joined to; a text that would do so gives
// nothing. "a//./b" gives a/b.
std::optional<fs::path> from_portable(std::string_view text) {
  fs::path out;
  std::size_t start = 0;
  bool any = false;
  // Runs one past the end, so that the last part is closed as if a separator followed.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
    const std::string_view part = text.substr(start, i - start);
    start = i + 1;
    if (part.empty()) {
      // An empty text ends here too: its only part is empty, at position 0.
      if (i == 0) return std::nullopt;  // a leading separator roots the path
      continue;
    }
    if (part == ".") continue;
    // A colon could name a drive ("C:") or a stream of a file on Windows; it is refused on every
    // system.
    if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
#ifdef _WIN32
    // From char8_t the path is read as UTF-8; from plain char Windows would use the system's code
    // page.
    out /= fs::path(std::u8string(part.begin(), part.end()));
#else
    out /= fs::path(std::string(part));
#endif
    any = true;
  }
  // "." or "./" names no part at all.
  if (!any) return std::nullopt;
  return out;
}

// Must stay in lower case, since container_of_catalogue lowers only the file's name before
// comparing.
const std::vector<std::string_view>& catalogue_suffixes() {
  static const std::vector<std::string_view> suffixes = {".po", ".pot", ".jsonl", ".json", ".csv", ".xlsx"};
  return suffixes;
}

// "sub/A.BIN.PO" gives "sub/A.BIN". Just one suffix is taken off, so "a.csv.po" belongs to the
// container "a.csv".
std::optional<fs::path> container_of_catalogue(const fs::path& relative) {
  const std::string name = display(relative.filename());
  for (const std::string_view suffix : catalogue_suffixes()) {
    // A name that is nothing but the suffix, such as ".po", would leave no container's name.
    if (name.size() <= suffix.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < suffix.size() && same; ++k) {
      char c = name[name.size() - suffix.size() + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == suffix[k];
    }
    if (!same) continue;
    const std::string stem = name.substr(0, name.size() - suffix.size());
#ifdef _WIN32
    const fs::path stem_path(std::u8string(stem.begin(), stem.end()));
#else
    const fs::path stem_path(stem);
#endif
    return relative.has_parent_path() ? relative.parent_path() / stem_path : stem_path;
  }
  return std::nullopt;
}

// weakly_canonical resolves links and ".." and accepts a path whose end does not exist yet, as
// with an output still to be made. If either path cannot be resolved, the answer is false.
bool same_or_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code error;
  const fs::path a = fs::weakly_canonical(inner, error);
  if (error) return false;
  const fs::path b = fs::weakly_canonical(outer, error);
  if (error) return false;
  // With /g as `outer`, /g/out gives "out", /g itself ".", and /h "../h". Comparing the whole
  // first part keeps a folder named "..x" inside. Two different roots give an empty path.
  const fs::path below = a.lexically_relative(b);
  return !below.empty() && (below == "." || *below.begin() != "..");
}

Pairing pair_catalogues(const fs::path& game_dir, const fs::path& catalogue_dir, std::string_view name_glob,
                        const std::vector<fs::path>& outputs) {
  Pairing pairing;
  std::vector<fs::path> left_out = outputs;
  // The catalogue folder may lie inside the game's; its files are not to be taken for containers.
  left_out.push_back(catalogue_dir);
  const std::vector<Input> containers = collect_inputs({game_dir}, name_glob, left_out);

  // The catalogues by the container's place they name, in path order.
  std::map<std::string, std::vector<fs::path>> by_name;
  std::vector<std::pair<fs::path, std::string>> catalogues;
  std::error_code error;
  fs::recursive_directory_iterator it(catalogue_dir, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // A separate error code, so that one entry whose type cannot be read is skipped and does not
    // end the walk through `error`.
    std::error_code type_error;
    if (!it->is_regular_file(type_error)) continue;
    const fs::path relative = it->path().lexically_relative(catalogue_dir);
    const std::optional<fs::path> container = container_of_catalogue(relative);
    if (!container) continue;
    catalogues.emplace_back(it->path(), portable_path(*container));
  }
  // A walk that broke off knows only some of the catalogues, so no pairs are made from it.
  if (error) {
    pairing.error = display(catalogue_dir) + ": " + error.message();
    return pairing;
  }
  // Directories are walked in no fixed order; sorting makes the rivals and the lone catalogues
  // come out alike on every run.
  std::sort(catalogues.begin(), catalogues.end());
  for (const auto& [path, name] : catalogues) by_name[name].push_back(path);

  std::map<std::string, bool> found;
  for (const Input& input : containers) {
    Paired paired;
    paired.container = input;
    paired.name = portable_path(input.within);
    if (const auto at = by_name.find(paired.name); at != by_name.end()) {
      // With both a.bin.po and a.bin.csv there is no telling which one counts: `catalogue` stays
      // unset and `rivals` lists them. The name is still marked as found, so they are not reported
      // as lone as well.
      if (at->second.size() == 1) paired.catalogue = at->second.front();
      else paired.rivals = at->second;
    }
    found[paired.name] = true;
    pairing.files.push_back(std::move(paired));
  }
  for (const auto& [path, name] : catalogues) {
    if (found.count(name) != 0) continue;
    // The two lists grow together: the name at an index belongs to the path at the same index.
    pairing.lone_catalogues.push_back(path);
    pairing.lone_names.push_back(name);
  }
  return pairing;
}

// One entry for each place found on either side; where a file exists on one side only, the other
// member keeps its default.
std::vector<Matched> match_by_path(const std::vector<Input>& old_files, const std::vector<Input>& new_files) {
  std::map<std::string, Matched> by_name;
  for (const Input& f : old_files) {
    Matched& m = by_name[portable_path(f.within)];
    m.old_file = f;
  }
  for (const Input& f : new_files) {
    Matched& m = by_name[portable_path(f.within)];
    m.new_file = f;
  }
  // In the order that collect_inputs gives, part by part: "a/b" before
  // "a-b", as a folder's files come before its neighbours'.
  std::vector<Matched> out;
  out.reserve(by_name.size());
  for (auto& [name, m] : by_name) {
    // Copied, because the map's key is const and cannot be moved out.
    m.name = name;
    out.push_back(std::move(m));
  }
  // As plain text "a-b" would sort before "a/b", since '-' is 0x2D and '/' 0x2F. Split into parts,
  // "a" is compared with "a-b" and comes first.
  const auto parts = [](std::string_view name) {
    std::vector<std::string_view> split;
    for (std::size_t start = 0;;) {
      const std::size_t slash = name.find('/', start);
      // For the last part `slash` is npos; the count is then far too large, and substr cuts it to
      // what is left.
      split.push_back(name.substr(start, slash - start));
      if (slash == std::string_view::npos) return split;
      start = slash + 1;
    }
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](const Matched& a, const Matched& b) { return parts(a.name) < parts(b.name); });
  return out;
}

}  // namespace strkit
