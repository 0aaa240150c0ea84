// listing(): the listing's bytes, rendered straight into the bytes object
// that is returned.
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "listing/listing.h"
#include "listing/listing_file.h"
#include "module.h"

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

namespace {

// The most room the listing of `container` can take: the byte-order mark,
// each line's room and the overrun of the last. A walk of its own, without
// decoding, costs little beside the listing.
std::uint64_t listing_bound(std::span<const std::uint8_t> container) {
  std::uint64_t bound = 2 + strdump::listing_text_overrun;
  for (RecordWalk cursor(container); const std::optional<RecordView> r = cursor.next();) {
    bound += strdump::line_room(r->bytes.size()) - strdump::listing_text_overrun;
  }
  return bound;
}

// The listing is written straight into the bytes object that is returned,
// made as large as the listing can be: pages are taken only as they are
// written, and at the end it shrinks to the listing. Growing it instead
// may copy it (realloc cannot always move pages: on this kind of machine
// mremap refuses), which held the input, the listing and a copy of most
// of it at once. Only when that room cannot be had (an address-space
// limit, a container whose records share large strings) does it start at
// the input's size and grow.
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
  std::optional<strdump::Listing> listing;
  if (!without_gil([&] { listing.emplace(storage()); })) return nullptr;
  RecordWalk cursor(container);
  const std::uint8_t* const end = container.data() + container.size();
  std::vector<RecordView> batch;
  for (bool more = true; more;) {
    std::uint64_t need = strdump::listing_text_overrun;
    if (!without_gil([&] {
          batch.clear();
          while (batch.size() < Batch::most_records * 4) {
            const std::optional<RecordView> next = cursor.next();
            if (!next) {
              more = false;
              return;
            }
            batch.push_back(*next);
            need += strdump::line_room(next->bytes.size()) - strdump::listing_text_overrun;
          }
        })) {
      return nullptr;
    }
    if (need > listing->room_left()) {
      const std::uint64_t wanted = std::max<std::uint64_t>(listing->bytes().size() + need,
                                                           static_cast<std::uint64_t>(capacity) * 2);
      if (wanted > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
      if (_PyBytes_Resize(out.address(), static_cast<Py_ssize_t>(wanted)) < 0) return nullptr;
      capacity = static_cast<Py_ssize_t>(wanted);
      listing->lend(storage());
      ask_for_huge_pages(storage());
    }
    if (!without_gil([&] {
          for (const RecordView& record : batch) listing->write_line(record, end);
        })) {
      return nullptr;
    }
    if (PyErr_CheckSignals() < 0) return nullptr;
  }
  const std::size_t size = listing->bytes().size();
  listing.reset();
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
