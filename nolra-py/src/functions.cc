/*
 * Provides module-level Python functions over nolra_utils helpers: two duration parsers,
 * seconds-to-text formatting, snake-case conversion and namespaced-name building. Each function
 * binds its fast-call arguments against its CallableSpec, converts them, and runs the helper with
 * the interpreter lock released. It then converts the result back to Python. module_functions
 * exposes the table to the module's execution step, which adds the functions after the classes.
 */
#include "functions.h"

#include "boundary.h"
#include "callable.h"
#include "nolra_utils/duration.h"
#include "nolra_utils/namespace.h"

namespace nolra_py {
namespace {

constexpr CallableSpec kParseDurationMs{.name = "parse_duration_ms", .params = {"s"}};
constexpr CallableSpec kParseDurationS{.name = "parse_duration_s", .params = {"s"}};

using DurationParser = nolra_utils::DurationResult (*)(std::string_view);

// Shared body of parse_duration_ms and parse_duration_s, which differ only in the spec and the
// parser passed in. A parse failure becomes ValueError carrying the parser's error text, and a
// success becomes a Python int from the long long value.
PyObject* call_duration_parser(const CallableSpec& spec, DurationParser parse,
                               PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(spec);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    std::string_view s;
    if (!bound.convert(0, extract_text, &s)) return nullptr;
    const nolra_utils::DurationResult result = without_gil([&] { return parse(s); });
    if (!result.ok()) return raise_with_text(PyExc_ValueError, result.error());
    return PyLong_FromLongLong(result.value());
  });
}

PyObject* parse_duration_ms(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_duration_parser(kParseDurationMs, nolra_utils::parse_duration_ms, args, nargs,
                              kwnames);
}

PyObject* parse_duration_s(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_duration_parser(kParseDurationS, nolra_utils::parse_duration_s, args, nargs, kwnames);
}

constexpr CallableSpec kSecondsToDuration{.name = "seconds_to_duration_string",
                                          .params = {"total_seconds"}};

PyObject* seconds_to_duration_string(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kSecondsToDuration);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    double total_seconds = 0;
    // extract_double decides which Python numbers are accepted. The 0 is only what stays if
    // conversion fails, and the function then returns before using it.
    if (!bound.convert(0, extract_double, &total_seconds)) return nullptr;
    const std::string text =
        without_gil([&] { return nolra_utils::seconds_to_duration_string(total_seconds); });
    return to_python_str(text);
  });
}

constexpr CallableSpec kToSnakeCase{.name = "to_snake_case", .params = {"name"}};

PyObject* to_snake_case(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kToSnakeCase);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    std::string_view name;
    if (!bound.convert(0, extract_text, &name)) return nullptr;
    const std::string text = without_gil([&] { return nolra_utils::to_snake_case(name); });
    return to_python_str(text);
  });
}

// `.optional` counts the trailing parameters that may be left out, and here it covers both, so
// either or both may be omitted.
constexpr CallableSpec kBuildNamespacedName{
    .name = "build_namespaced_name", .params = {"namespace", "name"}, .optional = 2};

PyObject* build_namespaced_name(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kBuildNamespacedName);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    // The trailing underscore is needed because `namespace` is a C++ keyword; the Python parameter
    // is still named `namespace`.
    std::optional<std::string_view> namespace_, name;
    if (!bound.convert(0, extract_optional_text, &namespace_) ||
        !bound.convert(1, extract_optional_text, &name)) {
      return nullptr;
    }
    const std::string text =
        without_gil([&] { return nolra_utils::build_namespaced_name(namespace_, name); });
    return to_python_str(text);
  });
}

// No null sentinel ends this table: module_functions hands it out as a span, whose size bounds the
// loop that adds the functions.
PyMethodDef g_functions[] = {
    method_entry<kParseDurationMs, parse_duration_ms>(),
    method_entry<kParseDurationS, parse_duration_s>(),
    method_entry<kSecondsToDuration, seconds_to_duration_string>(),
    method_entry<kToSnakeCase, to_snake_case>(),
    method_entry<kBuildNamespacedName, build_namespaced_name>(),
};

}  // namespace

std::span<PyMethodDef> module_functions() { return g_functions; }

}  // namespace nolra_py
