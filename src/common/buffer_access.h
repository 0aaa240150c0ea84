// The library's writers fill a Buffer's room in place: room() gives at least
// `bytes` past its end, and set_end() keeps what was written up to `end`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/no_memory.h"
#include "strdump/buffer.h"

STRDUMP_NAMESPACE_BEGIN
namespace detail {

struct BufferAccess {
  static char* room(Buffer& buffer, std::uint64_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max()) no_memory();
    buffer.reserve_more(static_cast<std::size_t>(bytes));
    return buffer.data_.get() + buffer.size_;
  }
  static char* end(Buffer& buffer) { return buffer.data_.get() + buffer.size_; }
  // `end` lies within the room that room() gave.
  static void set_end(Buffer& buffer, const char* end) {
    buffer.size_ = static_cast<std::size_t>(end - buffer.data_.get());
  }
};

}  // namespace detail
STRDUMP_NAMESPACE_END
