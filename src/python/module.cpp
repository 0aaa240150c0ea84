// strdump._strdump: the core's walk, listing and run for Python, written to
// the C API so that every object made is checked: out of memory, a call
// raises MemoryError and the interpreter goes on. The package's __init__.py
// tells paths from container bytes and calls the *_path or *_bytes form.
//
// Long calls work in batches: the walking and decoding of a batch run
// without the GIL, its objects are made with it, and a pending Ctrl-C is
// seen between batches.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dump/dump.h"
#include "container/load_file.h"
#include "container/record_walk.h"
#include "listing/listing.h"
#include "listing/listing_file.h"
#include "strdump/export.h"
#include "strdump/strdump.h"
#include "strdump/text.h"
#include "strdump/translate.h"
#include "text/decode.h"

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

namespace {

using strdump::Damage;
using strdump::LoadedContainer;
using strdump::LoadOutcome;
using strdump::RecordCursor;
using strdump::SelectedRecord;

PyTypeObject* record_type = nullptr;

// Sets the Python error for a C++ exception caught on its way out.
void set_error_from_exception() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
}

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

// ---- sources: a loaded file, or a borrowed buffer of bytes ----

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

// A format of one-byte items: 'B', 'b' or 'c', with or without a byte-order sign.
bool is_byte_format(const char* format) {
  if (format == nullptr) return true;  // unsigned bytes
  if (std::strchr("@=<>!", format[0]) != nullptr && format[0] != '\0') ++format;
  return (format[0] == 'B' || format[0] == 'b' || format[0] == 'c') && format[1] == '\0';
}

// Takes `object`'s buffer into `source`. It must be one C-contiguous run of
// bytes: the walk reads it as such, so strides or wider items are refused.
// A buffer larger than a container can be is refused as the command
// refuses such a file.
bool take_buffer(PyObject* object, const char* caller, Source& source) {
  if (!PyObject_CheckBuffer(object)) {
    PyErr_Format(PyExc_TypeError,
                 "%s() takes a path (str or os.PathLike), a bytes-like container or a file "
                 "opened in binary mode, not %.200s",
                 caller, Py_TYPE(object)->tp_name);
    return false;
  }
  const auto not_contiguous = [&] {
    PyErr_Format(PyExc_BufferError,
                 "%s() needs the container as one C-contiguous run of bytes; this %.200s is "
                 "not contiguous (strided or reversed): pass bytes(...) of it",
                 caller, Py_TYPE(object)->tp_name);
    return false;
  };
  if (PyObject_GetBuffer(object, &source.view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) < 0) {
    if (!PyErr_ExceptionMatches(PyExc_BufferError)) return false;
    PyErr_Clear();
    return not_contiguous();
  }
  source.has_view = true;
  if (!PyBuffer_IsContiguous(&source.view, 'C')) return not_contiguous();
  if (source.view.itemsize != 1 || !is_byte_format(source.view.format)) {
    PyErr_Format(PyExc_TypeError,
                 "%s() needs the container as bytes; this %.200s holds items of %zd bytes "
                 "(format '%s'): pass its bytes, e.g. memoryview(x).cast('B')",
                 caller, Py_TYPE(object)->tp_name, source.view.itemsize,
                 source.view.format != nullptr ? source.view.format : "B");
    return false;
  }
  const auto size = static_cast<std::uint64_t>(source.view.len);
  if (size > strdump::max_container_size) {
    std::string reason;
    try {
      reason = strdump::oversize_reason(size);
    } catch (...) {
      set_error_from_exception();
      return false;
    }
    PyErr_Format(PyExc_ValueError, "%s(): %s", caller, reason.c_str());
    return false;
  }
  return true;
}

// Loads the file `path` (file system bytes) into `source` without the GIL;
// raises OSError as open() would, naming `shown`, when it cannot.
bool load(PyObject* path, PyObject* shown, Source& source) {
  char* name = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(path, &name, &size) < 0) return false;
  if (std::strlen(name) != static_cast<std::size_t>(size)) {
    PyErr_SetString(PyExc_ValueError, "embedded null byte in path");
    return false;
  }
  if (!without_gil([&] { source.file = strdump::load_file(name); })) return false;
  switch (source.file.outcome) {
    case LoadOutcome::loaded:
      return true;
    case LoadOutcome::cannot_open:
      errno = source.file.error.value();
      PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, shown);
      return false;
    case LoadOutcome::refused:
      break;
  }
  Ref message(PyUnicode_FromFormat("%s: %R", source.file.reason.c_str(), shown));
  if (message) PyErr_SetObject(PyExc_OSError, message.get());
  return false;
}

// ---- records and damage as Python objects ----

const strdump::CodePageTable* shift_jis = nullptr;

// The bytes of a record that its text shows: those before the first zero
// byte. A zero byte decodes to U+0000 alone, so the text ends there, and
// the bytes after it (perhaps most of a huge string) are never decoded.
std::span<const std::uint8_t> text_bytes(std::span<const std::uint8_t> raw) {
  const void* nul = std::memchr(raw.data(), 0, raw.size());
  return nul == nullptr ? raw : raw.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - raw.data()));
}

// Decodes `kept` (no zero byte in it) into `out`, room for a unit a byte;
// returns the units, cut at a U+0000 should one come out all the same.
std::size_t decode_text(std::span<const std::uint8_t> kept, char16_t* out) {
  const std::size_t units = strdump::decode_into(*shift_jis, kept, out);
  return std::min(units, std::u16string_view(out, units).find(u'\0'));
}

