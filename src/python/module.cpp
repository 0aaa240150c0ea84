// strdump._strdump: the core's walk, listing and run for Python, written to
// the C API so that every object made is checked: out of memory, a call
// raises MemoryError and the interpreter goes on. The package's __init__.py
// tells paths from container bytes and calls the *_path or *_bytes form.
//
// Long calls work in batches: the walking and decoding of a batch run
// without the GIL, its objects are made with it, and a pending Ctrl-C is
// seen between batches.
//
// This file makes the module: its state (the type objects, one set for
// each module object, multi-phase initialisation) and its function table.
// Each function lives in the file of its job (module.h lists them).
#include <new>

#include "module.h"

namespace strdump_python {
namespace {

PyMethodDef methods[] = {
    {"read_path", read_path, METH_VARARGS, "read_path(path: bytes, shown) -> (records, damage facts)"},
    {"read_bytes", read_bytes, METH_VARARGS, "read_bytes(data, caller) -> (records, damage facts)"},
    {"walk", walk, METH_VARARGS, "walk(cls, source, path: bytes | None, caller) -> cls: a new walk"},
    {"listing_path", listing_path, METH_VARARGS, "listing_path(path: bytes, shown) -> bytes"},
    {"listing_bytes", listing_bytes, METH_VARARGS, "listing_bytes(data, caller) -> bytes"},
    {"dump", dump, METH_VARARGS, "dump(path: bytes) -> status"},
    {"dump_captured", dump_captured, METH_VARARGS, "dump_captured(path: bytes) -> (status, out, err)"},
    {"apply_bytes", apply_bytes, METH_VARARGS, "apply_bytes(data, [(record, text, source, c_format)], grow, pad, allow_code_changes) -> (bytes | None, refusals, grown_by)"},
    {"po_entries", po_entries, METH_VARARGS, "po_entries(data) -> ([(context, source, translation, fuzzy, obsolete, flags, line)], error)"},
    {"diff_bytes", diff_bytes, METH_VARARGS, "diff_bytes(old, new) -> [(kind, old_record, new_record, ...)]"},
    {"encode", encode, METH_VARARGS, "encode(text, notation) -> bytes | (column, refused, reason)"},
    {"to_notation", to_notation, METH_VARARGS, "to_notation(raw, caller) -> str"},
    {"export_path", export_path, METH_VARARGS,
     "export_path(path: bytes, shown, format, file, language, date) -> (bytes, damage facts)"},
    {"export_bytes", export_bytes, METH_VARARGS,
     "export_bytes(data, caller, format, file, language, date) -> (bytes, damage facts)"},
    {"export_records", export_records, METH_VARARGS,
     "export_records(records, format, file, language, date) -> bytes"},
    {"pseudo_bytes", pseudo_bytes, METH_VARARGS,
     "pseudo_bytes(data, mode, keep_codes) -> (bytes, written, skipped, grown_by, damage facts)"},
    {"wrap_text", wrap_text, METH_VARARGS,
     "wrap_text(text, columns, advance, width, max_lines, count_codes, map) -> (ok, text or reason)"},
    {"charset", charset, METH_VARARGS, "charset(translations, sources, codes) -> ([(character, count)], map or None)"},
    {"lint_files", lint_files, METH_VARARGS,
     "lint_files(files, grow, columns, column_lines, count_codes, advance, width, width_lines, charset, language) "
     "-> (findings, progress, damaged_containers)"},
    {nullptr, nullptr, 0, nullptr},
};

// Adds the type of `spec` to `module` as `name`, its reference kept in `slot`.
bool add_type(PyObject* module, PyType_Spec* spec, const char* name, PyTypeObject*& slot) {
  PyObject* type = PyType_FromModuleAndSpec(module, spec, nullptr);
  if (type == nullptr) return false;
  slot = reinterpret_cast<PyTypeObject*>(type);
  return PyModule_AddObjectRef(module, name, type) == 0;
}

int module_exec(PyObject* module) {
  ModuleState& state = state_of(module);
  if (!add_type(module, &record_spec, "Record", state.record_type)) return -1;
  if (!add_type(module, &walk_spec, "Walk", state.walk_type)) return -1;
  if (PyModule_AddStringConstant(module, "__version__", STRDUMP_PYTHON_VERSION) < 0) return -1;
  return 0;
}

int module_traverse(PyObject* module, visitproc visit, void* arg) {
  ModuleState& state = state_of(module);
  Py_VISIT(state.record_type);
  Py_VISIT(state.walk_type);
  return 0;
}

int module_clear(PyObject* module) {
  ModuleState& state = state_of(module);
  Py_CLEAR(state.record_type);
  Py_CLEAR(state.walk_type);
  return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_strdump",
    "The strdump core for the strdump package; use it through the package.",
    sizeof(ModuleState),
    methods,
    module_slots,
    module_traverse,
    module_clear,
    module_free,
};

}  // namespace
}  // namespace strdump_python

PyMODINIT_FUNC PyInit__strdump() {
  // The C++ runtime keeps its exception state in thread-local storage that is
  // set up at first use. Set up while memory is plentiful, so that the first
  // std::bad_alloc, thrown when it is short, does not need it.
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  return PyModuleDef_Init(&strdump_python::module_def);
}
