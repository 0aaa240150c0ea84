// Storing the listing on a system with POSIX file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/error_text.h"
#include "listing/listing_file.h"

STRDUMP_NAMESPACE_BEGIN

bool store_bytes(int fd, const std::uint8_t* data, std::size_t size, int& error) {
  return store_all(data, size, error,
                   [fd](const std::uint8_t* p, std::size_t n) { return ::write(fd, p, n); });
}

int close_file(int fd) { return ::close(fd) == 0 ? 0 : errno; }

namespace {

// Opens `file_name` for writing, creating it when it is missing, without
// truncating it; a descriptor in blocking mode, or -1 with errno set.
int open_for_listing(const char* file_name) {
  // O_NONBLOCK keeps the open of a FIFO without a reader from waiting for
  // one: it fails at once (ENXIO). With a reader, the listing goes down the
  // pipe, and blocking writes wait for it rather than fail with EAGAIN.
  const int fd = ::open(file_name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Empties a regular file; anything else (a FIFO, a device) has nothing to cut.
bool truncate_listing(int fd, const struct stat& st) {
  return !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) == 0;
}

}  // namespace

Listing create_listing(const std::string& file_name, std::size_t flush_size) {
  const int fd = open_for_listing(file_name.c_str());
  if (fd < 0) return start_listing(-1, errno, flush_size);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !truncate_listing(fd, st)) {
    const int error = errno;
    ::close(fd);
    return start_listing(-1, error, flush_size);
  }
  return start_listing(fd, 0, flush_size);
}

// Opened before it is emptied, so that a listing name that is a link to the
// input, symbolic or hard, is seen to be the input (the same device and
// inode) while the input is still whole.
Listing create_listing_of(std::string_view path, std::string& reason) {
  const std::string name = listing_file_name(path);
  const int fd = open_for_listing(name.c_str());
  int error = fd < 0 ? errno : 0;
  struct stat listing;
  if (error == 0 && ::fstat(fd, &listing) != 0) error = errno;
  if (error == 0) {
    struct stat input;
    const std::string input_name(path);
    if (::stat(input_name.c_str(), &input) == 0 && input.st_dev == listing.st_dev &&
        input.st_ino == listing.st_ino) {
      ::close(fd);
      reason = "cannot create: it is the input file";
      return start_listing(-1, EEXIST, default_flush_size);
    }
    if (!truncate_listing(fd, listing)) error = errno;
  }
  if (error != 0) {
    if (fd >= 0) ::close(fd);
    reason = std::string("cannot create: ") + error_text(error);
    return start_listing(-1, error, default_flush_size);
  }
  Listing out = start_listing(fd, 0, default_flush_size);
  if (!out.is_open()) reason = std::string("cannot create: ") + error_text(out.error());
  return out;
}

Listing create_listing_of(const std::filesystem::path& path, std::string& reason) {
  return create_listing_of(std::string_view(path.native()), reason);
}

STRDUMP_NAMESPACE_END
