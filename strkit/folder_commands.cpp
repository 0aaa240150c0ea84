// apply, diff and update over whole games: each container with its
// catalogue (pairing.h), the work on every core, the reports in path order,
// and one summary line at the end.
#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <nlohmann/json.hpp>

#include "catalogue_formats.h"
#include "load.h"
#include "opened.h"
#include "pairing.h"
#include "run.h"
#include "translate_one.h"

namespace strkit {
namespace {

namespace fs = std::filesystem;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string count_of(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The output folders of a run, each made once, whichever thread needs it
// first: a game has a thousand files in a few folders.
class Folders {
 public:
  // Empty when `target`'s folder is there, else why it cannot be.
  std::string make_for(const fs::path& target) {
    if (!target.has_parent_path()) return {};
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto [at, fresh] = made_.emplace(target.parent_path(), std::string());
    if (fresh) {
      std::error_code error;
      fs::create_directories(target.parent_path(), error);
      if (error) at->second = "cannot create its folder: " + error.message();
    }
    return at->second;
  }

 private:
  std::mutex mutex_;
  std::map<fs::path, std::string> made_;
};

// Writes `bytes` at `target`, its folder made first; the reason when it
// could not be.
std::string write_into_folder(Folders& folders, const fs::path& target, std::string_view bytes,
                              const fs::path& input) {
  if (std::string failure = folders.make_for(target); !failure.empty()) return failure;
  return write_whole_file(target, bytes, input);
}

// Copies `input` to `target` through a temporary name beside it, so that no
// half file is ever seen there; the reason when it could not.
std::string copy_into_folder(Folders& folders, const fs::path& input, const fs::path& target) {
  if (std::string failure = folders.make_for(target); !failure.empty()) return failure;
  if (std::string refusal = refuse_input(target, input); !refusal.empty()) return refusal;
  const fs::path temp = temporary_name(target);
  std::error_code error;
  fs::copy_file(input, temp, fs::copy_options::none, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return "cannot copy " + display(input) + ": " + error.message();
  }
  std::string failure = rename_into_place(temp, target);
  if (!failure.empty()) {
    std::error_code ignored;
    fs::remove(temp, ignored);
  }
  return failure;
}

// The lines for catalogues that name no container, in path order.
std::string lone_lines(const Pairing& pairing, const fs::path& game_dir, std::string_view consequence) {
  std::string lines;
  for (std::size_t k = 0; k < pairing.lone_catalogues.size(); ++k) {
    lines += "strkit: " + display(pairing.lone_catalogues[k]) + ": no container " +
             display(game_dir / *from_portable(pairing.lone_names[k])) + " for it; " + std::string(consequence) + "\n";
  }
  return lines;
}

std::string rivals_line(const Paired& f) {
  std::string names;
  for (const fs::path& p : f.rivals) names += (names.empty() ? "" : ", ") + display(p);
  return "strkit: " + display(f.container.path) + ": " + std::to_string(f.rivals.size()) +
         " catalogues name it (" + names + "); keep one\n";
}

std::vector<Input> containers_of(const Pairing& pairing) {
  std::vector<Input> inputs;
  inputs.reserve(pairing.files.size());
  for (const Paired& f : pairing.files) inputs.push_back(f.container);
  return inputs;
}

// Each file's catalogue is thousands of small blocks, freed at its end; by
// default glibc hands such memory back to the system at once, and every
// thread pays for the page faults and the system's shootdown of its
// mappings on every core. A game's run keeps it instead, up to a bound.
void keep_freed_memory() {
#if defined(__GLIBC__)
  constexpr int keep = 64 << 20;
  mallopt(M_TRIM_THRESHOLD, keep);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

// How each container of a run came out, by FileResult::counts[0].
enum Kind : std::uint64_t { changed, unchanged, refused, added, removed, fresh };

// The game's containers paired with their catalogues, and those without a
// partner said on standard error with `unpaired`; 0, or the exit status
// of a run that cannot start.
int pair_game(const fs::path& game_dir, const fs::path& catalogue_dir, const fs::path& output,
              std::string_view unpaired, Pairing& pairing, std::vector<Input>& inputs) {
  pairing = pair_catalogues(game_dir, catalogue_dir, {}, {output});
  if (!pairing.error.empty()) {
    write_err("strkit: " + pairing.error + "\n");
    return 2;
  }
  inputs = containers_of(pairing);
  if (inputs.empty()) {
    write_err("strkit: no containers found\n");
    return 1;
  }
  write_err(lone_lines(pairing, game_dir, unpaired));
  return 0;
}

}  // namespace

int apply_folder(const ApplyRequest& request) {
  const fs::path& game_dir = request.container;
  const fs::path& catalogue_dir = request.translations;
  const fs::path& out_dir = request.output;
  std::error_code error;
  if (!fs::is_directory(catalogue_dir, error)) {
    write_err("strkit: " + display(catalogue_dir) + ": not a folder: with a game folder, apply takes the folder of "
              "its catalogues, as export wrote them\n");
    return 2;
  }
  // A translated game inside the original would be searched as part of it
  // next time, and the same folder would be written over as it is read.
  if (same_or_inside(out_dir, game_dir)) {
    write_err("strkit: " + display(out_dir) + ": is the game folder " + display(game_dir) +
              " or inside it; choose an -o folder outside it\n");
    return 1;
  }
  // Read once for the whole game; its font measures one thread at a time.
  std::optional<Fitting> fitting = open_fitting(request.fit);
  if (!fitting) return 1;
  keep_freed_memory();
  Pairing pairing;
  std::vector<Input> inputs;
  if (const int status = pair_game(game_dir, catalogue_dir, out_dir, "not applied", pairing, inputs)) return status;

  Folders folders;
  const auto work = [&](const Input& input) {
    const Paired& f = pairing.files[static_cast<std::size_t>(&input - inputs.data())];
    FileResult r;
    r.counts = {refused, 0};
    if (!f.rivals.empty()) {
      r.err = rivals_line(f);
      return r;
    }
    const fs::path target = out_dir / f.container.within;
    if (f.catalogue.empty()) {
      // Any file of the game, container or not: copied as it is, by the
      // system, never held in memory (a game's films are large).
      r.counts = {unchanged, 1};
      r.out = f.name + ": no catalogue; " +
              (request.dry_run        ? "would be copied unchanged"
               : request.changed_only ? "not written"
                                      : "copied unchanged") +
              "\n";
      if (!request.dry_run && !request.changed_only) {
        note_not_written(target, copy_into_folder(folders, f.container.path, target), r);
      }
      return r;
    }
    Opened opened = open_input(f.container);
    if (!opened.ok) return std::move(opened.result);
    std::optional<TranslationFile> file = read_translation_file(f.catalogue, r.err);
    if (!file) return r;
    ApplyRequest own = request;
    own.container = f.container.path;
    own.translations = f.catalogue;
    own.output = target;
    const OneApplied one = apply_one(own, opened.container.bytes(), std::move(*file), &*fitting, f.name + ": ");
    r.err += one.err;
    if (!one.ok) return r;
    r.out = one.report;
    r.counts = {one.changed ? changed : unchanged, 0};
    if (!request.dry_run && (one.changed || !request.changed_only)) {
      note_not_written(target, write_into_folder(folders, target, as_text(one.bytes), f.container.path), r);
    }
    return r;
  };
  std::array<std::size_t, 3> kinds{};
  std::size_t without_catalogue = 0;
  const Tally tally = run_files(inputs, request.threads, work, [&](FileResult& r) {
    write_out(r.out);
    write_err(r.err);
    if (r.not_written) return;
    if (r.outcome == Outcome::unreadable || r.counts.empty()) ++kinds[refused];
    else ++kinds[r.counts[0]];
    if (r.counts.size() > 1 && r.counts[1] != 0) ++without_catalogue;
  });
  std::string line = count_of(inputs.size(), "container", "containers") + ": " + std::to_string(kinds[changed]) +
                     " changed, " + std::to_string(kinds[unchanged]) + " unchanged, " +
                     std::to_string(kinds[refused]) + " refused";
  if (tally.not_written != 0) line += ", " + std::to_string(tally.not_written) + " not written";
  if (without_catalogue != 0) line += "; " + std::to_string(without_catalogue) + " without a catalogue";
  if (!pairing.lone_catalogues.empty()) {
    line += "; " + count_of(pairing.lone_catalogues.size(), "catalogue", "catalogues") + " without a container";
  }
  if (request.dry_run) line += "; dry run, nothing written";
  write_err(line + "\n");
  return kinds[refused] + tally.not_written + pairing.lone_catalogues.size() == 0 ? 0 : 1;
}

int diff_folders(const fs::path& old_dir, const fs::path& new_dir, bool jsonl, unsigned threads) {
  const std::vector<Matched> matched = match_by_path(collect_inputs({old_dir}, {}), collect_inputs({new_dir}, {}));
  if (matched.empty()) {
    write_err("strkit: no containers found\n");
    return 2;
  }
  // run_files hands out inputs; each stands for its place in `matched`.
  std::vector<Input> places;
  places.reserve(matched.size());
  for (const Matched& m : matched) places.push_back(m.new_file ? *m.new_file : *m.old_file);
  const auto file_line = [&](const std::string& name, std::string_view change) {
    if (!jsonl) return name + ": " + std::string(change) + "\n";
    nlohmann::ordered_json line;
    line["file"] = name;
    line["change"] = std::string(change);
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  };
  const auto work = [&](const Input& input) {
    const Matched& m = matched[static_cast<std::size_t>(&input - places.data())];
    FileResult r;
    if (!m.old_file || !m.new_file) {
      r.counts = {m.new_file ? added : removed};
      r.out = file_line(m.name, m.new_file ? "file added" : "file removed");
      return r;
    }
    Opened old_opened = open_input(*m.old_file);
    if (!old_opened.ok) return std::move(old_opened.result);
    Opened new_opened = open_input(*m.new_file);
    if (!new_opened.ok) return std::move(new_opened.result);
    OneDiff one = diff_one(old_opened.container.bytes(), new_opened.container.bytes(), m.old_file->path,
                           m.new_file->path, jsonl, m.name);
    r.out = std::move(one.out);
    r.err = std::move(one.err);
    r.counts = {one.differ ? changed : unchanged};
    return r;
  };
  std::array<std::size_t, 5> kinds{};
  std::size_t unreadable = 0;
  bool out_failed = false;
  run_files(places, threads, work, [&](FileResult& r) {
    if (!write_out(r.out)) out_failed = true;
    write_err(r.err);
    if (r.outcome == Outcome::unreadable) ++unreadable;
    else ++kinds[r.counts[0]];
  });
  std::string line = count_of(matched.size(), "container", "containers") + ": " + std::to_string(kinds[changed]) +
                     " changed, " + std::to_string(kinds[unchanged]) + " unchanged, " +
                     std::to_string(kinds[added]) + " added, " + std::to_string(kinds[removed]) + " removed";
  if (unreadable != 0) line += ", " + std::to_string(unreadable) + " unreadable";
  write_err(line + "\n");
  if (out_failed) {
    write_err("strkit: standard output: cannot write\n");
    return 2;
  }
  if (unreadable != 0) return 2;
  return kinds[changed] + kinds[added] + kinds[removed] == 0 ? 0 : 1;
}

int update_folder(const fs::path& old_dir, const fs::path& game_dir, const fs::path& output, bool moved_fuzzy,
                  unsigned threads) {
  // The old catalogues are the translator's work: never written over, nor
  // mixed with the new ones.
  if (same_or_inside(output, old_dir)) {
    write_err("strkit: " + display(output) + ": is the folder of the old catalogues " + display(old_dir) +
              " or inside it; choose an -o folder outside it\n");
    return 1;
  }
  keep_freed_memory();
  Pairing pairing;
  std::vector<Input> inputs;
  if (const int status = pair_game(game_dir, old_dir, output, "its translations are not carried", pairing, inputs)) {
    return status;
  }
  Folders folders;
  // A container new in this version gets a catalogue in the format that
  // most of the old ones have (PO when none has).
  std::map<TranslationFormat, std::size_t> formats;
  for (const Paired& f : pairing.files) {
    if (const auto format = format_of(display(f.catalogue.filename())); format && !f.catalogue.empty()) ++formats[*format];
  }
  TranslationFormat fresh_format = TranslationFormat::po;
  std::size_t most = 0;
  for (const auto& [format, n] : formats) {
    if (n > most) fresh_format = format, most = n;
  }
  const auto work = [&](const Input& input) {
    const Paired& f = pairing.files[static_cast<std::size_t>(&input - inputs.data())];
    FileResult r;
    r.counts = {refused};
    if (!f.rivals.empty()) {
      r.err = rivals_line(f);
      return r;
    }
    const bool has_old = !f.catalogue.empty();
    fs::path target;
    TranslationFormat format = fresh_format;
    if (has_old) {
      target = output / f.catalogue.lexically_relative(old_dir);
      format = format_of(display(f.catalogue.filename())).value_or(TranslationFormat::po);
    } else {
      target = output / f.container.within;
      target += std::string(catalogue_extension(format));
    }
    if (const std::string failure = folders.make_for(target); !failure.empty()) {
      note_not_written(target, failure, r);
      return r;
    }
    const OneUpdated one =
        update_one(has_old ? std::optional(f.catalogue) : std::nullopt, f.container.path, target, format, f.name,
                   moved_fuzzy, f.name + (has_old ? ": " : ": no old catalogue: "));
    r.out = one.report;
    r.err = one.err;
    if (one.ok) r.counts = {has_old ? changed : fresh};
    if (one.damaged) r.outcome = Outcome::damaged;
    return r;
  };
  std::array<std::size_t, 6> kinds{};
  std::size_t damaged = 0;
  run_files(inputs, threads, work, [&](FileResult& r) {
    write_out(r.out);
    write_err(r.err);
    if (r.outcome == Outcome::unreadable || r.counts.empty()) ++kinds[refused];
    else ++kinds[r.counts[0]];
    if (r.outcome == Outcome::damaged) ++damaged;
  });
  std::string line = count_of(inputs.size(), "container", "containers") + ": " + std::to_string(kinds[changed]) +
                     " updated, " + std::to_string(kinds[fresh]) + " new, " + std::to_string(kinds[refused]) +
                     " refused";
  if (damaged != 0) line += ", " + std::to_string(damaged) + " damaged";
  if (!pairing.lone_catalogues.empty()) {
    line += "; " + count_of(pairing.lone_catalogues.size(), "catalogue", "catalogues") + " without a container";
  }
  write_err(line + "\n");
  return kinds[refused] + damaged + pairing.lone_catalogues.size() == 0 ? 0 : 1;
}

}  // namespace strkit
