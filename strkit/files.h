// The files a run works on, and how its outputs reach the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "strdump/buffer.h"

namespace strkit {

struct Input {
  std::filesystem::path path;   // as given, or found under a folder that was given
  std::filesystem::path within; // its place under that folder; its file name when given itself
};

// The containers named by `arguments`: a file as it is (whatever its name), a
// folder as every regular file under it whose name matches `name_glob` (all
// when empty), sorted by path. A path that does not exist is kept, so that
// its error is reported in its turn. A folder's search leaves out what strkit
// writes, so that a second run finds what the first found: a file named as
// another file found plus one of written_suffixes(), beside it (its listing,
// its translation files) or, for a translation file, at its place below a
// folder inside the search (an export's folder); and `outputs`, this run's
// output files and folders, where they lie inside the folder.
std::vector<Input> collect_inputs(const std::vector<std::filesystem::path>& arguments,
                                  std::string_view name_glob,
                                  const std::vector<std::filesystem::path>& outputs = {});

// ".txt", ".po", ".pot", ".jsonl", ".csv", ".xlsx": what a written file's name adds
// to its container's.
const std::vector<std::string_view>& written_suffixes();

// For each of `outputs`, the place in `inputs` of an input that is the same
// file (the same path, or a link to it, symbolic or hard); npos for an
// output that is none of them, or does not exist.
std::vector<std::size_t> inputs_among(const std::vector<std::filesystem::path>& outputs,
                                      const std::vector<Input>& inputs);

// Shell-style match of a whole file name: * any run, ? one character,
// [abc] / [a-z] / [!abc] one of a set.
bool glob_match(std::string_view glob, std::string_view name);

// Writes `bytes` to `target` through a temporary file beside it, renamed over
// `target` once complete, so that no half file is ever seen there. Refuses a
// `target` that is `input` itself (a link to it, or the same path). Empty on
// success, else the reason for "strkit: TARGET: REASON".
std::string write_whole_file(const std::filesystem::path& target, std::string_view bytes,
                             const std::filesystem::path& input = {});

// The pieces of write_whole_file, for outputs written in blocks: a fresh
// temporary name beside `target`; the refusal of a `target` that is `input`
// (empty when it is not); the rename of the complete file (empty on success,
// else the reason).
std::filesystem::path temporary_name(const std::filesystem::path& target);
std::string refuse_input(const std::filesystem::path& target, const std::filesystem::path& input);
std::string rename_into_place(const std::filesystem::path& temp, const std::filesystem::path& target);

// An output written piece by piece, unnamed (Linux) or under a temporary
// name beside its target, and given the target's name by commit(); dropped
// if never committed.
class OutputFile {
 public:
  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
  // Empty on success, else the reason.
  std::string open(const std::filesystem::path& target, const std::filesystem::path& input = {});
  // False once a write has failed; commit() then says why.
  bool write(std::string_view bytes);
  // Hands a full block over to a thread of the file's own, which stores it
  // while the caller fills the next: `block` comes back empty, its capacity
  // kept. The first call starts the thread, so a file written in one block
  // never has one. False once a write has failed.
  bool write_behind(strdump::Buffer& block);
  std::string commit();

 private:
  struct Behind;
  void store(std::string_view bytes, int& failure) const;
  void stop_behind();
  std::string commit_unnamed();

  std::filesystem::path target_, temp_;  // temp_ empty: the file has no name yet
  int fd_ = -1;
  int failure_ = 0;
  std::unique_ptr<Behind> behind_;
};

// Makes the folder of each of `targets` once; a folder that cannot be made
// comes back with its reason ("cannot create its folder: ..."), to be
// reported with each file meant for it (creating the file would only say
// that there is no such folder).
std::map<std::filesystem::path, std::string> make_parent_folders(const std::vector<std::filesystem::path>& targets);

// The system's text for an error number, as messages give it (strerror's).
std::string error_text(int error);

// A path as messages and entries show it: UTF-8.
std::string display(const std::filesystem::path& path);
// The same with '/' between folders on every system, for reports that
// tools read and compare across machines (lint's).
std::string display_portable(const std::filesystem::path& path);

}  // namespace strkit