// Copies of at least this many bytes are made without the GIL.
constexpr std::size_t large_copy = std::size_t{1} << 20;

PyObject* make_bytes(std::span<const std::uint8_t> raw) {
  if (raw.size() < large_copy) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(raw.data()),
                                     static_cast<Py_ssize_t>(raw.size()));
  }
  Ref out(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(raw.size())));
  if (!out) return nullptr;
  char* into = PyBytes_AS_STRING(out.get());
  if (!without_gil([&] { std::memcpy(into, raw.data(), raw.size()); })) return nullptr;
  return out.release();
}

// The largest unit of `text`: which kind of str holds it.
char16_t widest_unit(std::u16string_view text) {
  char16_t widest = 0;
  for (const char16_t unit : text) widest = std::max(widest, unit);
  return widest;
}

// A str of `text`, whose largest unit is `widest`, written in place in the
// narrowest kind that holds it. Each unit is one code point, as the
// listing shows it.
PyObject* make_text(std::u16string_view text, char16_t widest) {
  PyObject* out = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), widest);
  if (out == nullptr || text.empty()) return out;
  if (PyUnicode_KIND(out) == PyUnicode_1BYTE_KIND) {
    Py_UCS1* into = PyUnicode_1BYTE_DATA(out);
    for (const char16_t unit : text) *into++ = static_cast<Py_UCS1>(unit);
  } else {
    std::memcpy(PyUnicode_2BYTE_DATA(out), text.data(), text.size() * sizeof(char16_t));
  }
  return out;
}

// A record: its four numbers kept as C integers (made into Python ints only
// when asked for), its raw bytes and its text. Immutable, compared and
// hashed by value, pickled by its fields. Not tracked by the collector: it
// holds a bytes and a str, and can be in no cycle. The records that read()
// and records() make hold their bytes alone at first, in the record object
// itself (one allocation, not two), and make the bytes object and the text
// when they are first asked for, so that a caller pays for what it looks at.
struct RecordObject {
  PyObject_VAR_HEAD  // ob_size: the raw bytes held in the object, after it
  std::uint32_t group;
  std::uint32_t record;
  std::uint32_t offset;
  std::int32_t length;
  PyObject* raw;   // null until first asked for when the bytes are held inline
  PyObject* text;  // null until first asked for: decoded from the raw bytes then
};

RecordObject* as_record(PyObject* object) { return reinterpret_cast<RecordObject*>(object); }

// Where a record's inline bytes are: right after its fields.
std::uint8_t* inline_bytes(RecordObject* r) { return reinterpret_cast<std::uint8_t*>(r) + sizeof(RecordObject); }

// The record's raw bytes, wherever they are held.
std::span<const std::uint8_t> raw_of(const RecordObject* r) {
  if (r->raw != nullptr) {
    return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(r->raw)),
            static_cast<std::size_t>(PyBytes_GET_SIZE(r->raw))};
  }
  return {inline_bytes(const_cast<RecordObject*>(r)), static_cast<std::size_t>(Py_SIZE(r))};
}

// A record whose raw bytes are the bytes object `raw`, or, when that is
// null, `held` copied into the object. Takes the references to `raw` and
// `text` (null: decoded when first asked for).
PyObject* new_record(PyTypeObject* type, std::uint32_t group, std::uint32_t index, std::uint32_t offset,
                     std::int32_t length, PyObject* raw, std::span<const std::uint8_t> held, PyObject* text) {
  if (raw != nullptr) held = {};
  // Every field is set below and the type is not tracked by the collector:
  // the generic allocation's zeroing and checks are not needed.
  PyObject* object = static_cast<PyObject*>(PyObject_Malloc(sizeof(RecordObject) + held.size()));
  if (object == nullptr) {
    Py_XDECREF(raw);
    Py_XDECREF(text);
    return PyErr_NoMemory();
  }
  PyObject_InitVar(reinterpret_cast<PyVarObject*>(object), type, static_cast<Py_ssize_t>(held.size()));
  RecordObject* r = as_record(object);
  r->group = group;
  r->record = index;
  r->offset = offset;
  r->length = length;
  r->raw = raw;
  r->text = text;
  if (!held.empty()) std::memcpy(inline_bytes(r), held.data(), held.size());
  return object;
}

// A field made when first asked for: `made` goes into `slot` unless another
// thread filled it meanwhile (making an object can run other code, and a
// large text is made without the GIL), so that every caller gets the first.
// Takes the reference to `made`; returns a new one to what the slot holds.
PyObject* keep_first(PyObject*& slot, PyObject* made) {
  if (slot == nullptr) {
    slot = made;
  } else {
    Py_DECREF(made);
  }
  return Py_NewRef(slot);
}

// The record's text, a new reference: made from its raw bytes the first
// time, and kept. A text of a large string is decoded without the GIL.
PyObject* record_text(PyObject* self) {
  RecordObject* r = as_record(self);
  if (r->text != nullptr) return Py_NewRef(r->text);
  const std::span<const std::uint8_t> raw = text_bytes(raw_of(r));
  // Most texts are short: decoded on the stack, else in a buffer of their size.
  char16_t small[256];
  std::u16string large;
  std::u16string_view decoded;
  char16_t widest = 0;
  const auto decode = [&] {
    char16_t* out = small;
    if (raw.size() > std::size(small)) {
      large.resize(raw.size());
      out = large.data();
    }
    decoded = std::u16string_view(out, decode_text(raw, out));
    widest = widest_unit(decoded);
  };
  if (raw.size() >= large_copy) {
    if (!without_gil(decode)) return nullptr;
  } else {
    try {
      decode();
    } catch (...) {
      set_error_from_exception();
      return nullptr;
    }
  }
  PyObject* text = make_text(decoded, widest);
  if (text == nullptr) return nullptr;
  // The GIL is let go above for a large text.
  return keep_first(r->text, text);
}

