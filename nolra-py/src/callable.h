// The one description of each Python-callable of the module.
//
// A CallableSpec names a callable and its parameters. Everything Python
// sees of them comes from it: the argument binding and its error texts
// (boundary.h), and the method-table entry or class docstring carrying the
// text signature that inspect.signature reads, made here at compile time.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace nolra_py {

// The most parameters a callable of the module takes: the constructors'
// (files, project_root, filesystem=None).
inline constexpr size_t kMaxParams = 3;

struct CallableSpec {
  const char* class_name = nullptr;              // nullptr for a module function
  const char* name = nullptr;                    // "__new__" for a constructor
  std::array<const char*, kMaxParams> params{};  // the unused slots stay nullptr
  Py_ssize_t optional = 0;                       // trailing parameters that default to None

  constexpr Py_ssize_t param_count() const {
    Py_ssize_t count = 0;
    while (count < static_cast<Py_ssize_t>(kMaxParams) && params[count] != nullptr) ++count;
    return count;
  }
  constexpr Py_ssize_t required() const { return param_count() - optional; }
  constexpr bool is_constructor() const { return std::string_view(name) == "__new__"; }

  // "AstProjectIndex.__new__()" or "to_snake_case()".
  std::string full_name() const {
    std::string full = class_name != nullptr ? std::string(class_name) + "." : std::string();
    full += name;
    full += "()";
    return full;
  }
};

// Writes the docstring of `spec` to `out` (when not null) and returns its
// length: "name($self, a, b=None)\n--\n\n" for a method, "name(a)\n--\n\n"
// for a module function, "ClassName(a)\n--\n\n" for a constructor. CPython
// takes the text before "\n--\n\n" as the text signature and shows the
// empty rest as the docstring (None for a callable, "" for a class).
constexpr size_t write_docstring(const CallableSpec& spec, char* out) {
  size_t size = 0;
  const auto put = [&](std::string_view text) {
    for (char c : text) {
      if (out != nullptr) out[size] = c;
      ++size;
    }
  };
  put(spec.is_constructor() ? spec.class_name : spec.name);
  put("(");
  std::string_view separator;
  if (spec.class_name != nullptr && !spec.is_constructor()) {
    put("$self");
    separator = ", ";
  }
  for (Py_ssize_t i = 0; i < spec.param_count(); ++i) {
    put(separator);
    put(spec.params[i]);
    if (i >= spec.required()) put("=None");
    separator = ", ";
  }
  put(")\n--\n\n");
  return size;
}

// The two kinds of method-table functions the module has.
using FastCallFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using NoArgsFunction = PyObject* (*)(PyObject*, PyObject*);

// The docstring of the callable `Spec` describes, made at compile time and
// NUL-terminated.
template <const CallableSpec& Spec>
inline constexpr auto kDocstring = [] {
  std::array<char, write_docstring(Spec, nullptr) + 1> text{};
  write_docstring(Spec, text.data());
  return text;
}();

// The method-table entry of `Function`, which `Spec` describes: a fast call
// with keywords, or a METH_NOARGS function of (self, unused) for a callable
// without parameters. Module functions are static.
template <const CallableSpec& Spec, auto Function>
PyMethodDef method_entry() {
  static_assert(!Spec.is_constructor(), "a constructor is the class's tp_new slot");
  using Type = decltype(Function);
  static_assert(std::is_same_v<Type, FastCallFunction> ||
                (std::is_same_v<Type, NoArgsFunction> && Spec.param_count() == 0));
  int flags = std::is_same_v<Type, FastCallFunction> ? METH_FASTCALL | METH_KEYWORDS : METH_NOARGS;
  if (Spec.class_name == nullptr) flags |= METH_STATIC;
  // The table stores every function as a PyCFunction; the cast passes
  // through void (*)() so that the compiler does not warn of it.
  return {Spec.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function)), flags,
          kDocstring<Spec>.data()};
}

// The Py_tp_doc slot of the class whose constructor `Spec` describes.
template <const CallableSpec& Spec>
PyType_Slot class_doc_slot() {
  static_assert(Spec.is_constructor());
  return {Py_tp_doc, const_cast<char*>(kDocstring<Spec>.data())};
}

}  // namespace nolra_py
