#include "index_class.h"

#include "classes.h"
#include "project_arguments.h"
#include "project_index.h"
#include "record_classes.h"

namespace nolra_py {
namespace {

using nolra_ast::AstProjectIndex;

constexpr const char* kClass = "AstProjectIndex";
constexpr const char* kNewParams[] = {"files", "project_root", "filesystem"};
const CallableSpec kNew{kClass, "__new__", kNewParams, 3, 2};

PyObject* index_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[3];
    ProjectArguments arguments;
    if (!bind_tuple_and_dict(kNew, args, kwargs, bound) ||
        !extract_project_arguments(bound, &arguments)) {
      return nullptr;
    }
    AstProjectIndex index = without_gil([&] {
      std::string root(arguments.project_root);
      std::vector<std::string> files = std::move(arguments.files);
      return arguments.provider
                 ? AstProjectIndex::with_filesystem(std::move(root), std::move(files),
                                                    std::move(arguments.provider))
                 : AstProjectIndex::create(std::move(root), std::move(files));
    });
    return new_holder(type, std::move(index));
  });
}

// A lookup method: two text arguments, the interpreter lock kept while the
// index reads, parses and extracts files.
template <class Record>
using Lookup = std::optional<Record> (AstProjectIndex::*)(std::string_view, std::string_view) const;

template <class Record, Lookup<Record> Method, const CallableSpec* Spec>
PyObject* lookup(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[2];
    if (!bind_fastcall(*Spec, args, nargs, kwnames, bound)) return nullptr;
    const auto* index = receiver_value<AstProjectIndex>(self, g_ast_project_index_class);
    if (index == nullptr) return nullptr;
    std::string_view first, second;
    if (!extract_text(bound[0], Spec->params[0], &first) ||
        !extract_text(bound[1], Spec->params[1], &second)) {
      return nullptr;
    }
    std::optional<Record> found = (index->*Method)(first, second);
    if (!found) Py_RETURN_NONE;
    return new_record_object(std::move(*found));
  });
}

PyObject* nonblocking_start_index(PyObject* self, PyObject*) {
  return guarded([self]() -> PyObject* {
    const auto* index = receiver_value<AstProjectIndex>(self, g_ast_project_index_class);
    if (index == nullptr) return nullptr;
    index->nonblocking_start_index();
    Py_RETURN_NONE;
  });
}

constexpr const char* kModuleClass[] = {"module", "class_name"};
constexpr const char* kFileClass[] = {"file_path", "class_name"};
constexpr const char* kModuleResolver[] = {"module", "resolver_name"};
constexpr const char* kFileResolver[] = {"file_path", "resolver_name"};
constexpr const char* kModuleFunction[] = {"module", "function_name"};
constexpr const char* kFileFunction[] = {"file_path", "function_name"};

constexpr CallableSpec kFeatureClass{kClass, "feature_class_ast", kModuleClass, 2, 2};
constexpr CallableSpec kFeatureClassInFile{kClass, "feature_class_ast_in_file", kFileClass, 2, 2};
constexpr CallableSpec kResolver{kClass, "resolver_ast", kModuleResolver, 2, 2};
constexpr CallableSpec kResolverInFile{kClass, "resolver_ast_in_file", kFileResolver, 2, 2};
constexpr CallableSpec kFunction{kClass, "function_ast", kModuleFunction, 2, 2};
constexpr CallableSpec kFunctionInFile{kClass, "function_ast_in_file", kFileFunction, 2, 2};

using nolra_ast::FeatureClassAST;
using nolra_ast::ResolverAST;
constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef g_methods[] = {
    {"feature_class_ast",
     as_pycfunction<lookup<FeatureClassAST, &AstProjectIndex::feature_class_ast, &kFeatureClass>>(),
     kFastCall, "feature_class_ast($self, module, class_name)\n--\n\n"},
    {"feature_class_ast_in_file",
     as_pycfunction<lookup<FeatureClassAST, &AstProjectIndex::feature_class_ast_in_file,
                           &kFeatureClassInFile>>(),
     kFastCall, "feature_class_ast_in_file($self, file_path, class_name)\n--\n\n"},
    {"resolver_ast",
     as_pycfunction<lookup<ResolverAST, &AstProjectIndex::resolver_ast, &kResolver>>(), kFastCall,
     "resolver_ast($self, module, resolver_name)\n--\n\n"},
    {"resolver_ast_in_file",
     as_pycfunction<lookup<ResolverAST, &AstProjectIndex::resolver_ast_in_file, &kResolverInFile>>(),
     kFastCall, "resolver_ast_in_file($self, file_path, resolver_name)\n--\n\n"},
    {"function_ast",
     as_pycfunction<lookup<ResolverAST, &AstProjectIndex::function_ast, &kFunction>>(), kFastCall,
     "function_ast($self, module, function_name)\n--\n\n"},
    {"function_ast_in_file",
     as_pycfunction<lookup<ResolverAST, &AstProjectIndex::function_ast_in_file, &kFunctionInFile>>(),
     kFastCall, "function_ast_in_file($self, file_path, function_name)\n--\n\n"},
    {"nonblocking_start_index", nonblocking_start_index, METH_NOARGS,
     "nonblocking_start_index($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(index_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder<AstProjectIndex>)},
    {Py_tp_methods, g_methods},
    {Py_tp_doc, const_cast<char*>("AstProjectIndex(files, project_root, filesystem=None)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec g_spec = {"builtins.AstProjectIndex", sizeof(Holder<AstProjectIndex>), 0,
                      Py_TPFLAGS_DEFAULT, g_slots};

}  // namespace

ClassDescription g_ast_project_index_class{kClass, &g_spec};

}  // namespace nolra_py