PyObject* record_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"group", "record", "offset", "length", "raw", "text", nullptr};
  unsigned long group = 0;
  unsigned long index = 0;
  unsigned long offset = 0;
  long length = 0;
  PyObject* raw = nullptr;
  PyObject* text = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "kkklSU:Record", const_cast<char**>(keywords), &group, &index,
                                   &offset, &length, &raw, &text)) {
    return nullptr;
  }
  constexpr unsigned long most = std::numeric_limits<std::uint32_t>::max();
  if (group > most || index > most || offset > most || length < std::numeric_limits<std::int32_t>::min() ||
      length > std::numeric_limits<std::int32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, "Record(): a field is out of its 32-bit range");
    return nullptr;
  }
  // The length is the byte count of raw, as in every record the walk lists:
  // the export writes it as a count, and a reader would take it as one.
  if (length != PyBytes_GET_SIZE(raw)) {
    PyErr_Format(PyExc_ValueError, "Record(): length %ld is not the %zd bytes of raw", length, PyBytes_GET_SIZE(raw));
    return nullptr;
  }
  return new_record(type, static_cast<std::uint32_t>(group), static_cast<std::uint32_t>(index),
                    static_cast<std::uint32_t>(offset), static_cast<std::int32_t>(length), Py_NewRef(raw), {},
                    Py_NewRef(text));
}

void record_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_XDECREF(as_record(self)->raw);
  Py_XDECREF(as_record(self)->text);
  type->tp_free(self);
  Py_DECREF(type);
}

// The record's raw bytes as a bytes object, a new reference: made from the
// bytes it holds the first time, and kept.
PyObject* record_raw(PyObject* self) {
  RecordObject* r = as_record(self);
  if (r->raw == nullptr) {
    PyObject* raw = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(inline_bytes(r)), Py_SIZE(r));
    if (raw == nullptr) return nullptr;
    return keep_first(r->raw, raw);
  }
  return Py_NewRef(r->raw);
}

// The fields as a tuple: for pickling and hashing.
PyObject* record_fields(PyObject* self) {
  const RecordObject* r = as_record(self);
  PyObject* raw = record_raw(self);
  if (raw == nullptr) return nullptr;
  PyObject* text = record_text(self);
  if (text == nullptr) {
    Py_DECREF(raw);
    return nullptr;
  }
  return Py_BuildValue("(kkklNN)", static_cast<unsigned long>(r->group), static_cast<unsigned long>(r->record),
                       static_cast<unsigned long>(r->offset), static_cast<long>(r->length), raw, text);
}

PyObject* record_reduce(PyObject* self, PyObject*) {
  PyObject* fields = record_fields(self);
  if (fields == nullptr) return nullptr;
  return Py_BuildValue("(ON)", reinterpret_cast<PyObject*>(Py_TYPE(self)), fields);
}

PyObject* record_repr(PyObject* self) {
  const RecordObject* r = as_record(self);
  // The offset as the listing writes it.
  char offset[16];
  std::snprintf(offset, sizeof offset, "0x%08lX", static_cast<unsigned long>(r->offset));
  Ref text(record_text(self));
  if (!text) return nullptr;
  return PyUnicode_FromFormat("Record(group=%lu, record=%lu, offset=%s, length=%ld, text=%R)",
                              static_cast<unsigned long>(r->group), static_cast<unsigned long>(r->record), offset,
                              static_cast<long>(r->length), text.get());
}

PyObject* record_richcompare(PyObject* self, PyObject* other, int op);

Py_hash_t record_hash(PyObject* self) {
  Ref fields(record_fields(self));
  if (!fields) return -1;
  return PyObject_Hash(fields.get());
}

PyObject* get_group(PyObject* self, void*) { return PyLong_FromUnsignedLong(as_record(self)->group); }
PyObject* get_record(PyObject* self, void*) { return PyLong_FromUnsignedLong(as_record(self)->record); }
PyObject* get_offset(PyObject* self, void*) { return PyLong_FromUnsignedLong(as_record(self)->offset); }
PyObject* get_length(PyObject* self, void*) { return PyLong_FromLong(as_record(self)->length); }
PyObject* get_raw(PyObject* self, void*) { return record_raw(self); }
PyObject* get_text(PyObject* self, void*) { return record_text(self); }

