// Where a call's container comes from: a caller's buffer of bytes, held for
// the call, or a file loaded whole without the GIL.
#include <cerrno>
#include <cstring>
#include <string>

#include "module.h"

namespace strdump_python {
namespace {

// A format of one-byte items: 'B', 'b' or 'c', with or without a byte-order sign.
bool is_byte_format(const char* format) {
  if (format == nullptr) return true;  // unsigned bytes
  if (std::strchr("@=<>!", format[0]) != nullptr && format[0] != '\0') ++format;
  return (format[0] == 'B' || format[0] == 'b' || format[0] == 'c') && format[1] == '\0';
}

}  // namespace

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
      // The library refuses such a container whole, before reading it,
      // with the reason the command gives for such a file.
      reason = strdump::read_container(source.bytes()).refusal.value_or("too large for a container");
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
  const std::string_view bytes(name, static_cast<std::size_t>(size));
  if (!without_gil([&] { source.file = strdump::load_container(file_path(bytes)); })) return false;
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

}  // namespace strdump_python
