// read(): every record of a container at once, in a tuple.
#include <optional>

#include "module.h"

namespace strdump_python {

bool Batch::fill(RecordWalk& cursor) {
  records.clear();
  std::size_t bytes = 0;
  while (records.size() < most_records && bytes < most_bytes) {
    const std::optional<RecordView> next = cursor.next();
    if (!next) return false;
    records.push_back(*next);
    bytes += next->bytes.size();
  }
  return true;
}

namespace {

PyObject* read_records(const Source& source, PyTypeObject* record_type) {
  // The records are counted by a walk of their own, which costs little
  // beside making their objects, so that they go straight into a tuple of
  // their number: no list grown by copies, no copy of it into the tuple.
  std::size_t count = 0;
  if (!without_gil([&] {
        for (RecordWalk counter(source.bytes()); counter.next();) ++count;
      })) {
    return nullptr;
  }
  if (count > static_cast<std::size_t>(PY_SSIZE_T_MAX / sizeof(PyObject*))) return PyErr_NoMemory();
  Ref tuple(PyTuple_New(static_cast<Py_ssize_t>(count)));
  if (!tuple) return nullptr;
  RecordWalk cursor(source.bytes());
  Batch batch;
  std::size_t made = 0;
  for (bool more = true; more;) {
    if (!without_gil([&] { more = batch.fill(cursor); })) return nullptr;
    for (std::size_t i = 0; i < batch.records.size() && made < count; ++i) {
      PyObject* record = make_record(record_type, batch.records[i]);
      if (record == nullptr) return nullptr;
      PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(made++), record);
    }
    if (PyErr_CheckSignals() < 0) return nullptr;
  }
  // The second walk sees what the first saw, unless another thread wrote to
  // a writable buffer meanwhile: then the tuple keeps no more records than
  // it has room for, and is cut to fewer.
  if (made < count && _PyTuple_Resize(tuple.address(), static_cast<Py_ssize_t>(made)) < 0) return nullptr;
  PyObject* damage = damage_facts(cursor.damage());
  if (damage == nullptr) return nullptr;
  return Py_BuildValue("(NN)", tuple.release(), damage);
}

}  // namespace

PyObject* read_path(PyObject* module, PyObject* args) {
  PyObject* path = nullptr;
  PyObject* shown = nullptr;
  if (!PyArg_ParseTuple(args, "SO:read_path", &path, &shown)) return nullptr;
  Source source;
  if (!load(path, shown, source)) return nullptr;
  return read_records(source, state_of(module).record_type);
}

PyObject* read_bytes(PyObject* module, PyObject* args) {
  PyObject* data = nullptr;
  const char* caller = nullptr;
  if (!PyArg_ParseTuple(args, "Os:read_bytes", &data, &caller)) return nullptr;
  Source source;
  if (!take_buffer(data, caller, source)) return nullptr;
  return read_records(source, state_of(module).record_type);
}

}  // namespace strdump_python
