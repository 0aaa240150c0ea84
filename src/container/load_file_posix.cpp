// Loading a container on a system with POSIX file descriptors.
#include "container/load_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "common/error_text.h"
#include "common/no_memory.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// Closes the descriptor on every path out of load_file.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// Asks for the buffer's pages in huge pages where the kernel offers them,
// and with `populate` before the read. Faulting a large buffer in one 4 KiB
// page at a time costs several times the read itself, and walking it
// afterwards through 4 KiB translations costs as much again. Both requests
// are advice: a kernel without them leaves the read to fault the pages in.
void prepare_pages(std::uint8_t* data, std::size_t size, bool populate) {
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
  if (populate && ::madvise(start, end - begin, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) no_memory();
#else
  (void)populate;
#endif
}

// Reads [from, to) of the file into `data` at the same offsets: 0, the
// errno of a failed read, or -1 when the file ended first.
int read_slice(int fd, std::uint8_t* data, std::size_t from, std::size_t to) {
  while (from < to) {
    const ssize_t got = ::pread(fd, data + from, to - from, static_cast<off_t>(from));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return -1;
    from += static_cast<std::size_t>(got);
  }
  return 0;
}

// The threads a file of `size` bytes is read on: one for most files; for a
// large one several, each faulting its own slice of the buffer in, which on
// one thread is most of the load's time.
unsigned reading_threads(std::size_t size) {
  constexpr std::size_t slice_at_least = std::size_t{1} << 20;
  if (size < 2 * slice_at_least) return 1;
  // Asked once: the count is read from the system's files each time.
  static const std::size_t most = std::min<std::size_t>(std::thread::hardware_concurrency(), 16);
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min(most, size / slice_at_least)));
}

// Reads the whole file, slice by slice on `threads` threads: as read_slice.
int read_slices(int fd, std::uint8_t* data, std::size_t size, unsigned threads) {
  // Slices that end on huge page boundaries of the buffer, so that no two
  // threads fault in one page.
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(data);
  const auto slice_start = [&](unsigned k) -> std::size_t {
    if (k == 0) return 0;
    if (k == threads) return size;
    const std::uintptr_t at = (base + size / threads * k + huge_page - 1) & ~(huge_page - 1);
    return std::min<std::size_t>(size, at - base);
  };
  std::vector<int> results(threads, 0);
  std::vector<std::thread> helpers;
  const auto read_one = [&](unsigned k) {
    results[k] = read_slice(fd, data, slice_start(k), std::max(slice_start(k), slice_start(k + 1)));
  };
  for (unsigned k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(read_one, k);
    } catch (const std::system_error&) {
      read_one(k);  // no thread to be had: this one reads it
    }
  }
  read_one(0);
  for (std::thread& t : helpers) t.join();
  for (const int result : results) {
    if (result != 0) return result;
  }
  return 0;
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
  const unsigned threads = reading_threads(file_size);
  // Faulted in ahead on one thread, or by the threads that read the slices.
  prepare_pages(data, file_size, threads == 1);
  const int failed = threads == 1 ? read_slice(fd, data, 0, file_size) : read_slices(fd, data, file_size, threads);
  if (failed == -1) return refused_load("cannot read: the file shrank while it was being read");
  if (failed != 0) return refused_load(std::string("cannot read: ") + error_text(failed));
  // A file can hold more than its size says: one that grew meanwhile, or a
  // procfs file, whose size is 0. Either would be listed as something it is not.
  std::uint8_t more;
  for (;;) {
    const ssize_t got = ::pread(fd, &more, 1, static_cast<off_t>(file_size));
    if (got == 0) break;
    if (got > 0) return refused_load("cannot read: the file grew while it was being read");
    if (errno != EINTR) return refused_load(std::string("cannot read: ") + error_text(errno));
  }
  file.outcome = LoadOutcome::loaded;
  return file;
}

LoadedContainer load_file(const std::filesystem::path& path) { return load_file(path.c_str()); }

STRDUMP_NAMESPACE_END
