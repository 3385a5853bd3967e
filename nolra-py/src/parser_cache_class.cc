/*
 * Exposes AstFileParserCache as a Python class. Its constructor shares the project constructor
 * arguments with AstProjectIndex but uses only `files` or the provider. all_files lists the
 * cache's files and get_parsed_file parses one path, both with the interpreter lock released. A
 * parsed file comes back as a (path, source, imports) tuple, and a parse failure raises
 * ValueError.
 */
#include "parser_cache_class.h"

#include "boundary.h"
#include "classes.h"
#include "convert.h"
#include "file_system_class.h"
#include "nolra_ast/parser_cache.h"
#include "project_arguments.h"

namespace nolra_py {
namespace {

constexpr const char* kClass = "AstFileParserCache";

constexpr CallableSpec kNew = project_constructor(kClass);

PyObject* cache_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    ProjectArguments arguments;
    if (!bind_project_arguments(kNew, args, kwargs, &arguments)) return nullptr;
    // With a provider the file list is the provider's, and `files` is unused.
    // The project root only names modules, which the cache never does.
    nolra_ast::AstFileParserCache cache =
        arguments.provider
            ? nolra_ast::AstFileParserCache::with_filesystem(std::move(arguments.provider))
            : nolra_ast::AstFileParserCache::create(std::move(arguments.files));
    // The cache is moved into the new object's Holder, which owns it until dealloc_holder runs.
    return new_holder(type, std::move(cache));
  });
}

constexpr CallableSpec kAllFiles{.class_name = kClass, .name = "all_files"};

PyObject* all_files(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const auto* cache =
        receiver_value<nolra_ast::AstFileParserCache>(self, g_ast_file_parser_cache_class);
    if (cache == nullptr) return nullptr;
    // A failed listing raises OSError with the IoResult's text, the same way
    // StdAstFileSystem.all_files does.
    return io_result_to_python(without_gil([&] { return cache->all_files(); }));
  });
}

constexpr CallableSpec kGetParsedFile{
    .class_name = kClass, .name = "get_parsed_file", .params = {"path"}};

PyObject* get_parsed_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kGetParsedFile);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    const auto* cache =
        receiver_value<nolra_ast::AstFileParserCache>(self, g_ast_file_parser_cache_class);
    if (cache == nullptr) return nullptr;
    std::string_view path;
    if (!bound.convert(0, extract_text, &path)) return nullptr;
    // Only the parse runs off the lock; the conversions below build Python objects and need the
    // lock again.
    nolra_ast::ParsedFileResult file = without_gil([&] { return cache->get_parsed_file(path); });
    if (!file.ok()) return raise_with_text(PyExc_ValueError, file.error());
    // `parsed` refers into the value held by `file`, which stays in scope for the rest of the
    // call.
    const nolra_ast::ParsedFile& parsed = *file.value();
    PyRef py_path(to_python(parsed.path()));
    PyRef py_source(to_python(parsed.source()));
    PyRef py_imports(to_python(parsed.imports()));
    // All three conversions are attempted first. If any failed, the PyRefs drop the references
    // already made on return.
    if (!py_path || !py_source || !py_imports) return nullptr;
    // PyTuple_Pack takes its own references to the three values, so the PyRefs release theirs on
    // return and the tuple alone keeps them.
    return PyTuple_Pack(3, py_path.get(), py_source.get(), py_imports.get());
  });
}

PyMethodDef g_methods[] = {
    method_entry<kAllFiles, all_files>(),
    method_entry<kGetParsedFile, get_parsed_file>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(cache_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder<nolra_ast::AstFileParserCache>)},
    {Py_tp_methods, g_methods},
    class_doc_slot<kNew>(),
    {0, nullptr},
};

PyType_Spec g_spec = {
    "builtins.AstFileParserCache",
    sizeof(Holder<nolra_ast::AstFileParserCache>),
    0,
    Py_TPFLAGS_DEFAULT,
    g_slots,
};

}  // namespace

ClassDescription g_ast_file_parser_cache_class{kClass, &g_spec};

}  // namespace nolra_py
