// Brings a container file into memory whole, in one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace strdump {

enum class LoadStatus {
  loaded,
  cannot_open,  // missing, unreadable, a directory, an empty path
  refused,      // opened, but not loadable: see `reason`
};

struct LoadedFile {
  LoadStatus status = LoadStatus::cannot_open;
  int error = 0;       // for `cannot_open`: the system's error number
  std::string reason;  // for `refused`: why, for standard error
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;

  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// Positions in a container are 32-bit, so larger files cannot be containers.
inline constexpr std::uint64_t max_container_size = 0xFFFFFFFFu;

// For the platform loaders: a file that cannot be opened, with errno's value,
// a refusal with its reason, and the refusal of a
// size no container can have (nullopt when the size is fine).
LoadedFile cannot_open(int error);
LoadedFile refused_load(std::string reason);
std::optional<LoadedFile> refuse_oversize(std::uint64_t size);

// Opens `path` for reading, takes its size, reads it whole and closes it
// before returning. Only regular files are loaded: a FIFO or a device has no
// size to take, and opening one must not block. A file with more bytes than
// its size, one that grew while being read or a procfs file, is refused.
LoadedFile load_file(const char* path);

}  // namespace strdump
