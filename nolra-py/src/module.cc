// The nolra_rs extension module: what it holds, its entry point and its
// execution step.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <initializer_list>
#include <span>

#include "boundary.h"
#include "classes.h"
#include "file_system_class.h"
#include "functions.h"
#include "index_class.h"
#include "nolra_ast/preload.h"
#include "nolra_utils/invariant.h"
#include "parser_cache_class.h"
#include "record_classes.h"
#include "testing_hooks.h"

namespace nolra_py {
namespace {

// The classes in the order the module adds them, before its functions: the
// order of its __all__ and of its attributes.
ClassDescription* const kClasses[] = {
    &g_std_ast_file_system_class, &g_ast_file_parser_cache_class, &g_feature_field_class,
    &g_feature_class_class,       &g_function_arg_class,          &g_resolver_class,
    &g_ast_project_index_class,
};

// Appends `name` to the module's __all__ (created when missing), then sets
// the attribute.
bool add_to_module(PyObject* module, PyObject* name, PyObject* object) {
  PyRef all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = PyRef(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
  }
  if (!PyList_Check(all.get()) || PyList_Append(all.get(), name) < 0) {
    PyErr_Clear();
    NOLRA_INVARIANT_FAILURE("could not append __name__ to __all__");
  }
  return PyObject_SetAttr(module, name, object) == 0;
}

bool add_class(PyObject* module, ClassDescription& description) {
  PyObject* type = class_object(description);
  if (type == nullptr) return false;
  PyRef name(PyUnicode_FromString(description.name));
  return name && add_to_module(module, name.get(), type);
}

bool add_function(PyObject* module, PyMethodDef& definition) {
  PyRef module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  PyRef function(PyCFunction_NewEx(&definition, nullptr, module_name.get()));
  if (!function) return false;
  PyRef name(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return false;
  if (!PyUnicode_Check(name.get())) {
    raise_cast_error(name.get(), "str");
    return false;
  }
  return add_to_module(module, name.get(), function.get());
}

int exec_module(PyObject* module) {
  return guarded_status([module]() -> int {
    if (!PyModule_Check(module)) {
      raise_cast_error(module, "module");
      return -1;
    }
    // What would otherwise load on first use, when memory may be short, and
    // then fail for good or end the process: loaded now, where running out
    // fails the import with MemoryError.
    nolra_ast::preload();
    for (ClassDescription* description : kClasses) {
      if (!add_class(module, *description)) return -1;
    }
    for (std::span<PyMethodDef> functions : {module_functions(), testing_functions()}) {
      for (PyMethodDef& definition : functions) {
        if (!add_function(module, definition)) return -1;
      }
    }
    return 0;
  });
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "nolra_rs",
    "",  // the module's docstring is an empty str
    0,   // no per-module state
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace nolra_py

PyMODINIT_FUNC PyInit_nolra_rs(void) { return PyModuleDef_Init(&nolra_py::g_module); }
