#include "file_classes.h"

#include <memory>

#include "boundary.h"
#include "classes.h"
#include "convert.h"
#include "lib.h"
#include "project_arguments.h"

namespace nolra_py {
namespace {

using StdFileSystemHandle = std::shared_ptr<const nolra_ast::StdAstFileSystem>;

PyObject* raise_io_error(const nolra_ast::IoError& error) {
  PyRef text(to_python_str(error.text));
  // A single argument makes a plain OSError, with errno and strerror None.
  if (text) PyErr_SetObject(PyExc_OSError, text.get());
  return nullptr;
}

// --- StdAstFileSystem -------------------------------------------------------

constexpr const char* kFilesParams[] = {"files"};
const CallableSpec kStdNew{"StdAstFileSystem", "__new__", kFilesParams, 1, 1};
constexpr const char* kPathParams[] = {"path"};
const CallableSpec kStdReadToString{"StdAstFileSystem", "read_to_string", kPathParams, 1, 1};

PyObject* std_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[1];
    if (!bind_tuple_and_dict(kStdNew, args, kwargs, bound)) return nullptr;
    std::vector<std::string> files;
    if (!extract_text_list(bound[0], "files", &files)) return nullptr;
    auto provider = std::make_shared<const nolra_ast::StdAstFileSystem>(std::move(files));
    return new_holder<StdFileSystemHandle>(type, std::move(provider));
  });
}

PyObject* std_read_to_string(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[1];
    if (!bind_fastcall(kStdReadToString, args, nargs, kwnames, bound)) return nullptr;
    const auto* provider = receiver_value<StdFileSystemHandle>(self, g_std_ast_file_system_class);
    if (provider == nullptr) return nullptr;
    std::string_view path;
    if (!extract_text(bound[0], "path", &path)) return nullptr;
    nolra_ast::IoResult<std::string> text =
        without_gil([&] { return (*provider)->read_to_string(path); });
    if (!text.ok()) return raise_io_error(text.error());
    return to_python_str(text.value());
  });
}

PyObject* std_all_files(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const auto* provider = receiver_value<StdFileSystemHandle>(self, g_std_ast_file_system_class);
    if (provider == nullptr) return nullptr;
    nolra_ast::IoResult<std::vector<std::string>> files =
        without_gil([&] { return (*provider)->all_files(); });
    if (!files.ok()) return raise_io_error(files.error());
    return to_python(files.value());
  });
}

PyMethodDef g_std_methods[] = {
    {"read_to_string", as_pycfunction<std_read_to_string>(), METH_FASTCALL | METH_KEYWORDS,
     "read_to_string($self, path)\n--\n\n"},
    {"all_files", std_all_files, METH_NOARGS, "all_files($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_std_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(std_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder<StdFileSystemHandle>)},
    {Py_tp_methods, g_std_methods},
    {Py_tp_doc, const_cast<char*>("StdAstFileSystem(files)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec g_std_spec = {
    "builtins.StdAstFileSystem",
    sizeof(Holder<StdFileSystemHandle>),
    0,
    Py_TPFLAGS_DEFAULT,
    g_std_slots,
};

// --- AstFileParserCache -----------------------------------------------------

constexpr const char* kCacheNewParams[] = {"files", "project_root", "filesystem"};
const CallableSpec kCacheNew{"AstFileParserCache", "__new__", kCacheNewParams, 3, 2};
const CallableSpec kCacheGetParsedFile{"AstFileParserCache", "get_parsed_file", kPathParams, 1, 1};

PyObject* cache_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[3];
    ProjectArguments arguments;
    if (!bind_tuple_and_dict(kCacheNew, args, kwargs, bound) ||
        !extract_project_arguments(bound, &arguments)) {
      return nullptr;
    }
    // With a provider the file list is the provider's, and `files` is unused.
    std::string root(arguments.project_root);
    nolra_ast::AstFileParserCache cache =
        arguments.provider
            ? nolra_ast::AstFileParserCache::with_filesystem(std::move(root),
                                                             std::move(arguments.provider))
            : nolra_ast::AstFileParserCache::create(std::move(root), std::move(arguments.files));
    return new_holder(type, std::move(cache));
  });
}

PyObject* cache_all_files(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const auto* cache = receiver_value<nolra_ast::AstFileParserCache>(self, g_ast_file_parser_cache_class);
    if (cache == nullptr) return nullptr;
    nolra_ast::IoResult<std::vector<std::string>> files =
        without_gil([&] { return cache->all_files(); });
    if (!files.ok()) return raise_io_error(files.error());
    return to_python(files.value());
  });
}

PyObject* cache_get_parsed_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[1];
    if (!bind_fastcall(kCacheGetParsedFile, args, nargs, kwnames, bound)) return nullptr;
    const auto* cache = receiver_value<nolra_ast::AstFileParserCache>(self, g_ast_file_parser_cache_class);
    if (cache == nullptr) return nullptr;
    std::string_view path;
    if (!extract_text(bound[0], "path", &path)) return nullptr;
    nolra_ast::ParsedFileResult file = without_gil([&] { return cache->get_parsed_file(path); });
    if (!file.ok()) {
      PyRef message(to_python_str(file.error()));
      if (message) PyErr_SetObject(PyExc_ValueError, message.get());
      return nullptr;
    }
    const nolra_ast::ParsedFileCache& parsed = *file.value();
    PyRef py_path(to_python(parsed.path()));
    PyRef py_source(to_python(parsed.source()));
    PyRef py_imports(to_python(parsed.imports()));
    if (!py_path || !py_source || !py_imports) return nullptr;
    return PyTuple_Pack(3, py_path.get(), py_source.get(), py_imports.get());
  });
}

PyMethodDef g_cache_methods[] = {
    {"all_files", cache_all_files, METH_NOARGS, "all_files($self)\n--\n\n"},
    {"get_parsed_file", as_pycfunction<cache_get_parsed_file>(), METH_FASTCALL | METH_KEYWORDS,
     "get_parsed_file($self, path)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_cache_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(cache_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder<nolra_ast::AstFileParserCache>)},
    {Py_tp_methods, g_cache_methods},
    {Py_tp_doc, const_cast<char*>("AstFileParserCache(files, project_root, filesystem=None)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec g_cache_spec = {
    "builtins.AstFileParserCache",
    sizeof(Holder<nolra_ast::AstFileParserCache>),
    0,
    Py_TPFLAGS_DEFAULT,
    g_cache_slots,
};

}  // namespace

ClassDescription g_std_ast_file_system_class{"StdAstFileSystem", &g_std_spec};
ClassDescription g_ast_file_parser_cache_class{"AstFileParserCache", &g_cache_spec};

bool extract_optional_provider(PyObject* obj, const char* param,
                               nolra_ast::AstFileSystemHandle* out) {
  if (obj == nullptr || obj == Py_None) {
    out->reset();
    return true;
  }
  PyObject* type = class_object(g_std_ast_file_system_class);
  if (type == nullptr) return false;
  if (!PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(type))) {
    raise_cast_error(obj, g_std_ast_file_system_class.name);
    return argument_error(param);
  }
  *out = reinterpret_cast<Holder<StdFileSystemHandle>*>(obj)->value;
  return true;
}

}  // namespace nolra_py
