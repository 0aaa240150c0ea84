// What the files of strdump._strdump share: the module's state, the
// guards between C++ and the C API (errors, the GIL, references), the
// sources of a call's container, and the Record type's pieces that the
// walk, read and export use.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "strdump/records.h"
#include "strdump/strdump.h"

#if PY_VERSION_HEX < 0x030A0000
// What 3.10 added, for 3.9.
#define Py_TPFLAGS_IMMUTABLETYPE 0
inline PyObject* Py_NewRef(PyObject* object) {
  Py_INCREF(object);
  return object;
}
inline int PyModule_AddObjectRef(PyObject* module, const char* name, PyObject* value) {
  Py_INCREF(value);
  if (PyModule_AddObject(module, name, value) < 0) {
    Py_DECREF(value);
    return -1;
  }
  return 0;
}
#endif

namespace strdump_python {

using strdump::Damage;
using strdump::LoadedContainer;
using strdump::LoadOutcome;
using strdump::RecordView;
using strdump::RecordWalk;

// What each module object holds: its own type objects, so that a module
// made again (a second interpreter, a reload) shares none with another.
struct ModuleState {
  PyTypeObject* record_type;
  PyTypeObject* walk_type;
};

inline ModuleState& state_of(PyObject* module) { return *static_cast<ModuleState*>(PyModule_GetState(module)); }

// ---- C++ and the C API (errors.cpp) ----

// Sets the Python error for a C++ exception caught on its way out: out of
// memory is MemoryError, anything else RuntimeError.
void set_error_from_exception();

// Runs `work` without the GIL. False, with the Python error set, when it threw.
template <typename Work>
bool without_gil(Work&& work) {
  std::exception_ptr failure;
  Py_BEGIN_ALLOW_THREADS
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  Py_END_ALLOW_THREADS
  if (!failure) return true;
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    set_error_from_exception();
  }
  return false;
}

// Owns a reference; releases it unless handed on with release().
class Ref {
 public:
  explicit Ref(PyObject* object = nullptr) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(object_); }
  PyObject* get() const { return object_; }
  PyObject* release() {
    PyObject* out = object_;
    object_ = nullptr;
    return out;
  }
  PyObject** address() { return &object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_;
};

// ---- sources: a loaded file, or a borrowed buffer of bytes (source.cpp) ----

// The bytes of a container: a file loaded whole, or a caller's buffer held
// for as long as this lives.
struct Source {
  LoadedContainer file;
  Py_buffer view{};
  bool has_view = false;

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (has_view) PyBuffer_Release(&view);
  }

  std::span<const std::uint8_t> bytes() const {
    if (has_view) return {static_cast<const std::uint8_t*>(view.buf), static_cast<std::size_t>(view.len)};
    return file.bytes();
  }
};

// Takes `object`'s buffer into `source`: one C-contiguous run of bytes no
// larger than a container can be. `caller` names the call in errors.
bool take_buffer(PyObject* object, const char* caller, Source& source);

// The path whose file system bytes are `bytes`, as os.fsencode() gives them:
// the bytes themselves on POSIX, UTF-8 on Windows (Python's file system
// encoding there), so that the library opens it by its wide name.
inline std::filesystem::path file_path(std::string_view bytes) {
#if defined(_WIN32)
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size()));
#else
  return std::filesystem::path(std::string(bytes));
#endif
}

// Loads the file `path` (file system bytes) into `source` without the GIL;
// raises OSError as open() would, naming `shown`, when it cannot.
bool load(PyObject* path, PyObject* shown, Source& source);

// ---- memory ----

// Copies of at least this many bytes are made without the GIL.
constexpr std::size_t large_copy = std::size_t{1} << 20;

// A bytes object of `raw`, copied without the GIL when it is large.
PyObject* make_bytes(std::span<const std::uint8_t> raw);

// Lets the kernel back a large output with huge pages where it does so only
// on request (listing.cpp).
void ask_for_huge_pages(std::span<std::uint8_t> storage);

// Grows `out`, a bytes object of `capacity` bytes whose first `size` are
// written, so that `extra` more fit: to twice its size at least, so that a
// file grown block by block is moved rarely. False with MemoryError set
// when it cannot (listing.cpp).
bool grow_bytes(Ref& out, Py_ssize_t& capacity, std::size_t size, std::size_t extra);

// ---- the Record type (record_type.cpp) ----

// A record: its four numbers kept as C integers, its raw bytes, held inline
// after the fields until a bytes object is asked for, and its text, made
// when first asked for.
struct RecordObject {
  PyObject_VAR_HEAD  // ob_size: the raw bytes held in the object, after it
  std::uint32_t group;
  std::uint32_t record;
  std::uint32_t offset;
  std::int32_t length;
  PyObject* raw;   // null until first asked for when the bytes are held inline
  PyObject* text;  // null until first asked for: decoded from the raw bytes then
};

inline RecordObject* as_record(PyObject* object) { return reinterpret_cast<RecordObject*>(object); }

// The record's raw bytes, wherever they are held.
std::span<const std::uint8_t> raw_of(const RecordObject* r);

// A Record of `type` for what the walk selected.
PyObject* make_record(PyTypeObject* type, const RecordView& r);

extern PyType_Spec record_spec;

// The damage's facts for the package's Damage: None for a sound container,
// else (no_header, table_cut, cut_at_group, records_left_out, first_record,
// first_position, first_reason, message).
PyObject* damage_facts(const Damage& damage);

// Records walked without the GIL, waiting for their objects: a batch's
// bytes are copied in a few milliseconds, so Ctrl-C is heard between them.
struct Batch {
  std::vector<RecordView> records;

  static constexpr std::size_t most_records = 4096;
  static constexpr std::size_t most_bytes = std::size_t{1} << 22;

  // Fills the batch from the cursor; false once the walk is over.
  bool fill(RecordWalk& cursor);
};

// ---- the Walk type (walk.cpp) ----

extern PyType_Spec walk_spec;

// ---- the module's functions, one file each ----

PyObject* read_path(PyObject* module, PyObject* args);
PyObject* read_bytes(PyObject* module, PyObject* args);
PyObject* walk(PyObject* module, PyObject* args);
PyObject* listing_path(PyObject* module, PyObject* args);
PyObject* listing_bytes(PyObject* module, PyObject* args);
PyObject* dump(PyObject* module, PyObject* args);
PyObject* dump_captured(PyObject* module, PyObject* args);
PyObject* apply_bytes(PyObject* module, PyObject* args);
PyObject* po_entries(PyObject* module, PyObject* args);
PyObject* diff_bytes(PyObject* module, PyObject* args);
PyObject* encode(PyObject* module, PyObject* args);
PyObject* to_notation(PyObject* module, PyObject* args);
PyObject* export_path(PyObject* module, PyObject* args);
PyObject* export_bytes(PyObject* module, PyObject* args);
PyObject* export_records(PyObject* module, PyObject* args);
PyObject* pseudo_bytes(PyObject* module, PyObject* args);
PyObject* wrap_text(PyObject* module, PyObject* args);
PyObject* charset(PyObject* module, PyObject* args);
PyObject* lint_files(PyObject* module, PyObject* args);

}  // namespace strdump_python
