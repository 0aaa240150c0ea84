#include "files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "threads.h"

// Linux makes a file without a name and names it once it is complete.
#if defined(__linux__) && defined(O_TMPFILE)
#define STRKIT_UNNAMED_FILES 1
#endif

namespace strkit {

namespace fs = std::filesystem;

bool glob_match(std::string_view glob, std::string_view name) {
  // Iterative with one backtrack point for the last '*', as fnmatch does.
  std::size_t g = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    bool advanced = false;
    if (g < glob.size()) {
      const char c = glob[g];
      if (c == '*') {
        star = g++;
        resume = n;
        continue;
      }
      if (c == '?') {
        ++g, ++n, advanced = true;
      } else if (c == '[') {
        std::size_t k = g + 1;
        const bool negate = k < glob.size() && (glob[k] == '!' || glob[k] == '^');
        if (negate) ++k;
        bool found = false;
        const std::size_t first = k;
        while (k < glob.size() && (glob[k] != ']' || k == first)) {
          if (k + 2 < glob.size() && glob[k + 1] == '-' && glob[k + 2] != ']') {
            if (glob[k] <= name[n] && name[n] <= glob[k + 2]) found = true;
            k += 3;
          } else {
            if (glob[k] == name[n]) found = true;
            ++k;
          }
        }
        if (k < glob.size() && found != negate) {
          g = k + 1, ++n, advanced = true;
        } else if (k >= glob.size() && name[n] == '[') {
          ++g, ++n, advanced = true;  // no closing bracket: a plain '['
        }
      } else if (c == name[n]) {
        ++g, ++n, advanced = true;
      }
    }
    if (!advanced) {
      if (star == std::string_view::npos) return false;
      g = star + 1;
      n = ++resume;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

std::string error_text(int error) { return std::generic_category().message(error); }

std::map<fs::path, std::string> make_parent_folders(const std::vector<fs::path>& targets) {
  std::set<fs::path> folders;
  std::map<fs::path, std::string> failures;
  for (const fs::path& target : targets) {
    if (target.has_parent_path() && folders.insert(target.parent_path()).second) {
      std::error_code error;
      fs::create_directories(target.parent_path(), error);
      if (error) failures[target.parent_path()] = "cannot create its folder: " + error.message();
    }
  }
  return failures;
}

std::string display(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string display_portable(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

const std::vector<std::string_view>& written_suffixes() {
  static const std::vector<std::string_view> suffixes = {".txt", ".po", ".pot", ".jsonl", ".csv", ".xlsx"};
  return suffixes;
}

namespace {

// Whether `file`, found in a folder's search (`found`, sorted by path, so
// by place below the folder too), is one that strkit wrote for another file
// found there: its listing beside it, or its translation file in an export's
// folder anywhere below, where it keeps the container's place below the
// folder searched.
bool written_for_another(const Input& file, const std::vector<Input>& found) {
  const auto is_found = [&](const fs::path& within) {
    const auto at = std::lower_bound(found.begin(), found.end(), within,
                                     [](const Input& a, const fs::path& p) { return a.within < p; });
    return at != found.end() && at->within == within;
  };
  const fs::path::string_type& name = file.within.native();
  for (const std::string_view suffix : written_suffixes()) {
    if (name.size() <= suffix.size()) continue;
    const std::size_t stem = name.size() - suffix.size();
    if (!std::equal(suffix.begin(), suffix.end(), name.begin() + static_cast<std::ptrdiff_t>(stem))) continue;
    const fs::path container = name.substr(0, stem);
    if (is_found(container)) return true;
    if (suffix == ".txt") continue;  // a listing lies beside its container, nowhere else
    const std::vector<fs::path> parts(container.begin(), container.end());
    for (std::size_t from = 1; from < parts.size(); ++from) {
      fs::path tail;
      for (std::size_t k = from; k < parts.size(); ++k) tail /= parts[k];
      if (is_found(tail)) return true;
    }
  }
  return false;
}

// `output` as a path below the searched folder `argument`, when it lies
// strictly inside it; empty otherwise.
fs::path output_inside(const fs::path& argument, const fs::path& output) {
  std::error_code error;
  const fs::path root = fs::weakly_canonical(argument, error);
  if (error) return {};
  const fs::path target = fs::weakly_canonical(output, error);
  if (error) return {};
  const fs::path below = target.lexically_relative(root);
  if (below.empty() || below == "." || *below.begin() == "..") return {};
  return (argument / below).lexically_normal();
}

}  // namespace

std::vector<Input> collect_inputs(const std::vector<fs::path>& arguments, std::string_view name_glob,
                                  const std::vector<fs::path>& outputs) {
  std::vector<Input> inputs;
  for (const fs::path& argument : arguments) {
    std::error_code error;
    if (!fs::is_directory(argument, error)) {
      inputs.push_back({argument, argument.filename()});
      continue;
    }
    std::vector<fs::path> left_out;
    for (const fs::path& output : outputs) {
      if (fs::path inside = output_inside(argument, output); !inside.empty()) left_out.push_back(std::move(inside));
    }
    std::vector<Input> found;
    fs::recursive_directory_iterator it(argument, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const fs::path& path = it->path();
      if (!left_out.empty() && std::find(left_out.begin(), left_out.end(), path.lexically_normal()) != left_out.end()) {
        if (it->is_directory(error)) it.disable_recursion_pending();
        error.clear();
        continue;
      }
      std::error_code type_error;
      if (!it->is_regular_file(type_error)) continue;
      if (!name_glob.empty() && !glob_match(name_glob, display(path.filename()))) continue;
      found.push_back({path, path.lexically_relative(argument)});
    }
    std::sort(found.begin(), found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
    for (const Input& input : found) {
      if (!written_for_another(input, found)) inputs.push_back(input);
    }
  }
  return inputs;
}

std::vector<std::size_t> inputs_among(const std::vector<fs::path>& outputs, const std::vector<Input>& inputs) {
  std::vector<std::size_t> found(outputs.size(), std::string::npos);
#ifdef _WIN32
  // Only files of the same size can be one file: a stat each, and a
  // comparison of identities only for those.
  std::vector<std::uintmax_t> sizes(outputs.size(), static_cast<std::uintmax_t>(-1));
  bool any = false;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    std::error_code error;
    sizes[k] = fs::file_size(outputs[k], error);
    if (error) sizes[k] = static_cast<std::uintmax_t>(-1);
    else any = true;
  }
  if (!any) return found;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(inputs[i].path, error);
    if (error) continue;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      if (found[k] == std::string::npos && sizes[k] == size && fs::equivalent(outputs[k], inputs[i].path, error)) {
        found[k] = i;
      }
    }
  }
#else
  // A file is its device and inode: one stat for each path.
  std::map<std::pair<dev_t, ino_t>, std::size_t> identities;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    struct stat status {};
    if (::stat(outputs[k].c_str(), &status) == 0) identities.emplace(std::pair{status.st_dev, status.st_ino}, k);
  }
  if (identities.empty()) return found;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    struct stat status {};
    if (::stat(inputs[i].path.c_str(), &status) != 0) continue;
    const auto at = identities.find(std::pair{status.st_dev, status.st_ino});
    if (at != identities.end() && found[at->second] == std::string::npos) found[at->second] = i;
  }
#endif
  return found;
}

namespace {

std::atomic<unsigned> temp_counter{0};

#ifdef _WIN32
int open_new(const fs::path& path) {
  return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long long write_some(int fd, const char* data, std::size_t size) {
  const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, std::size_t{1} << 30));
  return ::_write(fd, data, chunk);
}
int close_fd(int fd) { return ::_close(fd); }
unsigned process_id() { return static_cast<unsigned>(::_getpid()); }
#else
int open_new(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
long long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int close_fd(int fd) { return ::close(fd); }
unsigned process_id() { return static_cast<unsigned>(::getpid()); }
#endif

#ifdef STRKIT_UNNAMED_FILES
// An unnamed file is named through its entry in /proc, which a system
// without /proc (a bare container) lacks: asked once.
bool names_through_proc() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}
#endif

}  // namespace