PyGetSetDef record_getset[] = {
    {"group", get_group, nullptr, "The group entry it was reached from, from 0.", nullptr},
    {"record", get_record, nullptr, "Its place in the record table, from 0.", nullptr},
    {"offset", get_offset, nullptr, "Its string's offset in the string pool.", nullptr},
    {"length", get_length, nullptr, "Its string's byte length (always > 0).", nullptr},
    {"raw", get_raw, nullptr, "The string's bytes in the pool, as stored (code page 932).", nullptr},
    {"text", get_text, nullptr,
     "The decoded text, cut at the first U+0000, as the listing shows it; a line feed stays '\\n' "
     "(the listing stores it as CR LF).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef record_methods[] = {
    {"__reduce__", record_reduce, METH_NOARGS, "For pickle and copy: the type and the fields."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot record_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(record_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(record_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(record_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(record_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(record_richcompare)},
    {Py_tp_getset, record_getset},
    {Py_tp_methods, record_methods},
    {Py_tp_doc, const_cast<char*>("Record(group, record, offset, length, raw, text)\n--\n\n"
                                  "One listed string, in walk order: one line of the listing.")},
    {0, nullptr},
};

PyType_Spec record_spec = {
    "strdump.Record",
    sizeof(RecordObject),
    1,  // the raw bytes held inline
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    record_slots,
};

PyObject* record_richcompare(PyObject* self, PyObject* other, int op) {
  if (!PyObject_TypeCheck(other, Py_TYPE(self)) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
  const RecordObject* a = as_record(self);
  const RecordObject* b = as_record(other);
  bool same = a->group == b->group && a->record == b->record && a->offset == b->offset && a->length == b->length;
  if (same) {
    const std::span<const std::uint8_t> x = raw_of(a), y = raw_of(b);
    same = x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
  }
  // Two texts yet to be decoded from equal bytes are equal.
  if (same && (a->text != nullptr || b->text != nullptr)) {
    Ref x(record_text(self)), y(record_text(other));
    if (!x || !y) return nullptr;
    const int equal = PyObject_RichCompareBool(x.get(), y.get(), Py_EQ);
    if (equal < 0) return nullptr;
    same = equal == 1;
  }
  return PyBool_FromLong((op == Py_EQ) == same);
}

PyObject* make_record(const SelectedRecord& r) {
  // A large string goes into a bytes object of its own, copied without the
  // GIL; asking for its raw bytes then makes no second copy.
  PyObject* raw = nullptr;
  if (r.bytes.size() >= large_copy) {
    raw = make_bytes(r.bytes);
    if (raw == nullptr) return nullptr;
  }
  return new_record(record_type, r.group, r.record, r.offset, r.length, raw, r.bytes, nullptr);
}

// The damage's facts for the package's Damage: None for a sound container,
// else (no_header, table_cut, cut_at_group, records_left_out, first_record,
// first_position, first_reason, message).
PyObject* damage_facts(const Damage& damage) {
  if (!damage.any()) return Py_NewRef(Py_None);
  std::string message;
  try {
    message = strdump::describe(damage);
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
  return Py_BuildValue("(NNkKkkss)", PyBool_FromLong(damage.no_header), PyBool_FromLong(damage.table_cut),
                       static_cast<unsigned long>(damage.cut_at_group),
                       static_cast<unsigned long long>(damage.records_left_out),
                       static_cast<unsigned long>(damage.first_record),
                       static_cast<unsigned long>(damage.first_position),
                       damage.first_reason.c_str(), message.c_str());
}

// ---- read: every record at once ----

// Records walked without the GIL, waiting for their objects: a batch's
// bytes are copied in a few milliseconds, so Ctrl-C is heard between them.
struct Batch {
  std::vector<SelectedRecord> records;

  static constexpr std::size_t most_records = 4096;
  static constexpr std::size_t most_bytes = std::size_t{1} << 22;

  // Fills the batch from the cursor; false once the walk is over.
  bool fill(RecordCursor& cursor) {
    records.clear();
    std::size_t bytes = 0;
    while (records.size() < most_records && bytes < most_bytes) {
      const std::optional<SelectedRecord> next = cursor.next();
      if (!next) return false;
      records.push_back(*next);
      bytes += next->bytes.size();
    }
    return true;
  }
};

PyObject* read_records(const Source& source) {
  // The records are counted by a walk of their own, which costs little
  // beside making their objects, so that they go straight into a tuple of
  // their number: no list grown by copies, no copy of it into the tuple.
  std::size_t count = 0;
  if (!without_gil([&] {
        for (RecordCursor counter(source.bytes()); counter.next();) ++count;
      })) {
    return nullptr;
  }
  if (count > static_cast<std::size_t>(PY_SSIZE_T_MAX / sizeof(PyObject*))) return PyErr_NoMemory();
  Ref tuple(PyTuple_New(static_cast<Py_ssize_t>(count)));
  if (!tuple) return nullptr;
  RecordCursor cursor(source.bytes());
  Batch batch;
  std::size_t made = 0;
  for (bool more = true; more;) {
    if (!without_gil([&] { more = batch.fill(cursor); })) return nullptr;
    for (std::size_t i = 0; i < batch.records.size() && made < count; ++i) {
      PyObject* record = make_record(batch.records[i]);
      if (record == nullptr) return nullptr;
      PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(made++), record);
    }
    if (PyErr_CheckSignals() < 0) return nullptr;
  }
  // The second walk sees what the first saw, unless another thread wrote to
  // a writable buffer meanwhile: then the tuple keeps no more records than
  // it has room for, and is cut to fewer.
  if (made < count && _PyTuple_Resize(tuple.address(), static_cast<Py_ssize_t>(made)) < 0) return nullptr;
  PyObject* damage = damage_facts(cursor.damage());
  if (damage == nullptr) return nullptr;
  return Py_BuildValue("(NN)", tuple.release(), damage);
}

PyObject* read_path(PyObject*, PyObject* args) {
  PyObject* path = nullptr;
  PyObject* shown = nullptr;
  if (!PyArg_ParseTuple(args, "SO:read_path", &path, &shown)) return nullptr;
  Source source;
  if (!load(path, shown, source)) return nullptr;
  return read_records(source);
}

PyObject* read_bytes(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  const char* caller = nullptr;
  if (!PyArg_ParseTuple(args, "Os:read_bytes", &data, &caller)) return nullptr;
  Source source;
  if (!take_buffer(data, caller, source)) return nullptr;
  return read_records(source);
}

// ---- listing: rendered straight into the bytes object it is handed in ----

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

// The listing grows in the bytes object that is returned: a batch of records
// is walked, the object is enlarged when their lines might not fit (a
// reallocation that moves pages, not bytes, once it is large), and the
// lines are written straight into it. At the end it shrinks to the listing.
PyObject* render(const Source& source) {
  const std::span<const std::uint8_t> container = source.bytes();
  Py_ssize_t capacity = static_cast<Py_ssize_t>(std::min<std::size_t>(container.size(), std::size_t{1} << 30)) + 4096;
  Ref out(PyBytes_FromStringAndSize(nullptr, capacity));
  if (!out) return nullptr;
  auto storage = [&] {
    return std::span(reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out.get())), static_cast<std::size_t>(capacity));
  };
  ask_for_huge_pages(storage());
  std::optional<strdump::Listing> listing;
  if (!without_gil([&] { listing.emplace(storage()); })) return nullptr;
  RecordCursor cursor(container);
  const std::uint8_t* const end = container.data() + container.size();
  std::vector<SelectedRecord> batch;
  for (bool more = true; more;) {
    std::uint64_t need = strdump::listing_text_overrun;
    if (!without_gil([&] {
          batch.clear();
          while (batch.size() < Batch::most_records * 4) {
            const std::optional<SelectedRecord> next = cursor.next();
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
          for (const SelectedRecord& record : batch) listing->write_line(record, end);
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

// ---- dump: the command's run ----

PyObject* dump(PyObject*, PyObject* args) {
  const char* path = nullptr;
  if (!PyArg_ParseTuple(args, "y:dump", &path)) return nullptr;
  int status = 0;
  if (!without_gil([&] { status = strdump::dump(path); })) return nullptr;
  return PyLong_FromLong(status);
}

PyObject* dump_captured(PyObject*, PyObject* args) {
  const char* path = nullptr;
  if (!PyArg_ParseTuple(args, "y:dump_captured", &path)) return nullptr;
  strdump::DumpResult result;
  if (!without_gil([&] { result = strdump::dump_captured(path); })) return nullptr;
  return Py_BuildValue("(iy#y#)", result.status, result.out.data(), static_cast<Py_ssize_t>(result.out.size()),
                       result.err.data(), static_cast<Py_ssize_t>(result.err.size()));
}

// ---- Walk: the records one at a time ----

struct WalkObject {
  PyObject_HEAD
  Source* source;
  RecordCursor* cursor;
};

void walk_free_state(WalkObject* self) {
  delete self->cursor;
  delete self->source;
  self->cursor = nullptr;
  self->source = nullptr;
}

PyObject* walk_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"source", "path", "caller", nullptr};
  PyObject* object = nullptr;
  PyObject* path = nullptr;
  const char* caller = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOs:Walk", const_cast<char**>(keywords), &object, &path,
                                   &caller)) {
    return nullptr;
  }
  Ref self(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  auto* walk = reinterpret_cast<WalkObject*>(self.get());
  walk->source = new (std::nothrow) Source;
  if (walk->source == nullptr) return PyErr_NoMemory();
  if (path != Py_None) {
    if (!PyBytes_Check(path)) {
      PyErr_SetString(PyExc_TypeError, "Walk(): path is bytes or None");
      return nullptr;
    }
    if (!load(path, object, *walk->source)) return nullptr;
  } else if (!take_buffer(object, caller, *walk->source)) {
    return nullptr;
  }
  walk->cursor = new (std::nothrow) RecordCursor(walk->source->bytes());
  if (walk->cursor == nullptr) return PyErr_NoMemory();
  return self.release();
}

void walk_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  walk_free_state(reinterpret_cast<WalkObject*>(self));
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* walk_next(PyObject* self) {
  auto* walk = reinterpret_cast<WalkObject*>(self);
  if (walk->cursor == nullptr) return nullptr;
  try {
    const std::optional<SelectedRecord> next = walk->cursor->next();
    if (!next) return nullptr;  // StopIteration
    return make_record(*next);
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
}

PyObject* walk_damage(PyObject* self, PyObject*) {
  auto* walk = reinterpret_cast<WalkObject*>(self);
  if (walk->cursor == nullptr) return Py_NewRef(Py_None);
  return damage_facts(walk->cursor->damage());
}

PyMethodDef walk_methods[] = {
    {"_damage_facts", walk_damage, METH_NOARGS, "The damage's facts so far, or None."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot walk_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(walk_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(walk_dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(walk_next)},
    {Py_tp_methods, walk_methods},
    {Py_tp_doc, const_cast<char*>("The records of a container, one at a time.")},
    {0, nullptr},
};

PyType_Spec walk_spec = {
    "strdump._strdump.Walk",
    sizeof(WalkObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    walk_slots,
};

// ---- translations back into a container, and two versions compared ----

// The byte that `object` (an int, or what has __index__) stands for; -1,
// with ValueError or TypeError set, for anything else. Never wrapped: 2**64 + 65
// is no byte.
int byte_of(PyObject* object, const char* caller, const char* name) {
  Ref index(PyNumber_Index(object));
  if (!index) return -1;
  int overflow = 0;
  const long value = PyLong_AsLongAndOverflow(index.get(), &overflow);
  if (value == -1 && PyErr_Occurred()) return -1;
  if (overflow != 0 || value < 0 || value > 255) {
    PyErr_Format(PyExc_ValueError, "%s(): %s is a byte, 0 to 255, not %S", caller, name, index.get());
    return -1;
  }
  return static_cast<int>(value);
}

// apply_bytes(data, {record: text}, grow, pad, allow_code_changes) -> (bytes or None, [(record, message)], grown_by);
// a translation applied with a different number of line feeds than its source is a UserWarning
PyObject* apply_bytes(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  PyObject* translations = nullptr;
  int grow = 0;
  PyObject* pad_object = nullptr;
  int allow_code_changes = 0;
  if (!PyArg_ParseTuple(args, "OO!pOp:apply_bytes", &data, &PyDict_Type, &translations, &grow, &pad_object,
                        &allow_code_changes)) {
    return nullptr;
  }
  const int pad = byte_of(pad_object, "apply", "pad");
  if (pad < 0) return nullptr;
  std::vector<strdump::Translation> list;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t at = 0;
  while (PyDict_Next(translations, &at, &key, &value)) {
    const unsigned long record = PyLong_AsUnsignedLong(key);
    if (PyErr_Occurred()) return nullptr;
    if (record > 0xFFFFFFFFul) {
      PyErr_SetString(PyExc_OverflowError, "apply(): a record number is below 2**32");
      return nullptr;
    }
    // A lone surrogate raises UnicodeEncodeError here, which the package
    // turns into EncodeError.
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (text == nullptr) return nullptr;
    try {
      list.push_back(strdump::Translation{static_cast<std::uint32_t>(record),
                                          std::string(text, static_cast<std::size_t>(size)), std::nullopt});
    } catch (...) {
      set_error_from_exception();
      return nullptr;
    }
  }
  Source source;
  if (!take_buffer(data, "apply", source)) return nullptr;
  strdump::Applied applied;
  if (!without_gil([&] {
        applied = strdump::apply_translations(
            source.bytes(), list,
            strdump::ApplyOptions{grow != 0, static_cast<std::uint8_t>(pad), allow_code_changes != 0});
      })) {
    return nullptr;
  }
  if (applied.ok) {
    for (const strdump::Warning& w : applied.warnings) {
      // Level 2: the caller of strdump.apply().
      if (PyErr_WarnEx(PyExc_UserWarning, w.message.c_str(), 2) < 0) return nullptr;
    }
  }
  Ref refusals(PyList_New(0));
  if (!refusals) return nullptr;
  for (const strdump::Refusal& r : applied.refusals) {
    Ref item(Py_BuildValue("(ks#)", static_cast<unsigned long>(r.record), r.message.data(),
                           static_cast<Py_ssize_t>(r.message.size())));
    if (!item || PyList_Append(refusals.get(), item.get()) < 0) return nullptr;
  }
  Ref bytes(applied.ok ? PyBytes_FromStringAndSize(reinterpret_cast<const char*>(applied.bytes.data()),
                                                    static_cast<Py_ssize_t>(applied.bytes.size()))
                       : Py_NewRef(Py_None));
  if (!bytes) return nullptr;
  return Py_BuildValue("(OOK)", bytes.get(), refusals.get(), static_cast<unsigned long long>(applied.grown_by));
}

// diff_bytes(old, new) -> [(kind, old_record, new_record, old_offset, new_offset, old_raw, new_raw)]
PyObject* diff_bytes(PyObject*, PyObject* args) {
  PyObject* old_data = nullptr;
  PyObject* new_data = nullptr;
  if (!PyArg_ParseTuple(args, "OO:diff_bytes", &old_data, &new_data)) return nullptr;
  Source old_source, new_source;
  if (!take_buffer(old_data, "diff", old_source) || !take_buffer(new_data, "diff", new_source)) return nullptr;
  strdump::Diff diff;
  if (!without_gil([&] { diff = strdump::diff_containers(old_source.bytes(), new_source.bytes()); })) return nullptr;
  Ref out(PyList_New(0));
  if (!out) return nullptr;
  const auto side = [](const std::optional<std::uint32_t>& record) {
    return record ? PyLong_FromUnsignedLong(*record) : Py_NewRef(Py_None);
  };
  for (const strdump::DiffEntry& e : diff.entries) {
    Ref old_record(side(e.old_record)), new_record(side(e.new_record));
    if (!old_record || !new_record) return nullptr;
    const std::string_view kind = strdump::diff_kind_name(e.kind);
    Ref item(Py_BuildValue("(s#OOkky#y#)", kind.data(), static_cast<Py_ssize_t>(kind.size()), old_record.get(),
                           new_record.get(), static_cast<unsigned long>(e.old_offset),
                           static_cast<unsigned long>(e.new_offset), e.old_raw.data(),
                           static_cast<Py_ssize_t>(e.old_raw.size()), e.new_raw.data(),
                           static_cast<Py_ssize_t>(e.new_raw.size())));
    if (!item || PyList_Append(out.get(), item.get()) < 0) return nullptr;
  }
  return out.release();
}

// ---- code page 932 text: the strict encoder and the byte notation ----

// encode(text, notation) -> bytes, or (column, refused character, reason)
// when a character is refused. A lone surrogate cannot reach the encoder:
// it raises UnicodeEncodeError here, which the package turns into a refusal.
PyObject* encode(PyObject*, PyObject* args) {
  PyObject* text = nullptr;
  int notation = 0;
  if (!PyArg_ParseTuple(args, "Up:encode", &text, &notation)) return nullptr;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) return nullptr;
  strdump::Encoded encoded;
  // The UTF-8 form is cached in the str, which the caller holds.
  const std::string_view view(utf8, static_cast<std::size_t>(size));
  if (!without_gil([&] { encoded = notation ? strdump::from_notation(view) : strdump::encode_cp932(view); })) {
    return nullptr;
  }
  if (!encoded.ok) {
    return Py_BuildValue("(nks#)", static_cast<Py_ssize_t>(encoded.column), static_cast<unsigned long>(encoded.refused),
                         encoded.reason.data(), static_cast<Py_ssize_t>(encoded.reason.size()));
  }
  return PyBytes_FromStringAndSize(encoded.bytes.data(), static_cast<Py_ssize_t>(encoded.bytes.size()));
}

// to_notation(raw, caller) -> str
PyObject* to_notation(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  const char* caller = nullptr;
  if (!PyArg_ParseTuple(args, "Os:to_notation", &data, &caller)) return nullptr;
  Source source;
  if (!take_buffer(data, caller, source)) return nullptr;
  std::string text;
  if (!without_gil([&] { text = strdump::to_notation(source.bytes()); })) return nullptr;
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

// ---- export: a container's translation file ----

// The format and the options as the package passes them: "po", "pot",
// "jsonl" or "csv", and the file, language and date as str.
bool export_options(const char* format_name, PyObject* file, PyObject* language, PyObject* date,
                    strdump::ExportFormat& format, strdump::ExportOptions& options) {
  const std::string_view name(format_name);
  if (name == "po") {
    format = strdump::ExportFormat::po;
  } else if (name == "pot") {
    format = strdump::ExportFormat::pot;
  } else if (name == "jsonl") {
    format = strdump::ExportFormat::jsonl;
  } else if (name == "csv") {
    format = strdump::ExportFormat::csv;
  } else {
    PyErr_Format(PyExc_ValueError, "export(): format is 'po', 'pot', 'jsonl' or 'csv', not '%s'", format_name);
    return false;
  }
  for (auto [object, field] : {std::pair{file, &options.file}, std::pair{language, &options.language},
                               std::pair{date, &options.date}}) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr) return false;
    try {
      field->assign(utf8, static_cast<std::size_t>(size));
    } catch (...) {
      set_error_from_exception();
      return false;
    }
  }
  return true;
}

// The file grows in the bytes object that is returned, as the listing
// does: a batch of records is walked and its entries written to a block
// without the GIL, and the block is copied to the file's end. A str of the
// file would take a copy more, and two bytes a character for all of it as
// soon as one character is beyond Latin-1. -> (bytes, damage facts)
PyObject* export_source(const Source& source, strdump::ExportFormat format, const strdump::ExportOptions& options) {
  const std::size_t input = source.bytes().size();
  Py_ssize_t capacity = static_cast<Py_ssize_t>(std::min<std::size_t>(input * 2, std::size_t{1} << 30)) + 65536;
  Ref out(PyBytes_FromStringAndSize(nullptr, capacity));
  if (!out) return nullptr;
  auto storage = [&] {
    return std::span(reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out.get())), static_cast<std::size_t>(capacity));
  };
  ask_for_huge_pages(storage());
  std::size_t size = 0;
  std::optional<strdump::Exporter> exporter;
  std::string block;
  RecordCursor cursor(source.bytes());
  const std::uint8_t* const end = source.bytes().data() + input;
  constexpr std::size_t block_size = std::size_t{1} << 20;
  for (bool more = true, started = false; more;) {
    if (!without_gil([&] {
          block.clear();
          if (!started) {
            block.reserve(2 * block_size);
            exporter.emplace(format, options);
            exporter->start(block);
            started = true;
          }
          while (block.size() < block_size) {
            const std::optional<SelectedRecord> r = cursor.next();
            if (!r) {
              more = false;
              return;
            }
            // The container may be read past a string's end: its text is decoded in whole blocks.
            exporter->add(strdump::ExportEntry{r->group, r->index, r->offset, r->length, r->bytes, end}, block);
          }
        })) {
      return nullptr;
    }
    if (block.size() > static_cast<std::size_t>(capacity) - size) {
      const std::uint64_t wanted = std::max<std::uint64_t>(std::uint64_t{size} + block.size(),
                                                           static_cast<std::uint64_t>(capacity) * 2);
      if (wanted > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
      if (_PyBytes_Resize(out.address(), static_cast<Py_ssize_t>(wanted)) < 0) return nullptr;
      capacity = static_cast<Py_ssize_t>(wanted);
      ask_for_huge_pages(storage());
    }
    // The bytes object is this call's alone until returned: a large block
    // (a huge string's entry) is copied into it without the GIL.
    std::uint8_t* const into = storage().data() + size;
    if (block.size() < large_copy) {
      std::memcpy(into, block.data(), block.size());
    } else if (!without_gil([&] { std::memcpy(into, block.data(), block.size()); })) {
      return nullptr;
    }
    size += block.size();
    if (PyErr_CheckSignals() < 0) return nullptr;
  }
  if (_PyBytes_Resize(out.address(), static_cast<Py_ssize_t>(size)) < 0) return nullptr;
  PyObject* damage = damage_facts(cursor.damage());
  if (damage == nullptr) return nullptr;
  return Py_BuildValue("(NN)", out.release(), damage);
}

// export_path(path: bytes, shown, format, file, language, date) -> (bytes, damage facts)
PyObject* export_path(PyObject*, PyObject* args) {
  PyObject* path = nullptr;
  PyObject* shown = nullptr;
  const char* format_name = nullptr;
  PyObject *file = nullptr, *language = nullptr, *date = nullptr;
  if (!PyArg_ParseTuple(args, "SOsUUU:export_path", &path, &shown, &format_name, &file, &language, &date)) {
    return nullptr;
  }
  strdump::ExportFormat format{};
  strdump::ExportOptions options;
  if (!export_options(format_name, file, language, date, format, options)) return nullptr;
  Source source;
  if (!load(path, shown, source)) return nullptr;
  return export_source(source, format, options);
}

// export_bytes(data, caller, format, file, language, date) -> (bytes, damage facts)
PyObject* export_bytes(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  const char* caller = nullptr;
  const char* format_name = nullptr;
  PyObject *file = nullptr, *language = nullptr, *date = nullptr;
  if (!PyArg_ParseTuple(args, "OssUUU:export_bytes", &data, &caller, &format_name, &file, &language, &date)) {
    return nullptr;
  }
  strdump::ExportFormat format{};
  strdump::ExportOptions options;
  if (!export_options(format_name, file, language, date, format, options)) return nullptr;
  Source source;
  if (!take_buffer(data, caller, source)) return nullptr;
  return export_source(source, format, options);
}

// export_records(records, format, file, language, date) -> bytes: the file
// for Record objects of the caller's choosing, in the order given.
PyObject* export_records(PyObject*, PyObject* args) {
  PyObject* records = nullptr;
  const char* format_name = nullptr;
  PyObject *file = nullptr, *language = nullptr, *date = nullptr;
  if (!PyArg_ParseTuple(args, "OsUUU:export_records", &records, &format_name, &file, &language, &date)) {
    return nullptr;
  }
  strdump::ExportFormat format{};
  strdump::ExportOptions options;
  if (!export_options(format_name, file, language, date, format, options)) return nullptr;
  // A tuple of its own: it holds every record, and records hold their raw
  // bytes, while the entries are written without the GIL.
  Ref held(PySequence_Tuple(records));
  if (!held) return nullptr;
  const Py_ssize_t count = PyTuple_GET_SIZE(held.get());
  std::vector<strdump::ExportEntry> entries;
  try {
    entries.reserve(static_cast<std::size_t>(count));
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(held.get(), i);
    if (!PyObject_TypeCheck(item, record_type)) {
      PyErr_Format(PyExc_TypeError, "export_records() takes strdump.Record objects, not %.200s",
                   Py_TYPE(item)->tp_name);
      return nullptr;
    }
    const RecordObject* r = as_record(item);
    entries.push_back(strdump::ExportEntry{r->group, r->record, r->offset, r->length, raw_of(r)});
  }
  std::string out;
  if (!without_gil([&] {
        strdump::Exporter exporter(format, options);
        exporter.start(out);
        for (const strdump::ExportEntry& entry : entries) exporter.add(entry, out);
      })) {
    return nullptr;
  }
  return PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

PyMethodDef methods[] = {
    {"read_path", read_path, METH_VARARGS, "read_path(path: bytes, shown) -> (records, damage facts)"},
    {"read_bytes", read_bytes, METH_VARARGS, "read_bytes(data, caller) -> (records, damage facts)"},
    {"listing_path", listing_path, METH_VARARGS, "listing_path(path: bytes, shown) -> bytes"},
    {"listing_bytes", listing_bytes, METH_VARARGS, "listing_bytes(data, caller) -> bytes"},
    {"dump", dump, METH_VARARGS, "dump(path: bytes) -> status"},
    {"dump_captured", dump_captured, METH_VARARGS, "dump_captured(path: bytes) -> (status, out, err)"},
    {"apply_bytes", apply_bytes, METH_VARARGS, "apply_bytes(data, translations, grow, pad, allow_code_changes) -> (bytes | None, refusals, grown_by)"},
    {"diff_bytes", diff_bytes, METH_VARARGS, "diff_bytes(old, new) -> [(kind, old_record, new_record, ...)]"},
    {"encode", encode, METH_VARARGS, "encode(text, notation) -> bytes | (column, refused, reason)"},
    {"to_notation", to_notation, METH_VARARGS, "to_notation(raw, caller) -> str"},
    {"export_path", export_path, METH_VARARGS,
     "export_path(path: bytes, shown, format, file, language, date) -> (bytes, damage facts)"},
    {"export_bytes", export_bytes, METH_VARARGS,
     "export_bytes(data, caller, format, file, language, date) -> (bytes, damage facts)"},
    {"export_records", export_records, METH_VARARGS,
     "export_records(records, format, file, language, date) -> bytes"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_strdump",
    "The strdump core for the strdump package; use it through the package.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__strdump() {
  // The C++ runtime keeps its exception state in thread-local storage that is
  // set up at first use. Set up while memory is plentiful, so that the first
  // std::bad_alloc, thrown when it is short, does not need it.
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  shift_jis = strdump::find_code_page(strdump::code_page_shift_jis);
  Ref module(PyModule_Create(&module_def));
  if (!module) return nullptr;
  if (record_type == nullptr) {
    record_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&record_spec));
    if (record_type == nullptr) return nullptr;
  }
  if (PyModule_AddObjectRef(module.get(), "Record", reinterpret_cast<PyObject*>(record_type)) < 0) return nullptr;
  Ref walk(PyType_FromSpec(&walk_spec));
  if (!walk || PyModule_AddObjectRef(module.get(), "Walk", walk.get()) < 0) return nullptr;
  if (PyModule_AddStringConstant(module.get(), "__version__", STRDUMP_PYTHON_VERSION) < 0) return nullptr;
  return module.release();
}
