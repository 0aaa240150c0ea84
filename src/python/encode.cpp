// encode() and to_notation(): code page 932 text, the strict encoder and the byte notation.
#include <string>
#include <string_view>

#include "module.h"
#include "strdump/text.h"

namespace strdump_python {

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

}  // namespace strdump_python
