// lint(): translations checked against their containers and across a run
// (strdump/lint.h).
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "module.h"
#include "strdump/lint.h"

namespace strdump_python {
namespace {

// Thrown through the library when a Python callback raised: the Python
// error is set, and the call returns null once the library has unwound.
struct PythonRaised {};

// Makes no type check of its own: the objects passed here were parsed with the U format, which
// admits only str. A lone surrogate still fails, with UnicodeEncodeError set.
bool utf8_of(PyObject* text, std::string& out) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) return false;
  out.assign(utf8, static_cast<std::size_t>(size));
  return true;
}

// "record:12" names record 12, as the translation files write it.
std::optional<std::uint32_t> record_of(std::string_view key) {
  constexpr std::string_view prefix = "record:";
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  std::uint32_t number = 0;
  // Reads digits only, with no sign or leading space. "record:12" leaves "12" and gives 12, and
  // "record:012" gives 12 too; "record:4294967296" does not fit 32 bits and sets ec.
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
  // Requiring the parse to stop at the key's end refuses trailing text: for "record:12x" end
  // points at the x, so the key names no record.
  if (key.empty() || ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return number;
}

// One entry: (key, source, translation, fuzzy, c_format), the strs checked
// by the package.
bool entry_of(PyObject* item, strdump::LintEntry& entry) {
  PyObject *key = nullptr, *source = nullptr, *translation = nullptr, *c_format = nullptr;
  int fuzzy = 0;
  // PyArg_ParseTuple wants a real tuple, so an entry given as a list fails here. The pointers it
  // fills are borrowed from item.
  if (!PyArg_ParseTuple(item, "UUUpO:lint", &key, &source, &translation, &fuzzy, &c_format)) return false;
  if (!utf8_of(key, entry.key) || !utf8_of(source, entry.source) || !utf8_of(translation, entry.translation)) {
    return false;
  }
  // Derived from the key alone. A key in another form is no error: the entry just carries no
  // record number.
  entry.record = record_of(entry.key);
  entry.fuzzy = fuzzy != 0;
  // None leaves the field as LintEntry constructed it, whereas an explicit False is written to it.
  if (c_format != Py_None) entry.c_format = PyObject_IsTrue(c_format) != 0;
  return true;
}

// The catalogues: (file, container, [entry], language) each; their
// containers' buffers are held in `sources` for the call.
bool files_of(PyObject* object, std::vector<strdump::LintFile>& files, std::vector<std::unique_ptr<Source>>& sources) {
  // Gives back a list or tuple as it is and turns another iterable into a new list. The items read
  // from it are borrowed, so sequence has to stay in scope throughout the loop.
  Ref sequence(PySequence_Fast(object, "lint(): files is a sequence"));
  if (!sequence) return false;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(sequence.get());
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject *name = nullptr, *container = nullptr, *entries = nullptr, *language = nullptr;
    if (!PyArg_ParseTuple(PySequence_Fast_GET_ITEM(sequence.get(), k), "UOOU:lint", &name, &container, &entries,
                          &language)) {
      return false;
    }
    strdump::LintFile file;
    if (!utf8_of(name, file.file) || !utf8_of(language, file.language)) return false;
    // Each Source has an allocation of its own, so it keeps its address when the vector grows for
    // a later file. It is stored first and filled in place, since file.container is taken from it
    // below.
    sources.push_back(std::make_unique<Source>());
    if (!take_buffer(container, "lint", *sources.back())) return false;
    file.container = sources.back()->bytes();
    Ref items(PySequence_Fast(entries, "lint(): a file's entries are a sequence"));
    if (!items) return false;
    const Py_ssize_t m = PySequence_Fast_GET_SIZE(items.get());
    file.entries.reserve(static_cast<std::size_t>(m));
    for (Py_ssize_t j = 0; j < m; ++j) {
      // Appended first and filled in place. If the entry is bad, the half-built file is dropped
      // with the failed call and never reaches files.
      file.entries.emplace_back();
      if (!entry_of(PySequence_Fast_GET_ITEM(items.get(), j), file.entries.back())) return false;
    }
    files.push_back(std::move(file));
  }
  return true;
}

// Malformed UTF-8 becomes U+FFFD instead of raising, so one bad byte in a finding's text does not
// cost the caller the whole report.
PyObject* unicode_of(std::string_view utf8) {
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
}

}  // namespace

