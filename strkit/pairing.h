// A game's containers and their catalogues, paired by the path that export
// gives each catalogue: CATALOGUE_DIR/<container's path below GAME_DIR>.po
// (or .pot, .jsonl, .csv, .xlsx). apply, update and lint over whole folders stand
// on it; so does diff, which pairs two versions of a game the same way.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"

namespace strkit {

// A path below a folder as catalogues and reports give it: its parts joined
// by '/', whatever the system, so that a catalogue made on one system
// serves on another.
std::string portable_path(const std::filesystem::path& relative);

// A path that a catalogue gives, with '/' or '\' between its parts, as a
// path of this system; "" and any part that climbs out ("..") or roots it
// give nullopt, since such a path cannot name a place below a folder.
std::optional<std::filesystem::path> from_portable(std::string_view text);

// The suffixes that name a catalogue, as export writes them; compared
// without regard to case.
const std::vector<std::string_view>& catalogue_suffixes();

// The container's path that a catalogue's path below its folder names
// ("wj/battle.bin.po" -> "wj/battle.bin"); nullopt when it ends in no
// catalogue suffix.
std::optional<std::filesystem::path> container_of_catalogue(const std::filesystem::path& relative);

struct Paired {
  Input container;                   // path, and within: its place below GAME_DIR
  std::string name;                  // portable_path(within)
  std::filesystem::path catalogue;   // empty when it has none
  // When several catalogues name this container ("a.bin.po", "a.bin.csv"):
  // all of them, in path order, and `catalogue` is empty.
  std::vector<std::filesystem::path> rivals;
};

struct Pairing {
  std::vector<Paired> files;  // every container found, in path order
  // Catalogues that name no container found, in path order, and the
  // container's name each one gives.
  std::vector<std::filesystem::path> lone_catalogues;
  std::vector<std::string> lone_names;
  std::string error;  // not empty when a folder cannot be read: "strkit: DIR: REASON" without the prefix
};

// The containers under `game_dir` (as collect_inputs finds them: `name_glob`
// and `outputs` as there; `catalogue_dir` is left out of the search when it
// lies inside) and the catalogues under `catalogue_dir`. Files there that
// end in no catalogue suffix are no catalogues, and are passed over.
Pairing pair_catalogues(const std::filesystem::path& game_dir, const std::filesystem::path& catalogue_dir,
                        std::string_view name_glob = {}, const std::vector<std::filesystem::path>& outputs = {});

// Two versions of one game's containers, by their place below each folder.
struct Matched {
  std::string name;                       // portable_path of the place
  std::optional<Input> old_file, new_file;  // one of them is always there
};
std::vector<Matched> match_by_path(const std::vector<Input>& old_files, const std::vector<Input>& new_files);

// Whether `inner` is `outer` or lies below it (links resolved as far as
// the paths exist).
bool same_or_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace strkit
