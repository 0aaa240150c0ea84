// dump(): the command's run, in this process.
#include <string_view>

#include "module.h"
#include "strdump/strdump.h"

namespace strdump_python {
namespace {

// The path argument: file system bytes without a NUL (the package checks).
bool path_argument(PyObject* args, const char* format, std::string_view& path) {
  const char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (!PyArg_ParseTuple(args, format, &bytes, &size)) return false;
  // The view borrows the argument's bytes without copying, so it is valid only while the args
  // tuple lives, which covers the whole call.
  path = std::string_view(bytes, static_cast<std::size_t>(size));
  return true;
}

}  // namespace

PyObject* dump(PyObject*, PyObject* args) {
  std::string_view path;
  if (!path_argument(args, "y#:dump", path)) return nullptr;
  int status = 0;
  // file_path() runs inside the lambda too, so an exception from it or from the run becomes a
  // Python error instead of crossing the C API.
  if (!without_gil([&] { status = strdump::dump(file_path(path)); })) return nullptr;
  return PyLong_FromLong(status);
}

PyObject* dump_captured(PyObject*, PyObject* args) {
  std::string_view path;
  if (!path_argument(args, "y#:dump_captured", path)) return nullptr;
  strdump::DumpResult result;
  if (!without_gil([&] { result = strdump::dump_captured(file_path(path)); })) return nullptr;
  // Sizes are passed explicitly, so output holding zero bytes arrives whole; both bytes objects
  // are copies that outlive result.
  return Py_BuildValue("(iy#y#)", result.status, result.out.data(), static_cast<Py_ssize_t>(result.out.size()),
                       result.err.data(), static_cast<Py_ssize_t>(result.err.size()));
}

}  // namespace strdump_python
