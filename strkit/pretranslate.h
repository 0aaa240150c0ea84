// pretranslate: a first draft of a catalogue's untranslated entries, from
// a program of the user's and from earlier catalogues, each entry checked
// as apply would need it and marked fuzzy for a person to review.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace strkit {

struct PretranslateRequest {
  std::filesystem::path catalogue, output;     // PO or JSON Lines, both of one format; output may be the catalogue
  std::string command;                         // "PROG ARGS", split by split_words; empty: no program
  std::vector<std::filesystem::path> memories; // earlier catalogues, for exact source matches
  bool trust_memory = false;                   // their matches as translated, not fuzzy
  bool grow = false;                           // accept a translation over its budget, noted
  std::size_t batch = 1000;                    // entries per run of the program
  std::size_t max_failures = 3;                // failed runs before the run stops
  std::optional<double> timeout = 300;         // seconds for one run of the program
};

// 0 every untranslated entry filled; 1 some refused or left (the output is
// written all the same, so that a run resumes); 2 usage or I/O error,
// nothing written.
int pretranslate_command(const PretranslateRequest& request);

}  // namespace strkit
