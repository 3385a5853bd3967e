// Conversion of the analysis' values to new Python objects.
//
// Every call builds fresh objects: nothing is cached or shared between two
// reads. Each function returns a new reference, or nullptr with a Python
// exception set (only when the interpreter cannot allocate); no partly built
// value is ever returned. Call with the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary.h"
#include "nolra_ast/locations.h"
#include "nolra_ast/records.h"
#include "nolra_utils/keyed_hash.h"
#include "py_ref.h"
// Declares to_python of the nested records, which the templates below find
// only when declared before them (the records live in another namespace).
#include "record_classes.h"

namespace nolra_py {

inline PyObject* to_python(std::string_view text) { return to_python_str(text); }
inline PyObject* to_python(const std::string& text) { return to_python_str(text); }

// (start line, start character, end line, end character); the URI is not shown.
PyObject* to_python(const nolra_ast::Location& location);

// A set of texts becomes a list sorted by the UTF-8 bytes.
PyObject* to_python(const nolra_utils::TextSet& texts);

template <class T>
PyObject* to_python(const std::optional<T>& value) {
  if (!value) Py_RETURN_NONE;
  return to_python(*value);
}

template <class T>
PyObject* to_python(const std::vector<T>& values) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* item = to_python(values[i]);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// A map becomes a dict in the map's own (unspecified) order.
template <class T>
PyObject* to_python(const nolra_utils::TextMap<T>& map) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, value] : map) {
    PyRef py_key(to_python(key));
    if (!py_key) return nullptr;
    PyRef py_value(to_python(value));
    if (!py_value || PyDict_SetItem(dict.get(), py_key.get(), py_value.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace nolra_py
