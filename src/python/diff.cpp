// diff(): the listed records of two containers compared.
#include <optional>
#include <string_view>

#include "module.h"
#include "strdump/translate.h"

namespace strdump_python {

// diff_bytes(old, new) -> [(kind, old_record, new_record, old_offset, new_offset, old_raw, new_raw)]
PyObject* diff_bytes(PyObject*, PyObject* args) {
  PyObject* old_data = nullptr;
  PyObject* new_data = nullptr;
  if (!PyArg_ParseTuple(args, "OO:diff_bytes", &old_data, &new_data)) return nullptr;
  Source old_source, new_source;
  // Each return of nullptr here relies on the failing call having set the Python exception, as the
  // C API expects.
  if (!take_buffer(old_data, "diff", old_source) || !take_buffer(new_data, "diff", new_source)) return nullptr;
  strdump::Diff diff;
  if (!without_gil([&] { diff = strdump::diff_containers(old_source.bytes(), new_source.bytes()); })) return nullptr;
  Ref out(PyList_New(0));
  if (!out) return nullptr;
  // Either branch yields a new reference, which the Ref below takes over; a record missing on one
  // side becomes None.
  const auto side = [](const std::optional<std::uint32_t>& record) {
    return record ? PyLong_FromUnsignedLong(*record) : Py_NewRef(Py_None);
  };
  for (const strdump::DiffEntry& e : diff.entries) {
    Ref old_record(side(e.old_record)), new_record(side(e.new_record));
    if (!old_record || !new_record) return nullptr;
    const std::string_view kind = strdump::diff_kind_name(e.kind);
    // The O items take references of their own, so the Refs still release theirs. The explicit
    // lengths let raw bytes contain zeros, and the casts match the widths that k and # read from
    // the variable arguments.
    Ref item(Py_BuildValue("(s#OOkky#y#)", kind.data(), static_cast<Py_ssize_t>(kind.size()), old_record.get(),
                           new_record.get(), static_cast<unsigned long>(e.old_offset),
                           static_cast<unsigned long>(e.new_offset), e.old_raw.data(),
                           static_cast<Py_ssize_t>(e.old_raw.size()), e.new_raw.data(),
                           static_cast<Py_ssize_t>(e.new_raw.size())));
    // PyList_Append adds its own reference, so `item` may drop its one at the end of the round.
    if (!item || PyList_Append(out.get(), item.get()) < 0) return nullptr;
  }
  // Hands the list to the caller; on the earlier returns the Ref frees it.
  return out.release();
}

}  // namespace strdump_python
