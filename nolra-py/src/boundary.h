// The call boundary between Python and the native code.
//
// Every Python-callable of the module goes through these helpers: argument
// binding (fast call with keywords, or the tuple and dict of constructors),
// argument conversion with the module's error texts, release of the
// interpreter lock around the work, and the mapping of C++ failures to Python
// exceptions. No C++ exception ever crosses into the interpreter: `guarded`
// catches all of them, and lets only the unwinding that ends a thread pass.
//
// Unless a comment says otherwise, every function here must be called with
// the interpreter lock held. Functions returning bool return false with a
// Python exception set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>
#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "callable.h"
#include "nolra_utils/fork_gate.h"
#include "py_ref.h"

namespace nolra_py {

// The arguments of one call, bound to the parameters of the callable `spec`
// describes: a borrowed reference for each given parameter, nullptr for a
// missing one.
struct Arguments {
  explicit Arguments(const CallableSpec& spec) : spec(spec) {}

  // Converts parameter `index` with one of the conversions below, which names
  // the parameter in its error messages.
  template <class T>
  bool convert(size_t index, bool (*conversion)(PyObject*, const char*, T*), T* out) const {
    return conversion(values[index], spec.params[index], out);
  }

  const CallableSpec& spec;
  std::array<PyObject*, kMaxParams> values{};
};

// Binds the arguments of a fast call with keywords.
bool bind_fastcall(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Arguments* out);

// Binds the argument tuple and keyword dict (may be null) of a constructor.
bool bind_tuple_and_dict(PyObject* args, PyObject* kwargs, Arguments* out);

// Argument conversions. `param` names the parameter in error messages. Text
// views borrow the UTF-8 buffer of the str object, which the caller keeps
// alive for the length of the call.
bool extract_text(PyObject* obj, const char* param, std::string_view* out);
// A missing (nullptr) or None argument is absent.
bool extract_optional_text(PyObject* obj, const char* param, std::optional<std::string_view>* out);
bool extract_text_list(PyObject* obj, const char* param, std::vector<std::string>* out);
bool extract_double(PyObject* obj, const char* param, double* out);

// Re-raises the failed conversion of argument `param` (the Python exception
// now set): a TypeError, exactly, gets "argument '<param>': " in front of its
// message and keeps its cause; a PanicException raised by Python code during
// the conversion is reported and raised again; anything else passes
// unchanged. Always returns false.
bool argument_error(const char* param);

// The cast text: "'int' object is not an instance of 'str'", or
// "'None' is not an instance of 'str'". Raises TypeError with it.
void raise_cast_error(PyObject* obj, const char* expected_qualname);

#if defined(__GLIBCXX__)
// How glibc ends a thread: pthread_exit unwinds its stack with this
// exception, which nothing may catch for good (the process aborts). The
// interpreter ends a daemon thread so when it asks for the interpreter lock
// during exit, wherever that thread is: in without_gil, or in Python code
// that a conversion runs.
using ThreadExit = abi::__forced_unwind;
#else
// Other C libraries end a thread without unwinding it.
struct ThreadExit {};
#endif

// Runs `work` without the interpreter lock and returns its result. The work
// passes the fork gate (fork_gate.h): the lock is released before entering
// and taken back after leaving, so that nobody waits at the gate holding it
// and work in flight never waits for a forking thread, which holds it.
//
// The lock is taken back by a plain call, not in a destructor: at
// interpreter exit the interpreter ends a daemon thread that asks for the
// lock on the spot (see ThreadExit), which aborts the process when a
// noexcept frame, such as a destructor's, is on the way.
template <class Work>
auto without_gil(Work&& work) -> decltype(work()) {
  using Result = decltype(work());
  if constexpr (std::is_void_v<Result>) {
    without_gil([&] {
      work();
      return true;
    });
  } else {
    PyThreadState* const state = PyEval_SaveThread();
    std::optional<Result> result;
    std::exception_ptr failure;
    try {
      const nolra_utils::InFlightWork in_flight;
      result.emplace(work());
    } catch (...) {
      failure = std::current_exception();
    }
    PyEval_RestoreThread(state);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

// Turns the C++ exception being handled into a Python exception: a broken
// invariant (or any other unexpected exception) becomes PanicException after
// a report on standard error; exhausted memory becomes MemoryError. Throws
// nothing but ThreadExit.
void raise_from_current_exception();

// Runs a callable body that returns a new reference or nullptr with a Python
// exception set, turning any C++ exception into a Python exception. Only
// ThreadExit passes, ending the thread.
template <class Body>
PyObject* guarded(Body&& body) {
  try {
    return body();
  } catch (const ThreadExit&) {
    throw;
  } catch (...) {
    raise_from_current_exception();
    return nullptr;
  }
}

// The same for bodies returning an int status (0 success, -1 failure).
template <class Body>
int guarded_status(Body&& body) {
  try {
    return body();
  } catch (const ThreadExit&) {
    throw;
  } catch (...) {
    raise_from_current_exception();
    return -1;
  }
}

// A new str from UTF-8 text the native code produced.
PyObject* to_python_str(std::string_view text);

// Raises `type` (ValueError, OSError) with the one argument str(text);
// returns nullptr. With a single argument an OSError's errno and strerror
// are None.
PyObject* raise_with_text(PyObject* type, std::string_view text);

}  // namespace nolra_py
