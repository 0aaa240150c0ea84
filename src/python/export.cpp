// export() and export_records(): a container's translation file, or one of
// chosen records, as strkit writes it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module.h"
#include "strdump/buffer.h"
#include "strdump/export.h"

namespace strdump_python {
namespace {

// The format and the options as the package passes them: "po", "pot",
// "jsonl" or "csv", and the file, language and date as str; a date of None
// is the library's export_date() (SOURCE_DATE_EPOCH, else now), as strkit
// dates its files.
bool export_options(const char* format_name, PyObject* file, PyObject* language, PyObject* date,
                    strdump::ExportFormat& format, strdump::ExportOptions& options) {
  const std::string_view name(format_name);
  if (name == "po") {
    format = strdump::ExportFormat::po;
  } else if (name == "pot") {
    format = strdump::ExportFormat::pot;
  } else if (name == "jsonl") {
    format = strdump::ExportFormat::jsonl;
  } else if (name == "csv") {
    format = strdump::ExportFormat::csv;
  } else {
    PyErr_Format(PyExc_ValueError, "export(): format is 'po', 'pot', 'jsonl' or 'csv', not '%s'", format_name);
    return false;
  }
  if (date == Py_None) {
    try {
      options.date = strdump::export_date();
    } catch (...) {
      set_error_from_exception();
      return false;
    }
  }
  for (auto [object, field] : {std::pair{file, &options.file}, std::pair{language, &options.language},
                               std::pair{date, &options.date}}) {
    if (object == Py_None) continue;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (utf8 == nullptr) return false;
    try {
      field->assign(utf8, static_cast<std::size_t>(size));
    } catch (...) {
      set_error_from_exception();
      return false;
    }
  }
  return true;
}

// The file grows in the bytes object that is returned, as the listing
// does: a batch of records is walked and its entries written to a block
// without the GIL, and the block is copied to the file's end. A str of the
// file would take a copy more, and two bytes a character for all of it as
// soon as one character is beyond Latin-1. -> (bytes, damage facts)
PyObject* export_source(const Source& source, strdump::ExportFormat format, const strdump::ExportOptions& options) {
  const std::size_t input = source.bytes().size();
  Py_ssize_t capacity = static_cast<Py_ssize_t>(std::min<std::size_t>(input * 2, std::size_t{1} << 30)) + 65536;
  Ref out(PyBytes_FromStringAndSize(nullptr, capacity));
  if (!out) return nullptr;
  auto storage = [&] {
    return std::span(reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out.get())), static_cast<std::size_t>(capacity));
  };
  ask_for_huge_pages(storage());
  std::size_t size = 0;
  std::optional<strdump::Exporter> exporter;
  strdump::Buffer block;
  RecordWalk cursor(source.bytes());
  constexpr std::size_t block_size = std::size_t{1} << 20;
  for (bool more = true, started = false; more;) {
    if (!without_gil([&] {
          block.clear();
          if (!started) {
            block.reserve_more(2 * block_size);
            exporter.emplace(format, options);
            std::string head;
            exporter->start(head);
            block.append(head);
            started = true;
          }
          while (block.size() < block_size) {
            const std::optional<RecordView> r = cursor.next();
            if (!r) {
              more = false;
              return;
            }
            exporter->add(*r, block);
          }
        })) {
      return nullptr;
    }
    if (block.size() > static_cast<std::size_t>(capacity) - size &&
        !grow_bytes(out, capacity, size, block.size())) {
      return nullptr;
    }
    // The bytes object is this call's alone until returned: a large block
    // (a huge string's entry) is copied into it without the GIL.
    std::uint8_t* const into = storage().data() + size;
    if (block.size() < large_copy) {
      std::memcpy(into, block.data(), block.size());
    } else if (!without_gil([&] { std::memcpy(into, block.data(), block.size()); })) {
      return nullptr;
    }
    size += block.size();
    if (PyErr_CheckSignals() < 0) return nullptr;
  }
  if (_PyBytes_Resize(out.address(), static_cast<Py_ssize_t>(size)) < 0) return nullptr;
  PyObject* damage = damage_facts(cursor.damage());
  if (damage == nullptr) return nullptr;
  return Py_BuildValue("(NN)", out.release(), damage);
}

}  // namespace

