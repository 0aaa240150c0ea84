#include "pseudo.h"

#include <map>
#include <set>
#include <system_error>

#include "opened.h"
#include "strdump/pseudo.h"
#include "strdump/text.h"

namespace strkit {

namespace fs = std::filesystem;

namespace {

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Builds the container of `input` into `target`; counts[0] is the number
// of records that kept their bytes.
FileResult pseudo_file(const Input& input, const fs::path& target, const strdump::PseudoOptions& options) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  result.counts.assign(1, 0);
  const strdump::PseudoBuild build = strdump::pseudo_build(opened.container.bytes(), options);
  if (!build.ok) {
    result.outcome = Outcome::unreadable;
    result.err = message(input, build.error);
    return result;
  }
  for (const strdump::Refusal& r : build.skipped) result.err += message(input, r.message + "; it keeps its bytes");
  result.counts[0] = build.skipped.size();
  note_damage(input, build.damage, result);
  const std::string_view bytes(reinterpret_cast<const char*>(build.bytes.data()), build.bytes.size());
  const std::string failure = write_whole_file(target, bytes, input.path);
  note_not_written(target, failure, result);
  if (!failure.empty()) return result;
  std::size_t moved = 0;
  for (const strdump::Change& c : build.changes) moved += c.moved ? 1 : 0;
  result.out = display(target) + ": " + plural(build.changes.size(), "record", "records") + " written (" +
               std::to_string(build.changes.size() - moved) + " in place, " + std::to_string(moved) + " moved)";
  if (!build.skipped.empty()) result.out += ", " + plural(build.skipped.size(), "record kept its", "records kept their") + " bytes";
  if (build.grown_by != 0) result.out += "; the file grew by " + plural(build.grown_by, "byte", "bytes");
  result.out += "\n";
  return result;
}

}  // namespace

int pseudo_command(const PseudoArgs& args) {
  std::optional<strdump::PseudoOptions> options = strdump::parse_pseudo_mode(args.mode);
  if (!options) {
    return usage_error("--mode: '" + args.mode + "' is none of id, fill and grow=P% (P from 1 to " +
                       std::to_string(strdump::max_grow_percent) + ")");
  }
  options->keep_codes = args.keep_codes;
  if (args.common.paths.size() != 1) return usage_error("pseudo: give one container, or one folder of them");
  const fs::path path = to_path(args.common.paths.front());
  const fs::path output = to_path(args.output);
  std::error_code error;
  const bool folder = fs::is_directory(path, error);
  // A folder's search leaves out this run's own folder inside it.
  const std::vector<Input> inputs = inputs_of(args.common, {output});
  if (inputs.empty()) return no_containers();

  // From a folder, each container at its place under OUT; a container
  // given itself goes to OUT, or into OUT when that is a folder.
  std::vector<fs::path> targets;
  for (const Input& input : inputs) {
    targets.push_back(folder || fs::is_directory(output, error) ? output / input.within : output);
  }
  // No output is ever an input of the run (another container found in the
  // folder, a link to one): refused before anything is written.
  const std::vector<std::size_t> hit = inputs_among(targets, inputs);
  std::size_t refused = 0;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    if (hit[k] == std::string::npos) continue;
    if (refused++ < 10) {
      write_err("strkit: " + display(targets[k]) + ": it is the input " + display(inputs[hit[k]].path) +
                "; never written over\n");
    }
  }
  if (refused != 0) {
    write_err("strkit: pseudo: nothing written: " + plural(refused, "output is", "outputs are") +
              " an input of the run; choose another -o\n");
    return exit_failure;
  }
  // Each folder of the outputs once, here; a folder that cannot be made is
  // reported with each container meant for it.
  const std::map<fs::path, std::string> folder_failures =
      folder ? make_parent_folders(targets) : std::map<fs::path, std::string>();
  std::uint64_t kept = 0;
  bool out_failed = false;
  const Tally tally = run_files(
      inputs, args.common.threads,
      [&](const Input& input) {
        const std::size_t k = static_cast<std::size_t>(&input - inputs.data());
        if (const auto failed = folder_failures.find(targets[k].parent_path()); failed != folder_failures.end()) {
          FileResult result;
          note_not_written(targets[k], failed->second, result);
          return result;
        }
        return pseudo_file(input, targets[k], *options);
      },
      [&](FileResult& r) {
        write_err(r.err);
        if (!r.counts.empty()) kept += r.counts[0];
        if (!write_out(r.out)) out_failed = true;
      });
  const int status = finish(inputs, tally, "built");
  if (out_failed) write_err("strkit: standard output: the report could not be written\n");
  return status == exit_ok && kept == 0 && !out_failed ? exit_ok : exit_failure;
}

}  // namespace strkit
