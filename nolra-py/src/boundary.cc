/*
 * Turns Python calls into C++ arguments and C++ failures into Python exceptions. Callers bind
 * positional, then keyword arguments into the slots of an Arguments laid out by its CallableSpec
 * and finally check required ones, with TypeError messages in CPython's wording. The extract_*
 * helpers convert single arguments and, through argument_error, prefix any TypeError with the
 * parameter's name. raise_from_current_exception maps a caught C++ exception to MemoryError or to
 * a lazily created panic type derived from BaseException; that type is shared through
 * g_panic_type, which argument_error also checks so a panic raised during conversion is not
 * reworded as a TypeError.
 */
#include "boundary.h"

#include <algorithm>
#include <new>

#include "nolra_utils/invariant.h"

namespace nolra_py {
namespace {

// Docstring of the panic type; its base is BaseException, as the text says.
const char kPanicDoc[] =
    "The exception raised when the native code of nolra_rs fails an internal check.\n\n"
    "Like SystemExit, this exception derives from BaseException, not from Exception, so that\n"
    "it typically propagates all the way through the stack and ends the Python interpreter.\n";

// Message for a caught exception that is not a std::exception and so has no what().
const char kDefaultPanicMessage[] = "nolra_rs native code failed without a message";

// A sequence's length is only a capacity hint: its __len__ may claim
// anything, and the items it yields decide. At most this many entries (1 MiB
// of strings) are reserved from it; a longer list grows as its items come.
constexpr Py_ssize_t kMaxReservedListItems = 1 << 15;

// Stays null until raise_panic first needs the type; while null, argument_error has no panic type
// to match.
PyObject* g_panic_type = nullptr;  // created once, never released

// Quotes and joins names as CPython does: two give "'a' and 'b'", three give "'a', 'b', and 'c'".
std::string names_list(const std::vector<const char*>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    list += '\'';
    list += names[i];
    list += '\'';
  }
  return list;
}

// Returns false so callers can return its result directly. With 1 required of 3 parameters and 4
// given: "takes from 1 to 3 positional arguments but 4 were given".
bool raise_too_many_positional(const CallableSpec& spec, Py_ssize_t given) {
  const char* verb = given == 1 ? "was" : "were";
  const std::string name = spec.full_name();
  if (spec.optional == 0) {
    PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given",
                 name.c_str(), spec.param_count(), given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zd to %zd positional arguments but %zd %s given",
                 name.c_str(), spec.required(), spec.param_count(), given, verb);
  }
  return false;
}

// Puts a keyword argument into its parameter's slot.
bool bind_keyword(PyObject* keyword, PyObject* value, Arguments* out) {
  const CallableSpec& spec = out->spec;
  // A linear scan over parameter names; a keyword that is not a str never matches and falls
  // through to the unexpected-keyword error.
  for (Py_ssize_t i = 0; i < spec.param_count(); ++i) {
    if (PyUnicode_Check(keyword) &&
        PyUnicode_CompareWithASCIIString(keyword, spec.params[i]) == 0) {
      // A slot already set, whether by a positional argument or an earlier keyword, is a
      // duplicate.
      if (out->values[i] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                     spec.full_name().c_str(), spec.params[i]);
        return false;
      }
      out->values[i] = value;
      return true;
    }
  }
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'",
               spec.full_name().c_str(), keyword);
  return false;
}

// Only the first required() slots are checked, and all missing ones are named at once: x and y
// unset give "missing 2 required positional arguments: 'x' and 'y'".
bool check_required(const Arguments& bound) {
  const CallableSpec& spec = bound.spec;
  std::vector<const char*> missing;
  for (Py_ssize_t i = 0; i < spec.required(); ++i) {
    if (bound.values[i] == nullptr) missing.push_back(spec.params[i]);
  }
  if (missing.empty()) return true;
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s",
               spec.full_name().c_str(), missing.size(),
               missing.size() == 1 ? "argument" : "arguments", names_list(missing).c_str());
  return false;
}

