// dump(): the command's run, in this process.
#include "strdump/strdump.h"
#include "module.h"

namespace strdump_python {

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

}  // namespace strdump_python
