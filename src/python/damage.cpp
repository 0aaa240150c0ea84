// A container's damage, as the facts the package's Damage is made of.
#include <string>

#include "module.h"

namespace strdump_python {

// The damage's facts for the package's Damage: None for a sound container,
// else (no_header, table_cut, cut_at_group, records_left_out, first_record,
// first_position, first_reason, message).
PyObject* damage_facts(const Damage& damage) {
  if (!damage.any()) return Py_NewRef(Py_None);
  std::string message;
  try {
    message = strdump::describe(damage);
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
  return Py_BuildValue("(NNkKkkss)", PyBool_FromLong(damage.no_header), PyBool_FromLong(damage.table_cut),
                       static_cast<unsigned long>(damage.cut_at_group),
                       static_cast<unsigned long long>(damage.records_left_out),
                       static_cast<unsigned long>(damage.first_record),
                       static_cast<unsigned long>(damage.first_position),
                       damage.first_reason.c_str(), message.c_str());
}

}  // namespace strdump_python