fs::path temporary_name(const fs::path& target) {
  // A name no other run picks: this process's id and a counter.
  fs::path temp = target;
  static const unsigned id = process_id();  // asked once: a system call per file otherwise
  temp += ".tmp" + std::to_string(id) + "-" + std::to_string(temp_counter++);
  return temp;
}

std::string refuse_input(const fs::path& target, const fs::path& input) {
  if (input.empty()) return {};
  std::error_code error;
  // A target that does not exist is no input: one look, not two, for the
  // fresh outputs of most runs.
  if (target == input || (fs::exists(target, error) && fs::equivalent(target, input, error))) {
    return "refusing to write over the input itself";
  }
  return {};
}

std::string rename_into_place(const fs::path& temp, const fs::path& target) {
  std::error_code error;
  fs::rename(temp, target, error);
  if (error) return "cannot rename into place: " + error.message();
  return {};
}

// The thread that stores blocks for write_behind, and the one block it is
// handed at a time.
struct OutputFile::Behind {
  Sync sync;
  strdump::Buffer pending;  // handed over, not yet taken
  bool has_pending = false;
  bool stop = false;
  int failure = 0;
  std::function<void()> run;
  Threads thread;
  bool started = false;  // else the caller stores each block itself
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  stop_behind();
  if (fd_ < 0) return;
  close_fd(fd_);
  std::error_code ignored;
  fs::remove(temp_, ignored);
}

