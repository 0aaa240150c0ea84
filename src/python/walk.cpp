// The Walk type: a container's records one at a time, for records(). The
// package's Records subclasses it; only walk() makes one.
#include <new>
#include <optional>

#include "module.h"

#if PY_VERSION_HEX < 0x030A0000
#define Py_TPFLAGS_DISALLOW_INSTANTIATION 0
#endif

namespace strdump_python {
namespace {

struct WalkObject {
  PyObject_HEAD
  Source* source;
  RecordWalk* cursor;
  PyTypeObject* record_type;  // the module's, which the records are made of
};

void walk_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* walk = reinterpret_cast<WalkObject*>(self);
  delete walk->cursor;
  delete walk->source;
  Py_XDECREF(walk->record_type);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* walk_next(PyObject* self) {
  auto* walk = reinterpret_cast<WalkObject*>(self);
  if (walk->cursor == nullptr) return nullptr;
  try {
    const std::optional<RecordView> next = walk->cursor->next();
    if (!next) return nullptr;  // StopIteration
    return make_record(walk->record_type, *next);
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

// No tp_new: a walk is made by walk() alone, which checks what it is given.
PyType_Slot walk_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(walk_dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(walk_next)},
    {Py_tp_methods, walk_methods},
    {Py_tp_doc, const_cast<char*>("The records of a container, one at a time.")},
    {0, nullptr},
};

}  // namespace

PyType_Spec walk_spec = {
    "strdump._strdump.Walk",
    sizeof(WalkObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    walk_slots,
};

// walk(cls, source, path: bytes | None, caller) -> a new `cls`, a subclass
// of Walk, over the file `path` (shown as `source`) or the buffer `source`.
PyObject* walk(PyObject* module, PyObject* args) {
  PyTypeObject* type = nullptr;
  PyObject* object = nullptr;
  PyObject* path = nullptr;
  const char* caller = nullptr;
  if (!PyArg_ParseTuple(args, "O!OOs:walk", &PyType_Type, &type, &object, &path, &caller)) return nullptr;
  const ModuleState& state = state_of(module);
  if (!PyType_IsSubtype(type, state.walk_type)) {
    PyErr_SetString(PyExc_TypeError, "walk(): cls is a subclass of Walk");
    return nullptr;
  }
  if (path != Py_None && !PyBytes_Check(path)) {
    PyErr_SetString(PyExc_TypeError, "walk(): path is bytes or None");
    return nullptr;
  }
  Ref self(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  auto* walk = reinterpret_cast<WalkObject*>(self.get());
  walk->record_type = reinterpret_cast<PyTypeObject*>(Py_NewRef(reinterpret_cast<PyObject*>(state.record_type)));
  walk->source = new (std::nothrow) Source;
  if (walk->source == nullptr) return PyErr_NoMemory();
  if (path != Py_None) {
    if (!load(path, object, *walk->source)) return nullptr;
  } else if (!take_buffer(object, caller, *walk->source)) {
    return nullptr;
  }
  walk->cursor = new (std::nothrow) RecordWalk(walk->source->bytes());
  if (walk->cursor == nullptr) return PyErr_NoMemory();
  return self.release();
}

}  // namespace strdump_python
