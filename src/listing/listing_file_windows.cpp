// Storing the listing on Windows, where file names are UTF-16.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "common/error_text.h"
#include "listing/listing_file.h"

STRDUMP_NAMESPACE_BEGIN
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
// The listing of an input is opened before it is emptied: see create_listing_of.
constexpr int open_flags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT;
constexpr int create_mode = _S_IREAD | _S_IWRITE;

// The volume and file index of an open file: one file under every name it
// has, hard links and the targets of symbolic links included.
struct FileId {
  DWORD volume;
  DWORD high;
  DWORD low;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The input's id, opened by its 8-bit name as the loader opens it; no access
// is asked for, only its attributes.
std::optional<FileId> input_id(std::string_view path) {
  const std::string name(path);
  const HANDLE handle = ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileId> id = file_id(handle);
  ::CloseHandle(handle);
  return id;
}

}  // namespace

Listing create_listing(const std::string& file_name, std::size_t flush_size) {
  const int fd = ::_open(file_name.c_str(), create_flags, create_mode);
  return start_listing(fd, fd < 0 ? errno : 0, flush_size);
}

namespace {

// The input's id, opened by its UTF-16 name.
std::optional<FileId> input_id(const std::filesystem::path& path) {
  const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileId> id = file_id(handle);
  ::CloseHandle(handle);
  return id;
}

// The listing opened as `fd` (or not: `fd` negative), made ready to be
// written: refused when it is the input, whose id is `input`, else emptied.
template <class InputId>
Listing start_listing_of(int fd, InputId input_id_of, std::string& reason) {
  if (fd < 0) {
    const int error = errno;
    reason = std::string("cannot create: ") + error_text(error);
    return start_listing(-1, error, default_flush_size);
  }
  // A listing name that is a link to the input would empty the input.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  const std::optional<FileId> listing = file_id(handle);
  const std::optional<FileId> input = input_id_of();
  if (listing && input && *listing == *input) {
    ::_close(fd);
    reason = "cannot create: it is the input file";
    return start_listing(-1, EEXIST, default_flush_size);
  }
  // Only a file on disk has bytes to cut; a device has none.
  if (::GetFileType(handle) == FILE_TYPE_DISK && ::_chsize_s(fd, 0) != 0) {
    const int error = errno;
    ::_close(fd);
    reason = std::string("cannot create: ") + error_text(error);
    return start_listing(-1, error, default_flush_size);
  }
  Listing out = start_listing(fd, 0, default_flush_size);
  if (!out.is_open()) reason = std::string("cannot create: ") + error_text(out.error());
  return out;
}

}  // namespace

// The listing is created under the characters of its name, not under any
// 8-bit spelling of them.
Listing create_listing_of(std::string_view path, std::string& reason) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows file names are UTF-16");
  const std::optional<WideText> name = make_listing_name(path);
  if (!name || !in_directory_of_input(path, *name)) {
    reason = "cannot create: its name, read as code page 936, is not in the input's directory";
    return start_listing(-1, ENOENT, default_flush_size);
  }
  const int fd = ::_wopen(reinterpret_cast<const wchar_t*>(name->c_str()), open_flags, create_mode);
  return start_listing_of(fd, [path] { return input_id(path); }, reason);
}

// A UTF-16 path needs no decoding: its listing is its name with ".txt".
Listing create_listing_of(const std::filesystem::path& path, std::string& reason) {
  std::wstring name = path.native();
  name += L".txt";
  const int fd = ::_wopen(name.c_str(), open_flags, create_mode);
  return start_listing_of(fd, [&path] { return input_id(path); }, reason);
}

STRDUMP_NAMESPACE_END
