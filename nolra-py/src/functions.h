// The module-level functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace nolra_py {

// Their method-table entries, which the module adds (see module.cc).
extern PyMethodDef g_parse_duration_ms_function;
extern PyMethodDef g_parse_duration_s_function;
extern PyMethodDef g_seconds_to_duration_string_function;
extern PyMethodDef g_to_snake_case_function;
extern PyMethodDef g_build_namespaced_name_function;

// Functions that exist only in the test build of the module, to exercise
// failure paths that the public functions cannot reach. Empty otherwise.
std::span<PyMethodDef> testing_functions();

}  // namespace nolra_py
