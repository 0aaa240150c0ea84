// apply(): translations written back into a container; po_entries(): a PO
// catalogue read by the library's reader, for apply() to take its entries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module.h"
#include "strdump/po.h"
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

// Takes the entry `item`, a tuple (record, text, source, c_format), into
// `list`; false with the Python error set when it is not one.
bool take_entry(PyObject* item, std::vector<strdump::Translation>& list) {
  PyObject* record_object = nullptr;
  PyObject* text_object = nullptr;
  PyObject* source_object = nullptr;
  PyObject* c_format_object = nullptr;
  if (!PyTuple_Check(item) || !PyArg_ParseTuple(item, "OUOO:apply_bytes", &record_object, &text_object,
                                                &source_object, &c_format_object)) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "apply(): an entry is (record, text, source, c_format)");
    return false;
  }
  const unsigned long record = PyLong_AsUnsignedLong(record_object);
  if (PyErr_Occurred()) return false;
  if (record > 0xFFFFFFFFul) {
    PyErr_SetString(PyExc_OverflowError, "apply(): a record number is below 2**32");
    return false;
  }
  // A lone surrogate raises UnicodeEncodeError here, which the package
  // turns into EncodeError.
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(text_object, &size);
  if (text == nullptr) return false;
  std::optional<std::string> source;
  if (source_object != Py_None) {
    Py_ssize_t source_size = 0;
    const char* source_text = PyUnicode_Check(source_object) ? PyUnicode_AsUTF8AndSize(source_object, &source_size)
                                                             : nullptr;
    if (source_text == nullptr) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "apply(): a source text is a str or None");
      return false;
    }
    try {
      source.emplace(source_text, static_cast<std::size_t>(source_size));
    } catch (...) {
      set_error_from_exception();
      return false;
    }
  }
  std::optional<bool> c_format;
  if (c_format_object != Py_None) c_format = PyObject_IsTrue(c_format_object) == 1;
  try {
    list.push_back(strdump::Translation{static_cast<std::uint32_t>(record),
                                        std::string(text, static_cast<std::size_t>(size)), std::move(source),
                                        c_format});
  } catch (...) {
    set_error_from_exception();
    return false;
  }
  return true;
}

// A str of `text`, which the PO reader has checked to be UTF-8.
PyObject* str_of(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

}  // namespace

// apply_bytes(data, [(record, text, source, c_format)], grow, pad, allow_code_changes)
//   -> (bytes or None, [(record, message)], grown_by);
// a source of None is not checked. A translation applied with a different
// number of line feeds than its source is a UserWarning.
PyObject* apply_bytes(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  PyObject* translations = nullptr;
  int grow = 0;
  PyObject* pad_object = nullptr;
  int allow_code_changes = 0;
  if (!PyArg_ParseTuple(args, "OO!pOp:apply_bytes", &data, &PyList_Type, &translations, &grow, &pad_object,
                        &allow_code_changes)) {
    return nullptr;
  }
  const int pad = byte_of(pad_object, "apply", "pad");
  if (pad < 0) return nullptr;
  std::vector<strdump::Translation> list;
  for (Py_ssize_t at = 0; at < PyList_GET_SIZE(translations); ++at) {
    if (!take_entry(PyList_GET_ITEM(translations, at), list)) return nullptr;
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

// po_entries(data) -> ([(context, source, translation, fuzzy, obsolete, flags, line)], error):
// read as msgfmt reads it; error is "" when the file is sound, else
// "line 12: ..." and the list is empty.
PyObject* po_entries(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  if (!PyArg_ParseTuple(args, "O:po_entries", &data)) return nullptr;
  Source source;
  if (!take_buffer(data, "apply", source)) return nullptr;
  strdump::po::ReadResult read;
  if (!without_gil([&] {
        const std::span<const std::uint8_t> bytes = source.bytes();
        read = strdump::po::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      })) {
    return nullptr;
  }
  Ref entries(PyList_New(0));
  if (!entries) return nullptr;
  if (read.error.empty()) {
    for (const strdump::po::Entry& e : read.catalogue.entries) {
      Ref context(e.context ? str_of(*e.context) : Py_NewRef(Py_None));
      Ref msgid(str_of(e.source));
      Ref msgstr(str_of(e.translation));
      Ref flags(PyTuple_New(static_cast<Py_ssize_t>(e.flags.size())));
      if (!context || !msgid || !msgstr || !flags) return nullptr;
      for (std::size_t k = 0; k < e.flags.size(); ++k) {
        PyObject* flag = str_of(e.flags[k]);
        if (flag == nullptr) return nullptr;
        PyTuple_SET_ITEM(flags.get(), static_cast<Py_ssize_t>(k), flag);
      }
      Ref item(Py_BuildValue("(OOOOOOn)", context.get(), msgid.get(), msgstr.get(), e.fuzzy ? Py_True : Py_False,
                             e.obsolete ? Py_True : Py_False, flags.get(), static_cast<Py_ssize_t>(e.line)));
      if (!item || PyList_Append(entries.get(), item.get()) < 0) return nullptr;
    }
  }
  Ref error(str_of(read.error));
  if (!error) return nullptr;
  return Py_BuildValue("(OO)", entries.get(), error.get());
}

}  // namespace strdump_python
