// apply(): translations written back into a container.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module.h"
#include "strdump/translate.h"

namespace strdump_python {
namespace {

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

}  // namespace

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

}  // namespace strdump_python
