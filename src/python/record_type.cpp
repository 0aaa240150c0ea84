// The Record type: one listed string, as read() and the walk give it.
//
// Its four numbers kept as C integers (made into Python ints only
// when asked for), its raw bytes and its text. Immutable, compared and
// hashed by value, pickled by its fields. Not tracked by the collector: it
// holds a bytes and a str, and can be in no cycle. The records that read()
// and records() make hold their bytes alone at first, in the record object
// itself (one allocation, not two), and make the bytes object and the text
// when they are first asked for, so that a caller pays for what it looks at.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "module.h"
#include "strdump/decode.h"
#include "strdump/text.h"

namespace strdump_python {
namespace {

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
  const std::size_t units = strdump::decode_cp932(kept, out);
  return std::min(units, std::u16string_view(out, units).find(u'\0'));
}

}  // namespace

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

namespace {

// Where a record's inline bytes are: right after its fields.
std::uint8_t* inline_bytes(RecordObject* r) { return reinterpret_cast<std::uint8_t*>(r) + sizeof(RecordObject); }

}  // namespace

// The record's raw bytes, wherever they are held.
std::span<const std::uint8_t> raw_of(const RecordObject* r) {
  if (r->raw != nullptr) {
    return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(r->raw)),
            static_cast<std::size_t>(PyBytes_GET_SIZE(r->raw))};
  }
  return {inline_bytes(const_cast<RecordObject*>(r)), static_cast<std::size_t>(Py_SIZE(r))};
}

namespace {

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
  std::string offset;
  try {
    offset = strdump::hex_offset(r->offset);
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
  Ref text(record_text(self));
  if (!text) return nullptr;
  return PyUnicode_FromFormat("Record(group=%lu, record=%lu, offset=%s, length=%ld, text=%R)",
                              static_cast<unsigned long>(r->group), static_cast<unsigned long>(r->record),
                              offset.c_str(), static_cast<long>(r->length), text.get());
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

}  // namespace

PyType_Spec record_spec = {
    "strdump.Record",
    sizeof(RecordObject),
    1,  // the raw bytes held inline
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    record_slots,
};

PyObject* make_record(PyTypeObject* type, const RecordView& r) {
  // A large string goes into a bytes object of its own, copied without the
  // GIL; asking for its raw bytes then makes no second copy.
  PyObject* raw = nullptr;
  if (r.bytes.size() >= large_copy) {
    raw = make_bytes(r.bytes);
    if (raw == nullptr) return nullptr;
  }
  return new_record(type, r.group, r.record, r.offset, r.length, raw, r.bytes, nullptr);
}

}  // namespace strdump_python
