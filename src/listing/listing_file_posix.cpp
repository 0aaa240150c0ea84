// Storing the listing on a system with POSIX file descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error_text.h"
#include "listing/listing_file.h"

namespace strdump {

bool store_bytes(int fd, const std::uint8_t* data, std::size_t size, int& error) {
  return store_all(data, size, error,
                   [fd](const std::uint8_t* p, std::size_t n) { return ::write(fd, p, n); });
}

int close_file(int fd) { return ::close(fd) == 0 ? 0 : errno; }

Listing create_listing(const std::string& file_name, std::size_t flush_size) {
  // O_NONBLOCK keeps the open of a FIFO without a reader from waiting for
  // one: it fails at once (ENXIO). With a reader, the listing goes down the
  // pipe, and blocking writes wait for it rather than fail with EAGAIN.
  const int fd = ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return start_listing(-1, errno, flush_size);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return start_listing(-1, error, flush_size);
  }
  return start_listing(fd, 0, flush_size);
}

Listing create_listing_of(std::string_view path, std::string& reason) {
  Listing out = create_listing(listing_file_name(path));
  if (!out.is_open()) reason = std::string("cannot create: ") + error_text(out.error());
  return out;
}

}  // namespace strdump
