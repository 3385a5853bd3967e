// Conversion of the analysis' values to new Python objects.
//
// Every call builds fresh objects: nothing is cached or shared between two
// reads. Each function returns a new reference, or nullptr with a Python
// exception set (only when the interpreter cannot allocate); no partly built
// value is ever returned. Call with the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary.h"
#include "nolra_ast/locations.h"
#include "nolra_utils/flat_map.h"
#include "nolra_utils/keyed_hash.h"
#include "nolra_utils/shared_text.h"
#include "py_ref.h"

namespace nolra_py {

inline PyObject* to_python(std::string_view text) { return to_python_str(text); }
inline PyObject* to_python(const std::string& text) { return to_python_str(text); }
inline PyObject* to_python(const nolra_utils::SharedText& text) {
  return to_python_str(text.view());
}

// (start line, start character, end line, end character); the URI is not shown.
PyObject* to_python(const nolra_ast::Location& location);

// A set of texts becomes a list sorted by the UTF-8 bytes.
PyObject* to_python(const nolra_utils::TextSet& texts);

// Declared before the templates below, which convert their elements with
// one another.
template <class T>
PyObject* to_python(const std::vector<T>& values);
template <class T>
PyObject* to_python(const nolra_utils::TextMap<T>& map);
template <class T>
PyObject* to_python(const nolra_utils::FlatMap<T>& map);

template <class T>
PyObject* to_python(const std::optional<T>& value) {
  if (!value) Py_RETURN_NONE;
  return to_python(*value);
}

// Converts a value with to_python().
struct ToPython {
  template <class T>
  PyObject* operator()(const T& value) const {
    return to_python(value);
  }
};

// A sized range becomes a list, each value converted by `convert`.
template <class Range, class Convert = ToPython>
PyObject* to_python_list(const Range& values, const Convert& convert = {}) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const auto& value : values) {
    PyObject* item = convert(value);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), i++, item);
  }
  return list.release();
}

template <class T>
PyObject* to_python(const std::vector<T>& values) {
  return to_python_list(values);
}

// A map becomes a dict in the map's own (unspecified) order, each value
// converted by `convert`.
template <class Map, class Convert = ToPython>
PyObject* to_python_dict(const Map& map, const Convert& convert = {}) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : map) {
    PyRef py_key(to_python(key));
    if (!py_key) return nullptr;
    PyRef py_value(convert(value));
    if (!py_value || PyDict_SetItem(dict.get(), py_key.get(), py_value.get()) < 0) return nullptr;
  }
  return dict.release();
}

template <class T>
PyObject* to_python(const nolra_utils::TextMap<T>& map) {
  return to_python_dict(map);
}

template <class T>
PyObject* to_python(const nolra_utils::FlatMap<T>& map) {
  return to_python_dict(map);
}

}  // namespace nolra_py
