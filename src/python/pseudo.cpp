// pseudo(): a test build of a container before it is translated.
#include <string_view>

#include "module.h"
#include "strdump/pseudo.h"

namespace strdump_python {

// pseudo_bytes(data, mode, keep_codes) -> (bytes, [record written], [(record, message)], grown_by, damage facts);
// ValueError for a mode that is none of id, fill, grow=P%, and for a
// container refused whole
PyObject* pseudo_bytes(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  const char* mode = nullptr;
  Py_ssize_t mode_size = 0;
  int keep_codes = 0;
  // The "s#" format stores a Py_ssize_t only because module.h defines PY_SSIZE_T_CLEAN before
  // Python.h; data and mode are borrowed from args, so neither is released here.
  if (!PyArg_ParseTuple(args, "Os#p:pseudo_bytes", &data, &mode, &mode_size, &keep_codes)) return nullptr;
  std::optional<strdump::PseudoOptions> options =
      strdump::parse_pseudo_mode(std::string_view(mode, static_cast<std::size_t>(mode_size)));
  if (!options) {
    // The doubled percent sign prints as one, and %R shows the mode argument as the caller passed
    // it.
    PyErr_Format(PyExc_ValueError, "pseudo(): mode is \"id\", \"fill\" or \"grow=P%%\" (P from 1 to %u), not %R",
                 static_cast<unsigned>(strdump::max_grow_percent), PyTuple_GET_ITEM(args, 1));
    return nullptr;
  }
  options->keep_codes = keep_codes != 0;
  Source source;
  if (!take_buffer(data, "pseudo", source)) return nullptr;
  strdump::PseudoBuild build;
  // The work touches no Python object: source holds the buffer until this function returns, so its
  // bytes stay valid while other threads run.
  if (!without_gil([&] { build = strdump::pseudo_build(source.bytes(), *options); })) return nullptr;
  if (!build.ok) {
    PyErr_Format(PyExc_ValueError, "pseudo(): %s", build.error.c_str());
    return nullptr;
  }
  Ref written(PyList_New(0));
  if (!written) return nullptr;
  // PyList_Append takes a reference of its own, so each Ref drops its own at the end of the round,
  // also on an early return.
  for (const strdump::Change& c : build.changes) {
    Ref record(PyLong_FromUnsignedLong(c.record));
    if (!record || PyList_Append(written.get(), record.get()) < 0) return nullptr;
  }
  Ref skipped(PyList_New(0));
  if (!skipped) return nullptr;
  for (const strdump::Refusal& r : build.skipped) {
    // Variadic arguments are not converted to match the format, so the casts must agree with "k"
    // and "s#".
    Ref item(Py_BuildValue("(ks#)", static_cast<unsigned long>(r.record), r.message.data(),
                           static_cast<Py_ssize_t>(r.message.size())));
    if (!item || PyList_Append(skipped.get(), item.get()) < 0) return nullptr;
  }
  Ref damage(damage_facts(build.damage));
  if (!damage) return nullptr;
  Ref bytes(make_bytes(build.bytes));
  if (!bytes) return nullptr;
  // "O" adds a reference to each object and the Refs then release theirs, leaving the tuple as
  // owner.
  return Py_BuildValue("(OOOKO)", bytes.get(), written.get(), skipped.get(),
                       static_cast<unsigned long long>(build.grown_by), damage.get());
}

}  // namespace strdump_python
