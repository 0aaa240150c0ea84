// Bytes that the library's writers append to (listing lines, export
// entries): a growable block that is never zero-filled and keeps its storage
// when cleared, so that one block can be filled, written out and filled
// again. The writers write straight into its room, which a std::string
// would first fill with zeros.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

STRDUMP_NAMESPACE_BEGIN

namespace detail {
struct BufferAccess;
}  // namespace detail

class Buffer {
 public:
  Buffer() = default;
  // A moved-from buffer is empty and has no storage.
  Buffer(Buffer&& other) noexcept
      : data_(std::move(other.data_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    Buffer(std::move(other)).swap(*this);
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  [[nodiscard]] const char* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] std::string_view view() const { return {data_.get(), size_}; }

  // Empties it; the storage stays for the next bytes.
  void clear() { size_ = 0; }
  // At least `bytes` of room after size(), the bytes held kept. Beyond what
  // memory can hold: the program's new handler, or std::bad_alloc.
  void reserve_more(std::size_t bytes);
  void append(std::string_view bytes);
  void swap(Buffer& other) noexcept {
    data_.swap(other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  friend struct detail::BufferAccess;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
