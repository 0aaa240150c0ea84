// Storing the listing on Windows, where file names are UTF-16: the listing is
// created under the characters of its name, not under any 8-bit spelling.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "listing/listing.h"

namespace strdump {
namespace {

// _write takes an unsigned int count and returns an int.
constexpr std::size_t max_write = std::size_t{1} << 30;

}  // namespace

bool store_bytes(int fd, const std::uint8_t* data, std::size_t size, int& error) {
  while (size != 0) {
    const std::size_t chunk = std::min(size, max_write);
    const int wrote = ::_write(fd, data, static_cast<unsigned>(chunk));
    if (wrote < 0) {
      error = errno;
      return false;
    }
    if (wrote == 0) {  // the C runtime's word for a full disk
      error = ENOSPC;
      return false;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

int close_file(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

namespace {

// Length of the directory part of `name`, its last separator included.
std::size_t directory_length(std::u16string_view name) {
  const std::size_t last = name.find_last_of(u"\\/");
  return last == std::u16string_view::npos ? 0 : last + 1;
}

}  // namespace

bool in_directory_of_input(std::string_view path, const WideText& name) {
  if (path.size() > INT_MAX) return false;
  const int size = static_cast<int>(path.size());
  const int units = ::MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
  if (units <= 0) return false;
  std::u16string as_system(static_cast<std::size_t>(units), u'\0');
  if (::MultiByteToWideChar(CP_ACP, 0, path.data(), size, reinterpret_cast<wchar_t*>(as_system.data()),
                            units) != units) {
    return false;
  }
  const std::u16string_view listing(name);
  const std::u16string_view input(as_system);
  return listing.substr(0, directory_length(listing)) == input.substr(0, directory_length(input));
}

bool open_listing(const WideText& name, ListingOutput& out) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows file names are UTF-16");
  out.fd = ::_wopen(reinterpret_cast<const wchar_t*>(name.c_str()),
                    _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (out.fd < 0) out.error = errno;
  return start_listing(out);
}

}  // namespace strdump
