// listing(): the listing's bytes, its lines written by the library a block
// at a time and gathered in the bytes object that is returned.
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "module.h"
#include "strdump/buffer.h"
#include "strdump/listing.h"

namespace strdump_python {

// Lets the kernel back a large listing with huge pages where it does so only
// on request: the listing is written once, front to back, and a fault per
// 4 KiB page costs more than writing the page.
void ask_for_huge_pages(std::span<std::uint8_t> storage) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto first = (reinterpret_cast<std::uintptr_t>(storage.data()) + huge - 1) & ~(huge - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(storage.data()) + storage.size()) & ~(huge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)storage;
#endif
}

bool grow_bytes(Ref& out, Py_ssize_t& capacity, std::size_t size, std::size_t extra) {
  const std::uint64_t wanted =
      std::max<std::uint64_t>(std::uint64_t{size} + extra, static_cast<std::uint64_t>(capacity) * 2);
  if (wanted > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
    PyErr_NoMemory();
    return false;
  }
  if (_PyBytes_Resize(out.address(), static_cast<Py_ssize_t>(wanted)) < 0) return false;
  capacity = static_cast<Py_ssize_t>(wanted);
  ask_for_huge_pages({reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out.get())), static_cast<std::size_t>(wanted)});
  return true;
}

namespace {

// At most the bytes of a record's line: "0x%08X, %3d, " (25 characters at
// most), a unit for each byte of text, twice for a line feed stored as
// CR LF, and the CR LF that ends it, two bytes each.
constexpr std::uint64_t line_bound(std::uint64_t text_bytes) { return 2 * (25 + 2 * text_bytes + 2); }

// The most the listing of `container` can take. A walk of its own, without
// decoding, costs little beside the listing.
std::uint64_t listing_bound(std::span<const std::uint8_t> container) {
  std::uint64_t bound = strdump::listing_bom.size();
  for (RecordWalk walk(container); const std::optional<RecordView> r = walk.next();) bound += line_bound(r->bytes.size());
  return bound;
}

// The lines are written a block at a time into a buffer, which stays in
// the cache, and each block is copied to the end of the bytes object that
// is returned. That object is made as large as the listing can be: pages
// are taken only as they are written, and at the end it shrinks to the
// listing. Growing it instead may copy it (realloc cannot always move
// pages: on this kind of machine mremap refuses), which held the input,
// the listing and a copy of most of it at once. Only when that room cannot
// be had (an address-space limit, a container whose records share large
// strings) does it start at the input's size and grow.
PyObject* render(const Source& source) {
  const std::span<const std::uint8_t> container = source.bytes();
  std::uint64_t bound = 0;
  if (!without_gil([&] { bound = listing_bound(container); })) return nullptr;
  Ref out;
  Py_ssize_t capacity = 0;
  if (bound <= static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
    capacity = static_cast<Py_ssize_t>(bound);
    *out.address() = PyBytes_FromStringAndSize(nullptr, capacity);
    if (!out) {
      if (!PyErr_ExceptionMatches(PyExc_MemoryError)) return nullptr;
      PyErr_Clear();
    }
  }
  if (!out) {
    capacity = static_cast<Py_ssize_t>(std::min<std::size_t>(container.size(), std::size_t{1} << 30)) + 4096;
    *out.address() = PyBytes_FromStringAndSize(nullptr, capacity);
    if (!out) return nullptr;
  }
  auto storage = [&] {
    return std::span(reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out.get())), static_cast<std::size_t>(capacity));
  };
  ask_for_huge_pages(storage());
  RecordWalk walk(container);
  strdump::Buffer block;
  std::size_t size = 0;
  constexpr std::size_t block_size = std::size_t{1} << 20;
  for (bool more = true, started = false; more;) {
    // Walked, decoded and, when it fits, copied without the GIL: the bytes
    // object is this call's alone until it is returned.
    bool copied = false;
    if (!without_gil([&] {
          block.clear();
          if (!started) {
            block.reserve_more(2 * block_size);
            block.append(strdump::listing_bom);
            started = true;
          }
          while (block.size() < block_size) {
            const std::optional<RecordView> next = walk.next();
            if (!next) {
              more = false;
              break;
            }
            strdump::append_listing_line(block, *next);
          }
          if (block.size() <= static_cast<std::size_t>(capacity) - size) {
            std::memcpy(storage().data() + size, block.data(), block.size());
            size += block.size();
            copied = true;
          }
        })) {
      return nullptr;
    }
    if (!copied) {
      // More than the bound: a writable buffer changed under the walk, or
      // the room could not be had. The object grows to take the block.
      if (!grow_bytes(out, capacity, size, block.size())) return nullptr;
      std::uint8_t* const into = storage().data() + size;
      if (!without_gil([&] { std::memcpy(into, block.data(), block.size()); })) return nullptr;
      size += block.size();
    }
    if (PyErr_CheckSignals() < 0) return nullptr;
  }
  if (_PyBytes_Resize(out.address(), static_cast<Py_ssize_t>(size)) < 0) return nullptr;
  return out.release();
}

}  // namespace

PyObject* listing_path(PyObject*, PyObject* args) {
  PyObject* path = nullptr;
  PyObject* shown = nullptr;
  if (!PyArg_ParseTuple(args, "SO:listing_path", &path, &shown)) return nullptr;
  Source source;
  if (!load(path, shown, source)) return nullptr;
  return render(source);
}

PyObject* listing_bytes(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  const char* caller = nullptr;
  if (!PyArg_ParseTuple(args, "Os:listing_bytes", &data, &caller)) return nullptr;
  Source source;
  if (!take_buffer(data, caller, source)) return nullptr;
  return render(source);
}

}  // namespace strdump_python
