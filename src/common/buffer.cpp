/*
 * Grows a single heap block for appended bytes, keeping the used size apart from the capacity.
 */
#include "strdump/buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/no_memory.h"

STRDUMP_NAMESPACE_BEGIN

void Buffer::reserve_more(std::size_t bytes) {
  if (bytes <= capacity_ - size_) return;
  if (bytes > std::numeric_limits<std::size_t>::max() / 4 - size_) no_memory();
  // Doubled at least, so that a buffer grown entry by entry is copied rarely.
  const std::size_t capacity = std::max(size_ + bytes, 2 * capacity_);
  // Allocated before any member changes, so a throw here leaves the buffer as it was.
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = capacity;
}

void Buffer::append(std::string_view bytes) {
  reserve_more(bytes.size());
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

STRDUMP_NAMESPACE_END
