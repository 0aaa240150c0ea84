// apply, diff and update: translations back into a container, and across
// versions of it. Each returns the command's exit status and prints its own
// report and messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace strkit {

struct ApplyRequest {
  std::filesystem::path container, translations, output;
  bool grow = false;
  std::uint8_t pad = 0;
  bool fuzzy = false;
  bool dry_run = false;
  bool allow_code_changes = false;  // let translations through that change control codes or directives
  // A game folder and a folder of catalogues: write only the containers
  // that change, not the whole game.
  bool changed_only = false;
  unsigned threads = 0;  // folders: 0, one per core
};
// 0 written (or would be, with dry_run), 1 refused: nothing written. Given
// folders, each container with its catalogue; 1 when any was refused.
int apply_command(const ApplyRequest& request);

// 0 equal, 1 different, 2 error. Given folders, container by container.
int diff_command(const std::filesystem::path& old_container, const std::filesystem::path& new_container, bool jsonl,
                 unsigned threads = 0);

// 0 written, 1 refused. `moved_fuzzy`: a text found under another key is
// marked fuzzy, as msgmerge marks it. The new file is in the old one's
// format. Given folders, each catalogue with its container's new version.
int update_command(const std::filesystem::path& old_translations, const std::filesystem::path& new_container,
                   const std::filesystem::path& output, bool moved_fuzzy = false, unsigned threads = 0);

}  // namespace strkit
