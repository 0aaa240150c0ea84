// Brings a container file into memory whole, in one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN

namespace detail {

// The loaders' way to a LoadedContainer's bytes, which nobody else fills.
struct LoadAccess {
  // Room for the `size` bytes of the file (one byte for an empty file, so
  // that its bytes are there and empty); allocation failure reaches the new
  // handler.
  static std::uint8_t* allocate(LoadedContainer& file, std::size_t size) {
    file.data_.reset(new std::uint8_t[size == 0 ? 1 : size]);
    file.size_ = size;
    return file.data_.get();
  }
};

}  // namespace detail

// For the platform loaders: a file that cannot be opened, with errno's value
// and its text, a refusal with its reason, and the refusal of a size no
// container can have (nullopt when the size is fine).
LoadedContainer cannot_open(int error);
LoadedContainer refused_load(std::string reason);
std::optional<LoadedContainer> refuse_oversize(std::uint64_t size);

// The reason the command gives for a container of `size` bytes, too large
// for 32-bit positions.
std::string oversize_reason(std::uint64_t size);

// Opens `path` for reading, takes its size, reads it whole and closes it
// before returning. Only regular files are loaded: a FIFO or a device has no
// size to take, and opening one must not block. A file with more bytes than
// its size, one that grew while being read or a procfs file, is refused.
// A null `path` cannot be opened (EINVAL).
LoadedContainer load_file(const char* path);
// The same for a path in the platform's own form: where file names are
// UTF-16, opened by its UTF-16 name; elsewhere as load_file(path.c_str()).
LoadedContainer load_file(const std::filesystem::path& path);

STRDUMP_NAMESPACE_END
