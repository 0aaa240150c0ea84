// Storing the listing on a system with POSIX file descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "listing/listing.h"

namespace strdump {

bool store_bytes(int fd, const std::uint8_t* data, std::size_t size, int& error) {
  while (size != 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

int close_file(int fd) { return ::close(fd) == 0 ? 0 : errno; }

bool open_listing(const std::string& file_name, ListingOutput& out) {
  out.fd = ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out.fd < 0) out.error = errno;
  return start_listing(out);
}

}  // namespace strdump
