// Storing the listing on a system with POSIX file descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "listing/listing.h"

namespace strdump {
namespace {

bool store(int fd, const std::uint8_t* data, std::size_t size, int& error) {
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

}  // namespace

bool open_listing(const std::string& file_name, ListingOutput& out) {
  out.fd = ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out.fd < 0) {
    out.error = errno;
    return false;
  }
  static constexpr std::uint8_t bom[2] = {0xFF, 0xFE};
  if (!store(out.fd, bom, sizeof bom, out.error)) {
    ::close(out.fd);
    out.fd = -1;
    return false;
  }
  return true;
}

bool store_pending(ListingOutput& out) {
  if (out.fd < 0 || out.error != 0) return out.error == 0;
  const bool ok = store(out.fd, out.buffer.get(), out.used, out.error);
  out.used = 0;
  return ok;
}

bool close_listing(ListingOutput& out) {
  if (out.fd < 0) return out.error == 0;
  store_pending(out);
  if (::close(out.fd) != 0 && out.error == 0) out.error = errno;
  out.fd = -1;
  return out.error == 0;
}

}  // namespace strdump
