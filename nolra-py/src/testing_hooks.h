// Functions that exist only in the test build of the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace nolra_py {

// Functions that exercise failure paths the public functions cannot reach,
// in the order the module adds them after its own. Empty in the released
// module.
std::span<PyMethodDef> testing_functions();

}  // namespace nolra_py