// export_path(path: bytes, shown, format, file, language, date) -> (bytes, damage facts)
PyObject* export_path(PyObject*, PyObject* args) {
  PyObject* path = nullptr;
  PyObject* shown = nullptr;
  const char* format_name = nullptr;
  PyObject *file = nullptr, *language = nullptr, *date = nullptr;
  if (!PyArg_ParseTuple(args, "SOsUUO:export_path", &path, &shown, &format_name, &file, &language, &date)) {
    return nullptr;
  }
  strdump::ExportFormat format{};
  strdump::ExportOptions options;
  if (!export_options(format_name, file, language, date, format, options)) return nullptr;
  Source source;
  if (!load(path, shown, source)) return nullptr;
  return export_source(source, format, options);
}

// export_bytes(data, caller, format, file, language, date) -> (bytes, damage facts)
PyObject* export_bytes(PyObject*, PyObject* args) {
  PyObject* data = nullptr;
  const char* caller = nullptr;
  const char* format_name = nullptr;
  PyObject *file = nullptr, *language = nullptr, *date = nullptr;
  if (!PyArg_ParseTuple(args, "OssUUO:export_bytes", &data, &caller, &format_name, &file, &language, &date)) {
    return nullptr;
  }
  strdump::ExportFormat format{};
  strdump::ExportOptions options;
  if (!export_options(format_name, file, language, date, format, options)) return nullptr;
  Source source;
  if (!take_buffer(data, caller, source)) return nullptr;
  return export_source(source, format, options);
}

// export_records(records, format, file, language, date) -> bytes: the file
// for Record objects of the caller's choosing, in the order given.
PyObject* export_records(PyObject* module, PyObject* args) {
  PyObject* records = nullptr;
  const char* format_name = nullptr;
  PyObject *file = nullptr, *language = nullptr, *date = nullptr;
  if (!PyArg_ParseTuple(args, "OsUUO:export_records", &records, &format_name, &file, &language, &date)) {
    return nullptr;
  }
  strdump::ExportFormat format{};
  strdump::ExportOptions options;
  if (!export_options(format_name, file, language, date, format, options)) return nullptr;
  // A tuple of its own: it holds every record, and records hold their raw
  // bytes, while the entries are written without the GIL.
  Ref held(PySequence_Tuple(records));
  if (!held) return nullptr;
  const Py_ssize_t count = PyTuple_GET_SIZE(held.get());
  std::vector<strdump::ExportEntry> entries;
  try {
    entries.reserve(static_cast<std::size_t>(count));
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(held.get(), i);
    if (!PyObject_TypeCheck(item, state_of(module).record_type)) {
      PyErr_Format(PyExc_TypeError, "export_records() takes strdump.Record objects, not %.200s",
                   Py_TYPE(item)->tp_name);
      return nullptr;
    }
    const RecordObject* r = as_record(item);
    entries.push_back(strdump::ExportEntry{r->group, r->record, r->offset, r->length, raw_of(r)});
  }
  std::string out;
  if (!without_gil([&] {
        // Records given that share pool bytes say so, as export_records does.
        const std::vector<std::optional<std::uint32_t>> shared = strdump::shared_strings(entries);
        for (std::size_t k = 0; k < entries.size(); ++k) entries[k].shared_with = shared[k];
        strdump::Exporter exporter(format, options);
        exporter.start(out);
        for (const strdump::ExportEntry& entry : entries) exporter.add(entry, out);
      })) {
    return nullptr;
  }
  return PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

}  // namespace strdump_python
