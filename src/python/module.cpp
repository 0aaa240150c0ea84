// strdump._strdump: the library's functions for Python. The package's
// __init__.py tells paths from container bytes and calls the *_path or
// *_bytes form; the walking, decoding and file work run without the GIL.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "strdump/strdump.h"
#include "strdump/translate.h"

namespace py = pybind11;

namespace {

struct PyRecord {
  std::uint32_t group;
  std::uint32_t record;
  std::uint32_t offset;
  std::int32_t length;
  py::bytes raw;
  py::str text;
};

struct PyDamage {
  strdump::Damage facts;
  std::string message;
};

struct PyContents {
  py::list records;
  py::object damage;  // a PyDamage, or None for a sound container
};

py::object damage_or_none(const strdump::Damage& damage) {
  if (!damage.any()) return py::none();
  return py::cast(PyDamage{damage, strdump::describe(damage)});
}

PyContents to_python(const strdump::ContainerRecords& contents) {
  PyContents out;
  for (const strdump::Record& r : contents.records) {
    out.records.append(py::cast(PyRecord{r.group, r.record, r.offset, r.length, py::bytes(r.raw),
                                         py::str(py::cast(r.text))}));
  }
  out.damage = damage_or_none(contents.damage);
  return out;
}

// Raises OSError the way open() would for `path`: with the system's error
// number and reason when it cannot be opened, and with the loader's reason
// when it opened but is no container file.
[[noreturn]] void raise_load_error(const strdump::LoadedContainer& input, const py::object& path) {
  if (input.outcome == strdump::LoadOutcome::cannot_open) {
    errno = input.error.value();
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
  }
  const py::str message = py::str("{}: {!r}").format(input.reason, path);
  PyErr_SetObject(PyExc_OSError, message.ptr());
  throw py::error_already_set();
}

// Loads `path` (file system bytes) without the GIL; raises on failure.
strdump::LoadedContainer load(const py::bytes& path, const py::object& shown) {
  const std::string name = path;
  strdump::LoadedContainer input;
  {
    py::gil_scoped_release unlocked;
    input = strdump::load_container(name.c_str());
  }
  if (input.outcome != strdump::LoadOutcome::loaded) raise_load_error(input, shown);
  return input;
}

// The bytes of a buffer, held for as long as the view lives.
std::span<const std::uint8_t> bytes_of(const py::buffer_info& info) {
  return {static_cast<const std::uint8_t*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize)};
}

PyContents read_path(const py::bytes& path, const py::object& shown) {
  const strdump::LoadedContainer input = load(path, shown);
  strdump::ContainerRecords contents;
  {
    py::gil_scoped_release unlocked;
    contents = strdump::read_container(input.bytes());
  }
  return to_python(contents);
}

PyContents read_bytes(const py::buffer& data) {
  const py::buffer_info info = data.request();
  strdump::ContainerRecords contents;
  {
    py::gil_scoped_release unlocked;
    contents = strdump::read_container(bytes_of(info));
  }
  return to_python(contents);
}

py::bytes listing_path(const py::bytes& path, const py::object& shown) {
  const strdump::LoadedContainer input = load(path, shown);
  strdump::ContainerListing listing;
  {
    py::gil_scoped_release unlocked;
    listing = strdump::render_container(input.bytes());
  }
  return py::bytes(listing.bytes);
}

py::bytes listing_bytes(const py::buffer& data) {
  const py::buffer_info info = data.request();
  strdump::ContainerListing listing;
  {
    py::gil_scoped_release unlocked;
    listing = strdump::render_container(bytes_of(info));
  }
  return py::bytes(listing.bytes);
}

int dump(const py::bytes& path) {
  const std::string name = path;
  py::gil_scoped_release unlocked;
  return strdump::dump(name.c_str());
}

std::string record_repr(const PyRecord& r) {
  return py::str("Record(group={}, record={}, offset=0x{:08X}, length={}, text={!r})")
      .format(r.group, r.record, r.offset, r.length, r.text);
}

bool same_record(const PyRecord& a, const PyRecord& b) {
  return a.group == b.group && a.record == b.record && a.offset == b.offset &&
         a.length == b.length && a.raw.equal(b.raw) && a.text.equal(b.text);
}

// --- Translations back into a container, and two versions compared ---

// (bytes or None, [(record, message), ...], grown_by): the package raises
// ApplyError from the refusals.
py::tuple apply_bytes(const py::buffer& data, const py::dict& translations, bool grow, unsigned pad) {
  std::vector<strdump::Translation> list;
  for (const auto& [key, value] : translations) {
    list.push_back(strdump::Translation{key.cast<std::uint32_t>(), value.cast<std::string>(), std::nullopt});
  }
  const py::buffer_info info = data.request();
  strdump::Applied applied;
  {
    py::gil_scoped_release unlocked;
    applied = strdump::apply_translations(bytes_of(info), list,
                                          strdump::ApplyOptions{grow, static_cast<std::uint8_t>(pad)});
  }
  py::list refusals;
  for (const strdump::Refusal& r : applied.refusals) refusals.append(py::make_tuple(r.record, r.message));
  py::object bytes = py::none();
  if (applied.ok) bytes = py::bytes(reinterpret_cast<const char*>(applied.bytes.data()), applied.bytes.size());
  return py::make_tuple(bytes, refusals, applied.grown_by);
}

