// What the platform loaders share.
#include "container/load_file.h"

namespace strdump {

LoadedFile cannot_open(int error) {
  LoadedFile file;
  file.error = error;
  return file;
}

LoadedFile refused_load(std::string reason) {
  LoadedFile file;
  file.status = LoadStatus::refused;
  file.reason = std::move(reason);
  return file;
}

std::optional<LoadedFile> refuse_oversize(std::uint64_t size) {
  if (size <= max_container_size) return std::nullopt;
  return refused_load("too large: " + std::to_string(size) +
                      " bytes, and container positions are 32-bit (at most 4294967295 bytes)");
}

}  // namespace strdump
