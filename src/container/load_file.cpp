// What the platform loaders share.
#include "container/load_file.h"

#include "common/error_text.h"

STRDUMP_NAMESPACE_BEGIN

LoadedContainer cannot_open(int error) {
  LoadedContainer file;
  file.error = std::error_code(error, std::generic_category());
  file.reason = error_text(error);
  return file;
}

// Only the reason is filled in; unlike cannot_open, a refusal sets no error code.
LoadedContainer refused_load(std::string reason) {
  LoadedContainer file;
  file.outcome = LoadOutcome::refused;
  file.reason = std::move(reason);
  return file;
}

std::string oversize_reason(std::uint64_t size) {
  return "too large: " + std::to_string(size) +
         " bytes, and container positions are 32-bit (at most 4294967295 bytes)";
}

std::optional<LoadedContainer> refuse_oversize(std::uint64_t size) {
  // A size of exactly max_container_size passes. The loaders ask before they allocate, so no
  // buffer is requested for a file that is refused.
  if (size <= max_container_size) return std::nullopt;
  return refused_load(oversize_reason(size));
}

STRDUMP_NAMESPACE_END
