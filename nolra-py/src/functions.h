// The module-level functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace nolra_py {

// Their method-table entries, in the order the module adds them after its
// classes.
std::span<PyMethodDef> module_functions();

}  // namespace nolra_py