// [(kind, old_record, new_record, old_offset, new_offset, old_raw, new_raw), ...]
py::list diff_bytes(const py::buffer& old_data, const py::buffer& new_data) {
  const py::buffer_info old_info = old_data.request(), new_info = new_data.request();
  strdump::Diff diff;
  {
    py::gil_scoped_release unlocked;
    diff = strdump::diff_containers(bytes_of(old_info), bytes_of(new_info));
  }
  py::list out;
  const auto side = [](const std::optional<std::uint32_t>& record) -> py::object {
    return record ? py::object(py::int_(*record)) : py::object(py::none());
  };
  for (const strdump::DiffEntry& e : diff.entries) {
    out.append(py::make_tuple(std::string(strdump::diff_kind_name(e.kind)), side(e.old_record), side(e.new_record),
                              e.old_offset, e.new_offset, py::bytes(e.old_raw), py::bytes(e.new_raw)));
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_strdump, m) {
  m.doc() = "The strdump library's functions; use them through the strdump package.";

  py::class_<PyRecord>(m, "Record", "One listed string, in walk order: one line of the listing.")
      .def_readonly("group", &PyRecord::group, "The group entry it was reached from, from 0.")
      .def_readonly("record", &PyRecord::record, "Its place in the record table, from 0.")
      .def_readonly("offset", &PyRecord::offset, "Its string's offset in the string pool.")
      .def_readonly("length", &PyRecord::length, "Its string's byte length (always > 0).")
      .def_readonly("raw", &PyRecord::raw, "The string's bytes in the pool, as stored (code page 932).")
      .def_readonly("text", &PyRecord::text,
                    "The decoded text, cut at the first U+0000, as the listing shows it; "
                    "a line feed stays '\\n' (the listing stores it as CR LF).")
      .def("__repr__", &record_repr)
      .def("__eq__", [](const PyRecord& a, const py::object& b) -> py::object {
        if (!py::isinstance<PyRecord>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        return py::bool_(same_record(a, b.cast<const PyRecord&>()));
      })
      .attr("__hash__") = py::none();

  py::class_<PyDamage>(m, "Damage",
                       "What a damaged container cost: the facts of the command's message.")
      .def_property_readonly("no_header", [](const PyDamage& d) { return d.facts.no_header; },
                             "The file is shorter than its 32-byte header.")
      .def_property_readonly("table_cut", [](const PyDamage& d) { return d.facts.table_cut; },
                             "The group table runs past the end of the file.")
      .def_property_readonly("cut_at_group", [](const PyDamage& d) { return d.facts.cut_at_group; },
                             "The group table's first entry outside the file, when table_cut.")
      .def_property_readonly("records_left_out", [](const PyDamage& d) { return d.facts.records_left_out; },
                             "How many records have fields or strings outside the file.")
      .def_property_readonly("first_record", [](const PyDamage& d) { return d.facts.first_record; },
                             "The first record left out: its place in the record table.")
      .def_property_readonly("first_position", [](const PyDamage& d) { return d.facts.first_position; },
                             "The first record left out: its position in the file.")
      .def_property_readonly("first_reason", [](const PyDamage& d) { return d.facts.first_reason; },
                             "The first record left out: what lies outside the file.")
      .def_readonly("message", &PyDamage::message,
                    "The command's message, without its 'strdump: PATH: ' prefix.")
      .def("__str__", [](const PyDamage& d) { return d.message; })
      .def("__repr__", [](const PyDamage& d) { return "Damage(" + py::repr(py::str(d.message)).cast<std::string>() + ")"; });

  py::class_<PyContents>(m, "Contents", "What read() gives: the records and the damage.")
      .def_readonly("records", &PyContents::records, "Every record that could be read, in walk order.")
      .def_readonly("damage", &PyContents::damage, "The damage, or None for a sound container.");

  m.def("read_path", &read_path, py::arg("path"), py::arg("shown"));
  m.def("read_bytes", &read_bytes, py::arg("data"));
  m.def("listing_path", &listing_path, py::arg("path"), py::arg("shown"));
  m.def("listing_bytes", &listing_bytes, py::arg("data"));
  m.def("dump", &dump, py::arg("path"));
  m.def("apply_bytes", &apply_bytes, py::arg("data"), py::arg("translations"), py::arg("grow"), py::arg("pad"));
  m.def("diff_bytes", &diff_bytes, py::arg("old"), py::arg("new"));
}