// lint_files(files, grow, columns, column_lines, count_codes, advance, width, width_lines, charset, language)
//   -> ([(file, key, class, severity, detail)], [(translated, fuzzy, untranslated)], damaged_containers);
// `advance` and `charset` are None or callables of one character
PyObject* lint_files(PyObject*, PyObject* args) {
  PyObject* files_object = nullptr;
  int grow = 0, count_codes = 0;
  Py_ssize_t columns = 0, column_lines = 0, width_lines = 0;
  PyObject* advance = nullptr;
  double width = 0;
  PyObject* charset = nullptr;
  PyObject* language = nullptr;
  if (!PyArg_ParseTuple(args, "OpnnpOdnOU:lint_files", &files_object, &grow, &columns, &column_lines, &count_codes,
                        &advance, &width, &width_lines, &charset, &language)) {
    return nullptr;
  }
  // Checked while still signed: cast to std::size_t, a negative limit would turn into an enormous
  // one.
  if (columns < 0 || column_lines < 0 || width_lines < 0) {
    PyErr_SetString(PyExc_ValueError, "lint(): columns, column_lines and width_lines are 0 or more");
    return nullptr;
  }
  // Tested before any file is read, so a wrong argument fails at once and not in the middle of a
  // lint.
  for (PyObject* callback : {advance, charset}) {
    if (callback != Py_None && !PyCallable_Check(callback)) {
      PyErr_SetString(PyExc_TypeError, "lint(): advance and charset are callables, given a character");
      return nullptr;
    }
  }
  // Declared outside the try block because it is turned into Python objects after it, when files
  // and sources have already gone out of scope.
  strdump::LintReport report;
  try {
    std::vector<strdump::LintFile> files;
    std::vector<std::unique_ptr<Source>> sources;
    if (!files_of(files_object, files, sources)) return nullptr;
    strdump::LintOptions options;
    options.grow = grow != 0;
    options.columns = static_cast<std::size_t>(columns);
    options.column_lines = static_cast<std::size_t>(column_lines);
    options.count_codes = count_codes != 0;
    options.width = width;
    options.width_lines = static_cast<std::size_t>(width_lines);
    if (!utf8_of(language, options.language)) return nullptr;
    // The callbacks run with the GIL held: the whole lint does, then.
    if (advance != Py_None) {
      // Each failure leaves a Python error set and then throws, because the library in between
      // knows nothing of Python errors. The callable is borrowed from args, which holds it for the
      // call.
      options.advance = [advance](char32_t c) -> double {
        Ref character(PyUnicode_FromOrdinal(static_cast<int>(c)));
        if (!character) throw PythonRaised{};
        Ref result(PyObject_CallOneArg(advance, character.get()));
        if (!result) throw PythonRaised{};
        const double value = PyFloat_AsDouble(result.get());
        if (value == -1.0 && PyErr_Occurred()) throw PythonRaised{};
        // NaN compares false with 0, so the sign test alone would accept it; isfinite refuses it
        // along with the infinities.
        if (!std::isfinite(value) || value < 0) {
          PyErr_Format(PyExc_ValueError, "lint(): advance(%R) is %R, not a width of 0 or more", character.get(),
                       result.get());
          throw PythonRaised{};
        }
        return value;
      };
    }
    if (charset != Py_None) {
      options.charset = [charset](char32_t c) -> bool {
        Ref character(PyUnicode_FromOrdinal(static_cast<int>(c)));
        if (!character) throw PythonRaised{};
        Ref result(PyObject_CallOneArg(charset, character.get()));
        if (!result) throw PythonRaised{};
        // Any object will do as the answer, judged by its truth: a callback that returns None says
        // no. A negative result means that the truth test itself raised.
        const int truth = PyObject_IsTrue(result.get());
        if (truth < 0) throw PythonRaised{};
        return truth != 0;
      };
    }
    // One callback is enough to keep the GIL for the whole run. With neither, the library works on
    // C++ copies of the texts and on buffers held in sources, so other Python threads can run
    // meanwhile.
    if (advance != Py_None || charset != Py_None) {
      report = strdump::lint(files, options);
    } else if (!without_gil([&] { report = strdump::lint(files, options); })) {
      return nullptr;
    }
  } catch (const PythonRaised&) {
    return nullptr;
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
  Ref findings(PyList_New(0));
  if (!findings) return nullptr;
  for (const strdump::LintFinding& f : report.findings) {
    const std::string_view kind = strdump::lint_class_name(f.kind);
    const std::string_view severity = strdump::lint_severity_name(f.severity);
    // The names are string_views, so they are passed with their lengths and not as terminated
    // strings. The three N items are handed over to the tuple, and a null among them makes the
    // build fail, which the test of item catches.
    Ref item(Py_BuildValue("(NNs#s#N)", unicode_of(f.file), unicode_of(f.key), kind.data(),
                           static_cast<Py_ssize_t>(kind.size()), severity.data(),
                           static_cast<Py_ssize_t>(severity.size()), unicode_of(f.detail)));
    if (!item || PyList_Append(findings.get(), item.get()) < 0) return nullptr;
  }
  Ref progress(PyList_New(0));
  if (!progress) return nullptr;
  for (const strdump::LintProgress& p : report.progress) {
    Ref item(Py_BuildValue("(nnn)", static_cast<Py_ssize_t>(p.translated), static_cast<Py_ssize_t>(p.fuzzy),
                           static_cast<Py_ssize_t>(p.untranslated)));
    if (!item || PyList_Append(progress.get(), item.get()) < 0) return nullptr;
  }
  // O takes references of its own for the result, so findings and progress still release theirs on
  // return.
  return Py_BuildValue("(OOn)", findings.get(), progress.get(), static_cast<Py_ssize_t>(report.damaged_containers));
}

}  // namespace strdump_python
