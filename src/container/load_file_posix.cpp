// Loading a container on a system with POSIX file descriptors.
#include "container/load_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/error_text.h"
#include "common/no_memory.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// Closes the descriptor on every path out of load_file.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// Asks for the buffer's pages before the read, in huge pages where the kernel
// offers them. Faulting a large buffer in one 4 KiB page at a time costs
// several times the read itself, and walking it afterwards through 4 KiB
// translations costs as much again. Both requests are advice: a kernel
// without them leaves the read to fault the pages in.
void prepare_pages(std::uint8_t* data, std::size_t size) {
  constexpr std::size_t worth_it = std::size_t{4} << 20;
  if (size < worth_it) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  void* const start = reinterpret_cast<void*>(begin);
#ifdef MADV_HUGEPAGE
  ::madvise(start, end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  if (::madvise(start, end - begin, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) no_memory();
#endif
}

}  // namespace

LoadedContainer load_file(const char* path) {
  if (path == nullptr) return cannot_open(EINVAL);
  if (path[0] == '\0') return cannot_open(ENOENT);
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return cannot_open(errno);
  FdCloser closer{fd};

  struct stat st;
  if (::fstat(fd, &st) != 0) return refused_load(std::string("cannot find its size: ") + error_text(errno));
  if (S_ISDIR(st.st_mode)) return cannot_open(EISDIR);
  if (!S_ISREG(st.st_mode)) return refused_load("cannot find its size: not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (auto refusal = refuse_oversize(size)) return std::move(*refusal);

  LoadedContainer file;
  const auto file_size = static_cast<std::size_t>(size);
  // Allocation failure ends the process through the new handler (exit status 3).
  std::uint8_t* const data = detail::LoadAccess::allocate(file, file_size);
  prepare_pages(data, file_size);
  std::size_t done = 0;
  while (done < file_size) {
    const ssize_t got = ::read(fd, data + done, file_size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return refused_load(std::string("cannot read: ") + error_text(errno));
    }
    if (got == 0) return refused_load("cannot read: the file shrank while it was being read");
    done += static_cast<std::size_t>(got);
  }
  // A file can hold more than its size says: one that grew meanwhile, or a
  // procfs file, whose size is 0. Either would be listed as something it is not.
  std::uint8_t more;
  for (;;) {
    const ssize_t got = ::read(fd, &more, 1);
    if (got == 0) break;
    if (got > 0) return refused_load("cannot read: the file grew while it was being read");
    if (errno != EINTR) return refused_load(std::string("cannot read: ") + error_text(errno));
  }
  file.outcome = LoadOutcome::loaded;
  return file;
}

LoadedContainer load_file(const std::filesystem::path& path) { return load_file(path.c_str()); }

STRDUMP_NAMESPACE_END
