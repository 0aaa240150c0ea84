/*
 * Shared ends of a multi-container run: paths become inputs at its start, a tally becomes the exit
 * status at its end.
 */
#include "subcommand.h"

namespace strkit {

namespace fs = std::filesystem;

fs::path to_path(const std::string& utf8) {
#ifdef _WIN32
  // The u8string tells fs::path that the bytes are UTF-8; a plain string would be read in the
  // system's narrow encoding.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return fs::path(utf8);
#endif
}

int usage_error(std::string_view what) {
  write_err("strkit: " + std::string(what) + "\nRun 'strkit --help' for the subcommands and their options.\n");
  return exit_usage;
}

std::vector<Input> inputs_of(const Common& common, const std::vector<fs::path>& outputs) {
  std::vector<fs::path> paths;
  for (const std::string& path : common.paths) paths.push_back(to_path(path));
  return collect_inputs(paths, common.name, outputs);
}

int finish(const std::vector<Input>& inputs, const Tally& tally, std::string_view verb) {
  if (inputs.size() > 1) write_err(summary(tally, verb) + "\n");
  // A single bad container gives exit_failure, however many were done.
  return tally.damaged + tally.unreadable + tally.not_written == 0 ? exit_ok : exit_failure;
}

int no_containers() {
  write_err("strkit: no containers found\n");
  return exit_failure;
}

}  // namespace strkit
