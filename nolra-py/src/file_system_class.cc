/*
 * Wraps an immutable StdAstFileSystem, built from a list of file paths, as the Python class
 * StdAstFileSystem, whose instances hold a shared provider handle in a Holder. The constructor
 * converts `files` and makes the provider. read_to_string and all_files take the handle from the
 * receiver and run the provider call with the interpreter lock released; a failed IoResult becomes
 * OSError. extract_optional_provider lets the project constructors accept such an object and share
 * its handle, so the provider can outlive the Python object that made it.
 */
#include "file_system_class.h"

#include <memory>

#include "boundary.h"
#include "classes.h"
#include "convert.h"

namespace nolra_py {
namespace {

using StdFileSystemHandle = std::shared_ptr<const nolra_ast::StdAstFileSystem>;

constexpr const char* kClass = "StdAstFileSystem";

constexpr CallableSpec kNew{.class_name = kClass, .name = "__new__", .params = {"files"}};

PyObject* file_system_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kNew);
    if (!bind_tuple_and_dict(args, kwargs, &bound)) return nullptr;
    std::vector<std::string> files;
    if (!bound.convert(0, extract_text_list, &files)) return nullptr;
    // The provider is const and held by shared_ptr so that the caches and indexes handed it by
    // extract_optional_provider share this one instance.
    auto provider = std::make_shared<const nolra_ast::StdAstFileSystem>(std::move(files));
    return new_holder<StdFileSystemHandle>(type, std::move(provider));
  });
}

constexpr CallableSpec kReadToString{
    .class_name = kClass, .name = "read_to_string", .params = {"path"}};

PyObject* read_to_string(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(kReadToString);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    // The receiver is checked after binding but before the path is converted, so a call on a wrong
    // receiver stops here.
    const auto* provider = receiver_value<StdFileSystemHandle>(self, g_std_ast_file_system_class);
    if (provider == nullptr) return nullptr;
    std::string_view path;
    if (!bound.convert(0, extract_text, &path)) return nullptr;
    // The read runs without the interpreter lock, so other Python threads keep running while it
    // blocks.
    return io_result_to_python(without_gil([&] {
      // A fork need not wait for a read, which may block for good (a FIFO),
      // and a child has nothing of it to undo.
      const nolra_utils::ForkPassage reading(nullptr, nullptr);
      return (*provider)->read_to_string(path);
    }));
  });
}

constexpr CallableSpec kAllFiles{.class_name = kClass, .name = "all_files"};

PyObject* all_files(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const auto* provider = receiver_value<StdFileSystemHandle>(self, g_std_ast_file_system_class);
    if (provider == nullptr) return nullptr;
    return io_result_to_python(without_gil([&] { return (*provider)->all_files(); }));
  });
}

PyMethodDef g_methods[] = {
    method_entry<kReadToString, read_to_string>(),
    method_entry<kAllFiles, all_files>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(file_system_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder<StdFileSystemHandle>)},
    {Py_tp_methods, g_methods},
    class_doc_slot<kNew>(),
    {0, nullptr},
};

PyType_Spec g_spec = {
    "builtins.StdAstFileSystem",
    sizeof(Holder<StdFileSystemHandle>),
    0,
    Py_TPFLAGS_DEFAULT,
    g_slots,
};

}  // namespace

ClassDescription g_std_ast_file_system_class{kClass, &g_spec};

bool extract_optional_provider(PyObject* obj, const char* param,
                               nolra_ast::AstFileSystemHandle* out) {
  // nullptr covers a parameter the caller left out, and None an explicit absence. Both leave the
  // handle empty, which the project constructors take as no provider.
  if (obj == nullptr || obj == Py_None) {
    out->reset();
    return true;
  }
  const auto* provider = receiver_value<StdFileSystemHandle>(obj, g_std_ast_file_system_class);
  // Any other object, including a subclass-free lookalike of another type, is refused with an
  // error that names `param`.
  if (provider == nullptr) return argument_error(param);
  *out = *provider;
  return true;
}

}  // namespace nolra_py
