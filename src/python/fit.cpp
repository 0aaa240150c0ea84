// wrap() and charset(): fitting translations to the game (strdump/fit.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "module.h"
#include "strdump/fit.h"

namespace strdump_python {
namespace {

// Thrown through the library when a Python callback raised: the Python
// error is set, and the call returns null once the library has unwound.
struct PythonRaised {};

// The UTF-8 of a str, appended to `out`; false with the error set (a lone
// surrogate is UnicodeEncodeError).
bool utf8_of(PyObject* text, const char* caller, std::string& out) {
  // The texts reach this from iterables and mapping values whose types nothing has checked yet, so
  // the type is tested here to give an error naming the caller and the offending type. %.100s caps
  // a long type name.
  if (!PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "%s(): a text is a str, not %.100s", caller, Py_TYPE(text)->tp_name);
    return false;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) return false;
  // Copied by length rather than up to a terminator, so a NUL character inside the text is kept.
  // The copy owes nothing to the Python object afterwards.
  out.assign(utf8, static_cast<std::size_t>(size));
  return true;
}

// The texts of an iterable of str.
bool texts_of(PyObject* iterable, const char* caller, std::vector<std::string>& out) {
  Ref iterator(PyObject_GetIter(iterable));
  if (!iterator) return false;
  // PyIter_Next returns null both when the iterator is exhausted and when it raised. The loop ends
  // the same way in both cases, and the PyErr_Occurred() test after it tells them apart.
  while (Ref item{PyIter_Next(iterator.get())}) {
    out.emplace_back();
    if (!utf8_of(item.get(), caller, out.back())) return false;
  }
  return !PyErr_Occurred();
}

// A character map from {character: replacement}, each key one character.
bool char_map_of(PyObject* mapping, strdump::CharMap& map) {
  // A new list, also for a mapping that is not a dict. Such a mapping's items() may yield
  // anything, hence the check of each pair below.
  Ref items(PyMapping_Items(mapping));
  if (!items) return false;
  const Py_ssize_t n = PyList_GET_SIZE(items.get());
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* pair = PyList_GET_ITEM(items.get(), k);
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
      PyErr_SetString(PyExc_TypeError, "wrap(): a map's items() are (character, replacement) pairs");
      return false;
    }
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    // The length counts code points: a character beyond U+FFFF is one and passes, while a base
    // letter followed by a combining mark is two and is refused.
    if (!PyUnicode_Check(key) || PyUnicode_GET_LENGTH(key) != 1) {
      PyErr_Format(PyExc_ValueError, "wrap(): a map's key is one character, not %R", key);
      return false;
    }
    // Only the key is limited to one character; the replacement may be a str of any length, the
    // empty one included.
    std::string replacement;
    if (!utf8_of(PyTuple_GET_ITEM(pair, 1), "wrap", replacement)) return false;
    map.entries.emplace_back(static_cast<char32_t>(PyUnicode_READ_CHAR(key, 0)), std::move(replacement));
  }
  // Puts the entries in ascending order of character, whatever order the mapping yielded them in.
  std::sort(map.entries.begin(), map.entries.end());
  return true;
}

// Returns a new reference, or null with UnicodeDecodeError set when the bytes are not valid UTF-8.
PyObject* unicode_of(std::string_view utf8) {
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
}

}  // namespace

