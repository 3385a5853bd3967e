// The module's Python classes: how each is described and created.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace nolra_py {

// One class of the module. Its type object is created from `spec` on the
// first request in the process and then shared by every module object.
// Every spec has the name "builtins.<name>", no base-type flag, no instance
// dictionary, no weak references and no cycle-collector tracking.
struct ClassDescription {
  const char* name;
  PyType_Spec* spec;
  PyObject* type = nullptr;  // set on first creation, never released
};

// The class object, created on first use. Returns a borrowed reference, or
// nullptr with RuntimeError "An error occurred while initializing class X"
// set, caused by the interpreter's own error.
PyObject* class_object(ClassDescription& description);

// The module's classes, in the order the module adds them.
std::span<ClassDescription* const> module_classes();

}  // namespace nolra_py