// Counts are checked before copying, so at most param_count slots are written, filling the first
// nargs in order.
bool bind_positional(PyObject* const* args, Py_ssize_t nargs, Arguments* out) {
  if (nargs > out->spec.param_count()) return raise_too_many_positional(out->spec, nargs);
  std::copy_n(args, nargs, out->values.begin());
  return true;
}

// The pyo3_runtime.PanicException class, created once per process. Returns
// a borrowed reference, or nullptr with an exception set when it cannot be
// created.
PyObject* panic_exception_type() {
  // The interpreter lock serialises the first creation.
  if (g_panic_type == nullptr) {
    // If creation fails, the global stays null and the next call tries again.
    g_panic_type = PyErr_NewExceptionWithDoc("pyo3_runtime.PanicException", kPanicDoc,
                                             PyExc_BaseException, nullptr);
  }
  return g_panic_type;
}

void raise_panic(const char* message, size_t length) {
  PyObject* type = panic_exception_type();
  if (type == nullptr) return;  // its creation failed and left that exception set
  // The "replace" handler keeps invalid UTF-8 in a message from stopping the raise; if decoding
  // still fails, that error stays set instead.
  PyRef text(PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(length), "replace"));
  if (text) PyErr_SetObject(type, text.get());
}

}  // namespace

// In the vectorcall convention keyword values follow the positional ones in args, in kwnames
// order. Binding positional first lets a keyword that names a filled slot be reported as a
// duplicate.
bool bind_fastcall(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Arguments* out) {
  if (!bind_positional(args, nargs, out)) return false;
  const Py_ssize_t keyword_count = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t i = 0; i < keyword_count; ++i) {
    if (!bind_keyword(PyTuple_GET_ITEM(kwnames, i), args[nargs + i], out)) return false;
  }
  return check_required(*out);
}

bool bind_tuple_and_dict(PyObject* args, PyObject* kwargs, Arguments* out) {
  // Reads the tuple's item array directly, so args must be a tuple.
  PyObject* const* items = reinterpret_cast<PyTupleObject*>(args)->ob_item;
  if (!bind_positional(items, PyTuple_GET_SIZE(args), out)) return false;
  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject *keyword, *value;
    while (PyDict_Next(kwargs, &position, &keyword, &value)) {
      if (!bind_keyword(keyword, value, out)) return false;
    }
  }
  return check_required(*out);
}

// Always returns false. A pending panic is printed and raised again as a fresh panic with its
// text; a TypeError becomes "argument 'param': <message>" with its cause kept and its traceback
// dropped; anything else is restored untouched.
bool argument_error(const char* param) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef owned_type(type), owned_value(value), owned_traceback(traceback);

  if (g_panic_type != nullptr && type == g_panic_type) {
    PyErr_Display(type, value, traceback);
    PyRef message(PyObject_Str(value));
    if (message) PyErr_SetObject(g_panic_type, message.get());
    return false;
  }
  if (type != PyExc_TypeError || value == nullptr) {
    PyErr_Restore(owned_type.release(), owned_value.release(), owned_traceback.release());
    return false;
  }
  PyRef reworded(PyUnicode_FromFormat("argument '%s': %S", param, value));
  if (!reworded) return false;
  PyRef replacement(PyObject_CallOneArg(PyExc_TypeError, reworded.get()));
  if (!replacement) return false;
  // GetCause returns a new reference, which SetCause takes over.
  if (PyObject* cause = PyException_GetCause(value)) {
    PyException_SetCause(replacement.get(), cause);  // steals the new reference
  }
  PyErr_Restore(PyRef::borrow(PyExc_TypeError).release(), replacement.release(), nullptr);
  return false;
}

// Names the object's type by its __qualname__; if that lookup fails, its error is left set instead
// of the TypeError.
void raise_cast_error(PyObject* obj, const char* expected_qualname) {
  if (obj == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected_qualname);
    return;
  }
  PyRef qualname(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
  if (!qualname) return;
  PyErr_Format(PyExc_TypeError, "'%S' object is not an instance of '%s'", qualname.get(),
               expected_qualname);
}

