// Loading a container on a system with POSIX file descriptors.
#include "container/load_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace strdump {
namespace {

LoadedFile refuse(std::string reason) {
  LoadedFile file;
  file.status = LoadStatus::refused;
  file.reason = std::move(reason);
  return file;
}

// Closes the descriptor on every path out of load_file.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

LoadedFile load_file(const char* path) {
  if (path[0] == '\0') return LoadedFile{};
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return LoadedFile{};
  FdCloser closer{fd};

  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(std::string("cannot find its size: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return LoadedFile{};
  if (!S_ISREG(st.st_mode)) return refuse("cannot find its size: not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_container_size) {
    return refuse("too large: " + std::to_string(size) +
                  " bytes, and container positions are 32-bit (at most 4294967295 bytes)");
  }

  LoadedFile file;
  file.size = static_cast<std::size_t>(size);
  // Allocation failure ends the process through the new handler (exit status 3).
  file.data.reset(new std::uint8_t[file.size == 0 ? 1 : file.size]);
  std::size_t done = 0;
  while (done < file.size) {
    const ssize_t got = ::read(fd, file.data.get() + done, file.size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return refuse(std::string("cannot read: ") + std::strerror(errno));
    }
    if (got == 0) return refuse("cannot read: the file shrank while it was being read");
    done += static_cast<std::size_t>(got);
  }
  file.status = LoadStatus::loaded;
  return file;
}

}  // namespace strdump