// wrap_text(text, columns, advance, width, max_lines, count_codes, map) -> (ok, text or reason);
// `advance` is None or a callable of one character giving its advance
PyObject* wrap_text(PyObject*, PyObject* args) {
  PyObject* text = nullptr;
  Py_ssize_t columns = 0;
  PyObject* advance = nullptr;
  double width = 0;
  Py_ssize_t max_lines = 0;
  int count_codes = 0;
  PyObject* map_object = nullptr;
  if (!PyArg_ParseTuple(args, "UnOdnpO:wrap_text", &text, &columns, &advance, &width, &max_lines, &count_codes,
                        &map_object)) {
    return nullptr;
  }
  // Tested before the casts below: as a std::size_t, -1 would become the largest value instead of
  // an error.
  if (columns < 0 || max_lines < 0) {
    PyErr_SetString(PyExc_ValueError, "wrap(): columns and max_lines are 0 or more");
    return nullptr;
  }
  std::string utf8;
  if (!utf8_of(text, "wrap", utf8)) return nullptr;
  strdump::WrapOptions options;
  options.columns = static_cast<std::size_t>(columns);
  options.width = width;
  options.max_lines = static_cast<std::size_t>(max_lines);
  options.count_codes = count_codes != 0;
  // Declared outside the branch because options.map only points at it: the map has to live until
  // strdump::wrap_text has returned.
  strdump::CharMap map;
  if (map_object != Py_None) {
    try {
      if (!char_map_of(map_object, map)) return nullptr;
    } catch (...) {
      set_error_from_exception();
      return nullptr;
    }
    options.map = &map;
  }
  if (advance != Py_None) {
    if (!PyCallable_Check(advance)) {
      PyErr_SetString(PyExc_TypeError, "wrap(): advance is a callable, given a character, giving its advance");
      return nullptr;
    }
    // Called with the GIL held: wrap_text runs on this thread.
    options.advance = [advance](char32_t c) -> double {
      Ref character(PyUnicode_FromOrdinal(static_cast<int>(c)));
      if (!character) throw PythonRaised{};
      Ref result(PyObject_CallOneArg(advance, character.get()));
      if (!result) throw PythonRaised{};
      // Takes a float, an int or another object convertible to one. -1.0 is the error return but
      // also a possible answer, so the error indicator decides: a callback that really returned -1
      // goes on to the range test and gets the ValueError there.
      const double value = PyFloat_AsDouble(result.get());
      if (value == -1.0 && PyErr_Occurred()) throw PythonRaised{};
      // isfinite is needed beside the sign test, since NaN < 0 is false and would let NaN through,
      // as positive infinity would be. A width of 0 is accepted.
      if (!std::isfinite(value) || value < 0) {
        PyErr_Format(PyExc_ValueError, "wrap(): advance(%R) is %R, not a width of 0 or more", character.get(),
                     result.get());
        throw PythonRaised{};
      }
      return value;
    };
  }
  strdump::Wrapped wrapped;
  try {
    wrapped = strdump::wrap_text(utf8, options);
  } catch (const PythonRaised&) {
    return nullptr;
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
  // A text that cannot be wrapped is a result and not a Python error: the caller gets (False,
  // reason), while exceptions are kept for bad arguments and failures.
  Ref out(unicode_of(wrapped.ok ? wrapped.text : wrapped.reason));
  if (!out) return nullptr;
  return Py_BuildValue("(NO)", PyBool_FromLong(wrapped.ok), out.get());
}

// charset(translations, sources, codes) -> ([(character, count)], {character: replacement} or None);
// ValueError for codes that are no range, or too few for the characters
PyObject* charset(PyObject*, PyObject* args) {
  PyObject* translations_object = nullptr;
  PyObject* sources_object = nullptr;
  PyObject* codes = nullptr;
  if (!PyArg_ParseTuple(args, "OOO:charset", &translations_object, &sources_object, &codes)) return nullptr;
  // Stays empty when codes is None; then the characters are only counted and the second item of
  // the result is None.
  std::optional<strdump::CodeRange> range;
  if (codes != Py_None) {
    std::string text;
    if (!utf8_of(codes, "charset", text)) return nullptr;
    range = strdump::parse_code_range(text);
    if (!range) {
      PyErr_Format(PyExc_ValueError,
                   "charset(): codes is FIRST-LAST, two double-byte codes in hex (lead bytes 81-9F or E0-FC, trail "
                   "bytes 40-7E or 80-FC), e.g. \"F040-F9FC\", not %R",
                   codes);
      return nullptr;
    }
  }
  std::vector<strdump::CharCount> needed;
  strdump::AutoMap automap;
  try {
    // Both iterables are copied into C++ strings first, so the library call below touches no
    // Python object and can run without the GIL.
    std::vector<std::string> translations, sources;
    if (!texts_of(translations_object, "charset", translations) || !texts_of(sources_object, "charset", sources)) {
      return nullptr;
    }
    if (!without_gil([&] {
          needed = strdump::needed_characters(translations, sources);
          if (range) automap = strdump::auto_char_map(needed, *range);
        })) {
      return nullptr;
    }
  } catch (...) {
    set_error_from_exception();
    return nullptr;
  }
  // automap is filled in only when a range was given, so its ok flag means nothing without one.
  if (range && !automap.ok) {
    PyErr_Format(PyExc_ValueError, "charset(): %s", automap.error.c_str());
    return nullptr;
  }
  Ref list(PyList_New(0));
  if (!list) return nullptr;
  for (const strdump::CharCount& c : needed) {
    // N hands the new str over to the tuple. If making the str failed, Py_BuildValue fails too, so
    // the one test of item below covers both.
    Ref item(Py_BuildValue("(NK)", PyUnicode_FromOrdinal(static_cast<int>(c.character)),
                           static_cast<unsigned long long>(c.count)));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  // None is taken as a new reference because Ref owns what it is given, just as it owns the new
  // dict.
  Ref map(range ? PyDict_New() : Py_NewRef(Py_None));
  if (!map) return nullptr;
  if (range) {
    for (const auto& [character, replacement] : automap.map.entries) {
      Ref key(PyUnicode_FromOrdinal(static_cast<int>(character)));
      Ref value(unicode_of(replacement));
      if (!key || !value || PyDict_SetItem(map.get(), key.get(), value.get()) < 0) return nullptr;
    }
  }
  return Py_BuildValue("(OO)", list.get(), map.get());
}

}  // namespace strdump_python
