// Loading a container on Windows. A `const char*` path is opened as the
// 8-bit string it arrived as, through the C runtime's ANSI calls, like any
// program given an ANSI command line; a std::filesystem::path by its UTF-16
// name. Both then read the file the same way.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/error_text.h"
#include "container/load_file.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// Closes the descriptor on every path out of load_file.
struct FdCloser {
  int fd;
  ~FdCloser() { ::_close(fd); }
};

// _read takes an unsigned int count and returns an int.
constexpr std::size_t max_read = std::size_t{1} << 30;

}  // namespace

namespace {

// Reads the open file `fd` whole and closes it.
LoadedContainer read_open_file(int fd) {
  FdCloser closer{fd};

  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return refused_load(std::string("cannot find its size: ") + error_text(errno));
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return cannot_open(EISDIR);
  // Devices such as NUL or CON and pipes have no size to take.
  if ((st.st_mode & _S_IFMT) != _S_IFREG) return refused_load("cannot find its size: not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (auto refusal = refuse_oversize(size)) return std::move(*refusal);

  LoadedContainer file;
  const auto file_size = static_cast<std::size_t>(size);
  // Allocation failure ends the process through the new handler (exit status 3).
  std::uint8_t* const data = detail::LoadAccess::allocate(file, file_size);
  std::size_t done = 0;
  while (done < file_size) {
    const std::size_t want = std::min(file_size - done, max_read);
    const int got = ::_read(fd, data + done, static_cast<unsigned>(want));
    if (got < 0) return refused_load(std::string("cannot read: ") + error_text(errno));
    if (got == 0) return refused_load("cannot read: the file shrank while it was being read");
    done += static_cast<std::size_t>(got);
  }
  // A file that grew meanwhile would be listed as something it is not.
  std::uint8_t more;
  const int got = ::_read(fd, &more, 1);
  if (got < 0) return refused_load(std::string("cannot read: ") + error_text(errno));
  if (got > 0) return refused_load("cannot read: the file grew while it was being read");
  file.outcome = LoadOutcome::loaded;
  return file;
}

constexpr int read_flags = _O_RDONLY | _O_BINARY | _O_NOINHERIT;

}  // namespace

LoadedContainer load_file(const char* path) {
  if (path == nullptr) return cannot_open(EINVAL);
  if (path[0] == '\0') return cannot_open(ENOENT);
  // A directory does not open here at all: that is "cannot open" as well.
  const int fd = ::_open(path, read_flags);
  if (fd < 0) return cannot_open(errno);
  return read_open_file(fd);
}

LoadedContainer load_file(const std::filesystem::path& path) {
  if (path.empty()) return cannot_open(ENOENT);
  const int fd = ::_wopen(path.c_str(), read_flags);
  if (fd < 0) return cannot_open(errno);
  return read_open_file(fd);
}

STRDUMP_NAMESPACE_END
