// The module-level functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace nolra_py {

// parse_duration_ms, parse_duration_s, seconds_to_duration_string,
// to_snake_case and build_namespaced_name, in the order the module adds them.
std::span<PyMethodDef> module_functions();

// Functions that exist only in the test build of the module, to exercise
// failure paths that the public functions cannot reach. Empty otherwise.
std::span<PyMethodDef> testing_functions();

}  // namespace nolra_py
