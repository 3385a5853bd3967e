// The module-level functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace nolra_py {

// Their method-table entries, which the module adds (see module.cc).
extern PyMethodDef g_parse_duration_ms_function;
extern PyMethodDef g_parse_duration_s_function;
extern PyMethodDef g_seconds_to_duration_string_function;
extern PyMethodDef g_to_snake_case_function;
extern PyMethodDef g_build_namespaced_name_function;

}  // namespace nolra_py
