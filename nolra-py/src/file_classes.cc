/*
 * Defines two Python classes over the analysis' file access. StdAstFileSystem holds a shared
 * handle to a provider built from a list of files. AstFileParserCache holds a parser cache built
 * either from a file list or from such a provider. Each callable binds its arguments against its
 * CallableSpec, checks the receiver, converts the arguments, runs the file work without the
 * interpreter lock, and converts the result back, while guarded turns any C++ exception into a
 * Python one. Failed file access raises OSError and a failed get_parsed_file raises ValueError.
 * extract_optional_provider converts the optional filesystem argument into the provider handle a
 * cache takes.
 */
#include "file_classes.h"

#include <memory>

#include "boundary.h"
#include "classes.h"
#include "convert.h"
#include "nolra_ast/parser_cache.h"
#include "project_arguments.h"

namespace nolra_py {
namespace {

using StdFileSystemHandle = std::shared_ptr<const nolra_ast::StdAstFileSystem>;

// Returns nullptr either way: when the message str cannot be made, the error from to_python_str
// stays set instead of the OSError.
PyObject* raise_io_error(const nolra_ast::IoError& error) {
  PyRef text(to_python_str(error.text));
  // A single argument makes a plain OSError, with errno and strerror None.
  if (text) PyErr_SetObject(PyExc_OSError, text.get());
  return nullptr;
}

// --- StdAstFileSystem -------------------------------------------------------

constexpr const char* kStdClass = "StdAstFileSystem";

// There is one parameter and none is optional, so the class docstring's text signature reads
// StdAstFileSystem(files).
constexpr CallableSpec kStdNew{.class_name = kStdClass, .name = "__new__", .params = {"files"}};

// As tp_new, this binds (files) from the tuple and dict and wraps a const provider in a shared
// handle. That handle is later shared with parser caches built from this instance.
PyObject* std_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kStdNew);
    if (!bind_tuple_and_dict(args, kwargs, &bound)) return nullptr;
    std::vector<std::string> files;
    // The list becomes owned std::strings, so the provider keeps nothing from the Python list
    // after the call.
    if (!bound.convert(0, extract_text_list, &files)) return nullptr;
    auto provider = std::make_shared<const nolra_ast::StdAstFileSystem>(std::move(files));
    return new_holder<StdFileSystemHandle>(type, std::move(provider));
  });
}

constexpr CallableSpec kStdReadToString{
    .class_name = kStdClass, .name = "read_to_string", .params = {"path"}};

PyObject* std_read_to_string(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kStdReadToString);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    const auto* provider = receiver_value<StdFileSystemHandle>(self, g_std_ast_file_system_class);
    if (provider == nullptr) return nullptr;
    // The view borrows the UTF-8 buffer of the argument str, which the caller's argument array
    // keeps alive while the lock is released below.
    std::string_view path;
    if (!bound.convert(0, extract_text, &path)) return nullptr;
    nolra_ast::IoResult<std::string> text =
        without_gil([&] { return (*provider)->read_to_string(path); });
    // A failed read raises a plain OSError with the provider's text. On success the file's
    // contents come back as a new str.
    if (!text.ok()) return raise_io_error(text.error());
    return to_python_str(text.value());
  });
}

constexpr CallableSpec kStdAllFiles{.class_name = kStdClass, .name = "all_files"};

// This is a METH_NOARGS function, so the second argument is null and unused.
PyObject* std_all_files(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const auto* provider = receiver_value<StdFileSystemHandle>(self, g_std_ast_file_system_class);
    if (provider == nullptr) return nullptr;
    // The provider is reached through the holder's const handle. The instance stays alive while
    // the lock is released because the caller holds it for the call.
    nolra_ast::IoResult<std::vector<std::string>> files =
        without_gil([&] { return (*provider)->all_files(); });
    if (!files.ok()) return raise_io_error(files.error());
    return to_python(files.value());
  });
}

// The table ends with a null sentinel. method_entry takes the flags and text signature from each
// spec: a fast call for read_to_string and METH_NOARGS for all_files.
PyMethodDef g_std_methods[] = {
    method_entry<kStdReadToString, std_read_to_string>(),
    method_entry<kStdAllFiles, std_all_files>(),
    {nullptr, nullptr, 0, nullptr},
};

// The heap-type slots give the constructor, the dealloc that destroys the shared handle and drops
// the type reference, the methods, and the docstring with the constructor's signature.
PyType_Slot g_std_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(std_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder<StdFileSystemHandle>)},
    {Py_tp_methods, g_std_methods},
    class_doc_slot<kStdNew>(),
    {0, nullptr},
};

