#include "functions.h"

#include "boundary.h"
#include "classes.h"
#include "duration.h"
#include "namespace.h"

namespace nolra_py {
namespace {

constexpr Py_ssize_t count(const auto& array) { return static_cast<Py_ssize_t>(std::size(array)); }

constexpr const char* kDurationParams[] = {"s"};
constexpr const char* kSecondsParams[] = {"total_seconds"};
constexpr const char* kSnakeCaseParams[] = {"name"};
constexpr const char* kNamespacedParams[] = {"namespace", "name"};

const CallableSpec kParseDurationMs{nullptr, "parse_duration_ms", kDurationParams,
                                    count(kDurationParams), 1};
const CallableSpec kParseDurationS{nullptr, "parse_duration_s", kDurationParams,
                                   count(kDurationParams), 1};
const CallableSpec kSecondsToDuration{nullptr, "seconds_to_duration_string", kSecondsParams,
                                      count(kSecondsParams), 1};
const CallableSpec kToSnakeCase{nullptr, "to_snake_case", kSnakeCaseParams,
                                count(kSnakeCaseParams), 1};
const CallableSpec kBuildNamespacedName{nullptr, "build_namespaced_name", kNamespacedParams,
                                        count(kNamespacedParams), 0};

using DurationParser = nolra_utils::DurationResult (*)(std::string_view);

PyObject* call_duration_parser(const CallableSpec& spec, DurationParser parse,
                               PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[1];
    if (!bind_fastcall(spec, args, nargs, kwnames, bound)) return nullptr;
    std::string_view s;
    if (!extract_text(bound[0], "s", &s)) return nullptr;
    const nolra_utils::DurationResult result = without_gil([&] { return parse(s); });
    if (!result.ok()) {
      PyRef message(to_python_str(result.error()));
      if (message) PyErr_SetObject(PyExc_ValueError, message.get());
      return nullptr;
    }
    return PyLong_FromLongLong(result.count());
  });
}

PyObject* parse_duration_ms(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return call_duration_parser(kParseDurationMs, nolra_utils::parse_duration_ms, args, nargs,
                              kwnames);
}

PyObject* parse_duration_s(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return call_duration_parser(kParseDurationS, nolra_utils::parse_duration_s, args, nargs,
                              kwnames);
}

PyObject* seconds_to_duration_string(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[1];
    if (!bind_fastcall(kSecondsToDuration, args, nargs, kwnames, bound)) return nullptr;
    double total_seconds = 0;
    if (!extract_double(bound[0], "total_seconds", &total_seconds)) return nullptr;
    const std::string text =
        without_gil([&] { return nolra_utils::seconds_to_duration_string(total_seconds); });
    return to_python_str(text);
  });
}

PyObject* to_snake_case(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[1];
    if (!bind_fastcall(kToSnakeCase, args, nargs, kwnames, bound)) return nullptr;
    std::string_view name;
    if (!extract_text(bound[0], "name", &name)) return nullptr;
    const std::string text = without_gil([&] { return nolra_utils::to_snake_case(name); });
    return to_python_str(text);
  });
}

PyObject* build_namespaced_name(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[2];
    if (!bind_fastcall(kBuildNamespacedName, args, nargs, kwnames, bound)) return nullptr;
    std::optional<std::string_view> namespace_, name;
    if (!extract_optional_text(bound[0], "namespace", &namespace_)) return nullptr;
    if (!extract_optional_text(bound[1], "name", &name)) return nullptr;
    const std::string text =
        without_gil([&] { return nolra_utils::build_namespaced_name(namespace_, name); });
    return to_python_str(text);
  });
}

constexpr int kFunctionFlags = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

}  // namespace

PyMethodDef g_parse_duration_ms_function = {"parse_duration_ms", as_pycfunction<parse_duration_ms>(),
                                            kFunctionFlags, "parse_duration_ms(s)\n--\n\n"};
PyMethodDef g_parse_duration_s_function = {"parse_duration_s", as_pycfunction<parse_duration_s>(),
                                           kFunctionFlags, "parse_duration_s(s)\n--\n\n"};
PyMethodDef g_seconds_to_duration_string_function = {
    "seconds_to_duration_string", as_pycfunction<seconds_to_duration_string>(), kFunctionFlags,
    "seconds_to_duration_string(total_seconds)\n--\n\n"};
PyMethodDef g_to_snake_case_function = {"to_snake_case", as_pycfunction<to_snake_case>(),
                                        kFunctionFlags, "to_snake_case(name)\n--\n\n"};
PyMethodDef g_build_namespaced_name_function = {
    "build_namespaced_name", as_pycfunction<build_namespaced_name>(), kFunctionFlags,
    "build_namespaced_name(namespace=None, name=None)\n--\n\n"};

}  // namespace nolra_py
