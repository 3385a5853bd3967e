// Test-build-only functions that break the module's rules on purpose, so the
// tests can watch the call boundary turn C++ failures into Python exceptions.
#include "testing_hooks.h"

#ifdef NOLRA_TESTING_HOOKS

#include <new>

#include "boundary.h"
#include "callable.h"
#include "nolra_utils/invariant.h"

namespace nolra_py {
namespace {

constexpr CallableSpec kBreakInvariant{.name = "_break_invariant", .params = {"message"}};

// Throws InvariantFailure(message) with the interpreter lock released, as
// the analysis code would.
PyObject* break_invariant(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kBreakInvariant);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    std::string_view message;
    if (!bound.convert(0, extract_text, &message)) return nullptr;
    without_gil([&] { NOLRA_INVARIANT_FAILURE(std::string(message)); });
    return nullptr;
  });
}

PyObject* throw_without_message(PyObject*, PyObject*) {
  return guarded([]() -> PyObject* { throw 42; });
}

PyObject* throw_bad_alloc(PyObject*, PyObject*) {
  return guarded([]() -> PyObject* { throw std::bad_alloc(); });
}

// The two throwing functions have no parameters to describe, and show no
// text signature.
PyMethodDef g_testing_functions[] = {
    method_entry<kBreakInvariant, break_invariant>(),
    {"_throw_without_message", throw_without_message, METH_NOARGS | METH_STATIC, nullptr},
    {"_throw_bad_alloc", throw_bad_alloc, METH_NOARGS | METH_STATIC, nullptr},
};

}  // namespace

std::span<PyMethodDef> testing_functions() { return g_testing_functions; }

}  // namespace nolra_py

#else

namespace nolra_py {

std::span<PyMethodDef> testing_functions() { return {}; }

}  // namespace nolra_py

#endif