bool extract_text(PyObject* obj, const char* param, std::string_view* out) {
  if (!PyUnicode_Check(obj)) {
    raise_cast_error(obj, "str");
    return argument_error(param);
  }
  Py_ssize_t size = 0;
  // Fails, for example, on a str holding lone surrogates; the view points into the str's own UTF-8
  // buffer and lives only as long as obj.
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
  if (data == nullptr) return argument_error(param);
  *out = std::string_view(data, static_cast<size_t>(size));
  return true;
}

bool extract_optional_text(PyObject* obj, const char* param, std::optional<std::string_view>* out) {
  // A missing argument (nullptr) and None both give an empty optional.
  if (obj == nullptr || obj == Py_None) {
    out->reset();
    return true;
  }
  std::string_view text;
  if (!extract_text(obj, param, &text)) return false;
  *out = text;
  return true;
}

bool extract_text_list(PyObject* obj, const char* param, std::vector<std::string>* out) {
  // A str is a sequence of str, so it is rejected explicitly rather than split into characters.
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    return argument_error(param);
  }
  if (!PySequence_Check(obj)) {
    raise_cast_error(obj, "Sequence");
    return argument_error(param);
  }
  out->clear();
  const Py_ssize_t hint = PySequence_Size(obj);
  // A failing __len__ only loses the hint, so its error is cleared; a length claiming a billion
  // items still reserves 32768.
  if (hint < 0) {
    PyErr_Clear();
  } else {
    out->reserve(static_cast<size_t>(std::min(hint, kMaxReservedListItems)));
  }
  PyRef iterator(PyObject_GetIter(obj));
  if (!iterator) return argument_error(param);
  // PyIter_Next returns null both at the end and on error; PyErr_Occurred after the loop tells
  // them apart.
  while (PyRef item{PyIter_Next(iterator.get())}) {
    if (!PyUnicode_Check(item.get())) {
      raise_cast_error(item.get(), "str");
      return argument_error(param);
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(item.get(), &size);
    if (data == nullptr) return argument_error(param);
    out->emplace_back(data, static_cast<size_t>(size));
  }
  if (PyErr_Occurred()) return argument_error(param);
  return true;
}

bool extract_double(PyObject* obj, const char* param, double* out) {
  if (PyFloat_CheckExact(obj)) {
    *out = PyFloat_AS_DOUBLE(obj);
    return true;
  }
  const double value = PyFloat_AsDouble(obj);
  // -1.0 is also a valid result, so only a set error marks failure.
  if (value == -1.0 && PyErr_Occurred()) return argument_error(param);
  *out = value;
  return true;
}

// Must be called inside a catch handler, since it rethrows the exception being handled; the first
// matching handler below decides the Python exception.
void raise_from_current_exception() {
  try {
    throw;
  } catch (const nolra_utils::InvariantFailure& failure) {
    nolra_utils::report_failure(failure.what(), failure.file(), failure.line());
    raise_panic(failure.message().data(), failure.message().size());
  } catch (const std::bad_alloc&) {
    // Memory for the module's own data ran out: MemoryError rather than
    // ending the interpreter that hosts us.
    PyErr_NoMemory();
  } catch (const std::exception& failure) {
    const std::string_view message = failure.what();
    nolra_utils::report_failure(failure.what(), nullptr, 0);
    raise_panic(message.data(), message.size());
  } catch (...) {
    nolra_utils::report_failure(kDefaultPanicMessage, nullptr, 0);
    raise_panic(kDefaultPanicMessage, sizeof kDefaultPanicMessage - 1);
  }
}

PyObject* to_python_str(std::string_view text) {
  // String literals may hold lone surrogates ("\ud800"), which the analysis
  // keeps in their three-byte form; they come back as the same characters.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
}

// Always returns nullptr, so a C API function can return its result; if decoding fails, that
// decoding error is what stays set.
PyObject* raise_with_text(PyObject* type, std::string_view text) {
  PyRef message(to_python_str(text));
  if (message) PyErr_SetObject(type, message.get());
  return nullptr;
}

}  // namespace nolra_py