std::string OutputFile::open(const fs::path& target, const fs::path& input) {
  if (std::string refusal = refuse_input(target, input); !refusal.empty()) return refusal;
  target_ = target;
#ifdef STRKIT_UNNAMED_FILES
  // A file without a name until it is complete: nothing to rename, nothing
  // left behind by a run that is killed, and one change to the folder, not
  // two. Where the file system has no such files, a named temporary does.
  if (names_through_proc()) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return {};
  }
#endif
  temp_ = temporary_name(target);
  fd_ = open_new(temp_);
  if (fd_ < 0) return std::string("cannot create: ") + error_text(errno);
  return {};
}

void OutputFile::store(std::string_view bytes, int& failure) const {
  while (failure == 0 && !bytes.empty()) {
    const long long wrote = write_some(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failure = wrote < 0 ? errno : ENOSPC;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

bool OutputFile::write(std::string_view bytes) {
  stop_behind();
  store(bytes, failure_);
  return failure_ == 0;
}

bool OutputFile::write_behind(strdump::Buffer& block) {
  if (!behind_) {
    behind_ = std::make_unique<Behind>();
    Behind& b = *behind_;
    b.run = [this, &b] {
      strdump::Buffer writing;
      b.sync.acquire();
      for (;;) {
        while (!b.has_pending && !b.stop) b.sync.wait();
        if (!b.has_pending) break;
        writing.swap(b.pending);
        b.has_pending = false;
        int failure = b.failure;
        b.sync.notify();
        b.sync.release();
        store(writing.view(), failure);
        b.sync.acquire();
        b.failure = failure;
      }
      b.sync.release();
    };
    b.started = b.thread.start(b.run);
  }
  Behind& b = *behind_;
  if (!b.started) {
    store(block.view(), failure_);
    block.clear();
    return failure_ == 0;
  }
  b.sync.acquire();
  while (b.has_pending) b.sync.wait();
  block.swap(b.pending);
  block.clear();
  b.has_pending = true;
  const bool ok = b.failure == 0;
  b.sync.notify();
  b.sync.release();
  return ok;
}

// Waits until every block handed over is stored, and ends the thread.
void OutputFile::stop_behind() {
  if (!behind_) return;
  Behind& b = *behind_;
  b.sync.acquire();
  b.stop = true;
  b.sync.notify();
  b.sync.release();
  b.thread.join();
  if (failure_ == 0) failure_ = b.failure;
  behind_.reset();
}

std::string OutputFile::commit() {
  stop_behind();
#ifdef STRKIT_UNNAMED_FILES
  if (temp_.empty() && fd_ >= 0) return commit_unnamed();
#endif
  const int fd = fd_;
  fd_ = -1;
  if (close_fd(fd) != 0 && failure_ == 0) failure_ = errno;
  std::error_code ignored;
  if (failure_ != 0) {
    fs::remove(temp_, ignored);
    return std::string("cannot write: ") + error_text(failure_);
  }
  std::string renamed = rename_into_place(temp_, target_);
  if (!renamed.empty()) fs::remove(temp_, ignored);
  return renamed;
}

#ifdef STRKIT_UNNAMED_FILES
// Gives the complete unnamed file its name: the target's, when there is no
// such file yet; else a temporary one, renamed over the target, so that a
// reader of the target sees the old file or the new, never a mix.
std::string OutputFile::commit_unnamed() {
  const int fd = fd_;
  fd_ = -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const auto link_as = [&](const fs::path& name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  };
  std::string failure;
  fs::path linked;
  if (failure_ != 0) {
    failure = std::string("cannot write: ") + error_text(failure_);
  } else if (int error = link_as(target_); error == 0) {
    linked = target_;
  } else if (error != EEXIST) {
    failure = std::string("cannot create: ") + error_text(error);
  } else {
    const fs::path temp = temporary_name(target_);
    error = link_as(temp);
    if (error != 0) {
      failure = std::string("cannot create: ") + error_text(error);
    } else if (failure = rename_into_place(temp, target_); failure.empty()) {
      linked = target_;
    } else {
      std::error_code ignored;
      fs::remove(temp, ignored);
    }
  }
  // A write that fails only now (some file systems report it at close) must
  // not leave the file in place.
  if (close_fd(fd) != 0 && failure.empty()) {
    failure = std::string("cannot write: ") + error_text(errno);
    std::error_code ignored;
    fs::remove(linked, ignored);
  }
  return failure;
}
#endif

std::string write_whole_file(const fs::path& target, std::string_view bytes, const fs::path& input) {
  OutputFile out;
  if (std::string failure = out.open(target, input); !failure.empty()) return failure;
  out.write(bytes);
  return out.commit();
}

}  // namespace strkit
