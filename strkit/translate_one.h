// apply, diff and update for one container, as the single-file forms and
// the folder forms (folder_commands.cpp) both run them: each returns what it
// would print instead of printing it, so that a folder's files can run on
// any thread and print in path order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "translate_commands.h"
#include "translations.h"

namespace strkit {

// "strkit: PATH: REASON" and a line feed.
std::string error_text_line(const std::filesystem::path& path, std::string_view reason);

// A translation file read whole; else nullopt and `err` says why.
std::optional<TranslationFile> read_translation_file(const std::filesystem::path& path, std::string& err);

struct OneApplied {
  bool ok = false;                  // every entry applied: `bytes` is the new container
  bool changed = false;             // the new container differs from the old
  std::vector<std::uint8_t> bytes;
  std::string report;               // lines for standard output, each after `prefix`
  std::string err;                  // whole lines for standard error
};
// The catalogue `file`, read from `translations`, applied to `container`;
// request.output names the file in the "not written" line.
OneApplied apply_one(const ApplyRequest& request, std::span<const std::uint8_t> container,
                     const std::filesystem::path& translations, const TranslationFile& file,
                     std::string_view prefix = {});

struct OneDiff {
  std::string out;  // the report, each line after `prefix` (text) or with "file": `name` (jsonl)
  std::string err;
  bool differ = false;
};
OneDiff diff_one(std::span<const std::uint8_t> old_bytes, std::span<const std::uint8_t> new_bytes,
                 const std::filesystem::path& old_path, const std::filesystem::path& new_path, bool jsonl,
                 const std::optional<std::string>& name = std::nullopt);

struct OneUpdated {
  bool ok = false;   // written
  std::string report;
  std::string err;
  bool damaged = false;  // the new container could be read only in part; what could was carried
};
// The catalogue at `old_translations` (nullopt: none, every entry untranslated)
// carried to `container`, written to `output` in `format`; `file` is the
// container's name as the entries give it.
OneUpdated update_one(const std::optional<std::filesystem::path>& old_translations,
                      const std::filesystem::path& container, const std::filesystem::path& output,
                      TranslationFormat format, const std::string& file, bool moved_fuzzy,
                      std::string_view prefix = {});

// The folder forms.
int apply_folder(const ApplyRequest& request);
int diff_folders(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir, bool jsonl,
                 unsigned threads);
int update_folder(const std::filesystem::path& old_dir, const std::filesystem::path& game_dir,
                  const std::filesystem::path& output, bool moved_fuzzy, unsigned threads);

}  // namespace strkit
