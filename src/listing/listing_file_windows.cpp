// Storing the listing on Windows, where file names are UTF-16.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "common/error_text.h"
#include "listing/listing_file.h"

namespace strdump {
namespace {

// _write takes an unsigned int count and returns an int.
constexpr std::size_t max_write = std::size_t{1} << 30;

}  // namespace

bool store_bytes(int fd, const std::uint8_t* data, std::size_t size, int& error) {
  return store_all(data, size, error, [fd](const std::uint8_t* p, std::size_t n) {
    return ::_write(fd, p, static_cast<unsigned>(std::min(n, max_write)));
  });
}

int close_file(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

namespace {

// Length of the directory part of `name`, its last separator included.
std::size_t directory_length(std::u16string_view name) {
  const std::size_t last = name.find_last_of(u"\\/");
  return last == std::u16string_view::npos ? 0 : last + 1;
}

// True when `name` lies in the directory that `path` names to the system,
// which reads it in its ANSI code page. Read as code page 936 instead, a byte
// can join the separator after it, or a directory name can change, whenever
// the system's code page is another; the listing would then land elsewhere.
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

constexpr int create_flags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT;
constexpr int create_mode = _S_IREAD | _S_IWRITE;

}  // namespace

Listing create_listing(const std::string& file_name, std::size_t flush_size) {
  const int fd = ::_open(file_name.c_str(), create_flags, create_mode);
  return start_listing(fd, fd < 0 ? errno : 0, flush_size);
}

// The listing is created under the characters of its name, not under any
// 8-bit spelling of them.
Listing create_listing_of(std::string_view path, std::string& reason) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows file names are UTF-16");
  const std::optional<WideText> name = make_listing_name(path);
  if (!name || !in_directory_of_input(path, *name)) {
    reason = "cannot create: its name, read as code page 936, is not in the input's directory";
    return start_listing(-1, ENOENT, default_flush_size);
  }
  const int fd = ::_wopen(reinterpret_cast<const wchar_t*>(name->c_str()), create_flags, create_mode);
  Listing out = start_listing(fd, fd < 0 ? errno : 0, default_flush_size);
  if (!out.is_open()) reason = std::string("cannot create: ") + error_text(out.error());
  return out;
}

}  // namespace strdump