// The basic size covers the header plus the handle. With item size 0 and only the default flags,
// the class cannot be subclassed and has no dict, weak references or cycle tracking.
PyType_Spec g_std_spec = {
    "builtins.StdAstFileSystem",
    sizeof(Holder<StdFileSystemHandle>),
    0,
    Py_TPFLAGS_DEFAULT,
    g_std_slots,
};

// --- AstFileParserCache -----------------------------------------------------

constexpr const char* kCacheClass = "AstFileParserCache";

constexpr CallableSpec kCacheNew = project_constructor(kCacheClass);

// The cache is built while the interpreter lock is still held. It is then moved into the holder,
// so each instance owns its own cache.
PyObject* cache_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    ProjectArguments arguments;
    if (!bind_project_arguments(kCacheNew, args, kwargs, &arguments)) return nullptr;
    // With a provider the file list is the provider's, and `files` is unused.
    // The project root only names modules, which the cache never does.
    nolra_ast::AstFileParserCache cache =
        arguments.provider
            ? nolra_ast::AstFileParserCache::with_filesystem(std::move(arguments.provider))
            : nolra_ast::AstFileParserCache::create(std::move(arguments.files));
    // Here T is deduced as the cache type itself, which matches dealloc_holder<AstFileParserCache>
    // and the receiver casts below.
    return new_holder(type, std::move(cache));
  });
}

constexpr CallableSpec kCacheAllFiles{.class_name = kCacheClass, .name = "all_files"};

// Lists the cache's files without the lock and maps a failure to OSError, the same way the
// provider's all_files does.
PyObject* cache_all_files(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const auto* cache =
        receiver_value<nolra_ast::AstFileParserCache>(self, g_ast_file_parser_cache_class);
    if (cache == nullptr) return nullptr;
    nolra_ast::IoResult<std::vector<std::string>> files =
        without_gil([&] { return cache->all_files(); });
    if (!files.ok()) return raise_io_error(files.error());
    return to_python(files.value());
  });
}

constexpr CallableSpec kCacheGetParsedFile{
    .class_name = kCacheClass, .name = "get_parsed_file", .params = {"path"}};

PyObject* cache_get_parsed_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kCacheGetParsedFile);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    const auto* cache =
        receiver_value<nolra_ast::AstFileParserCache>(self, g_ast_file_parser_cache_class);
    if (cache == nullptr) return nullptr;
    std::string_view path;
    if (!bound.convert(0, extract_text, &path)) return nullptr;
    // The lookup runs without the lock. A failed result carries only a message text, which is
    // raised as ValueError.
    nolra_ast::ParsedFileResult file = without_gil([&] { return cache->get_parsed_file(path); });
    if (!file.ok()) {
      PyRef message(to_python_str(file.error()));
      if (message) PyErr_SetObject(PyExc_ValueError, message.get());
      return nullptr;
    }
    // The result is a (path, source, imports) tuple. PyTuple_Pack takes its own references to the
    // parts, and the PyRefs then drop theirs.
    const nolra_ast::ParsedFile& parsed = *file.value();
    PyRef py_path(to_python(parsed.path()));
    PyRef py_source(to_python(parsed.source()));
    PyRef py_imports(to_python(parsed.imports()));
    // If any part fails, nullptr returns with that part's error set, and the PyRefs release the
    // parts already made.
    if (!py_path || !py_source || !py_imports) return nullptr;
    return PyTuple_Pack(3, py_path.get(), py_source.get(), py_imports.get());
  });
}

PyMethodDef g_cache_methods[] = {
    method_entry<kCacheAllFiles, cache_all_files>(),
    method_entry<kCacheGetParsedFile, cache_get_parsed_file>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_cache_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(cache_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder<nolra_ast::AstFileParserCache>)},
    {Py_tp_methods, g_cache_methods},
    class_doc_slot<kCacheNew>(),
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

// class_object creates each type object from these descriptions on first use, and receiver_value
// checks instances against them.
ClassDescription g_std_ast_file_system_class{kStdClass, &g_std_spec};
ClassDescription g_ast_file_parser_cache_class{kCacheClass, &g_cache_spec};

// A missing or None argument gives an empty handle. A StdAstFileSystem instance gives its shared
// handle, and anything else gives a TypeError naming the parameter.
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
    // raise_cast_error sets the TypeError, which argument_error then prefixes with "argument
    // '<param>': " before returning false.
    return argument_error(param);
  }
  *out = reinterpret_cast<Holder<StdFileSystemHandle>*>(obj)->value;
  return true;
}

}  // namespace nolra_py
