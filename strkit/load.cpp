#include "load.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

#include "common/error_text.h"

namespace strkit {

#ifdef _WIN32
namespace {

strdump::LoadedContainer failed(strdump::LoadOutcome outcome, std::string reason, int error = 0) {
  strdump::LoadedContainer out;
  out.outcome = outcome;
  out.error = std::error_code(error, std::generic_category());
  out.reason = std::move(reason);
  return out;
}

}  // namespace

// The library's loader opens an 8-bit path; a name in any script needs the
// wide call, so this one mirrors it with _wopen.
strdump::LoadedContainer load(const std::filesystem::path& path) {
  using strdump::LoadOutcome;
  if (path.empty()) return failed(LoadOutcome::cannot_open, "cannot open: " + std::string(strdump::error_text(ENOENT)), ENOENT);
  const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    const int error = errno;
    return failed(LoadOutcome::cannot_open, std::string("cannot open: ") + strdump::error_text(error), error);
  }
  struct Closer {
    int fd;
    ~Closer() { ::_close(fd); }
  } closer{fd};
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return failed(LoadOutcome::refused, std::string("cannot find its size: ") + strdump::error_text(errno));
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return failed(LoadOutcome::cannot_open, "cannot open: Is a directory", EISDIR);
  if ((st.st_mode & _S_IFMT) != _S_IFREG) return failed(LoadOutcome::refused, "cannot find its size: not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > 0xFFFFFFFFu) return failed(LoadOutcome::refused, "cannot read: 4 GiB or larger, more than a container can be");
  strdump::LoadedContainer out;
  out.size = static_cast<std::size_t>(size);
  out.data.reset(new std::uint8_t[out.size == 0 ? 1 : out.size]);
  std::size_t done = 0;
  while (done < out.size) {
    const std::size_t want = std::min<std::size_t>(out.size - done, std::size_t{1} << 30);
    const int got = ::_read(fd, out.data.get() + done, static_cast<unsigned>(want));
    if (got < 0) return failed(LoadOutcome::refused, std::string("cannot read: ") + strdump::error_text(errno));
    if (got == 0) return failed(LoadOutcome::refused, "cannot read: the file shrank while it was being read");
    done += static_cast<std::size_t>(got);
  }
  out.outcome = LoadOutcome::loaded;
  return out;
}
#else
strdump::LoadedContainer load(const std::filesystem::path& path) {
  strdump::LoadedContainer loaded = strdump::load_container(path.c_str());
  if (loaded.outcome == strdump::LoadOutcome::cannot_open) loaded.reason = "cannot open: " + loaded.reason;
  return loaded;
}
#endif

}  // namespace strkit
