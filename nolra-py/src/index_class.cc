/*
 * Exposes AstProjectIndex as a Python class. The constructor binds (files, project_root,
 * filesystem=None) and builds the index without the interpreter lock, over the given provider when
 * one is passed. Six lookup methods, stamped from one template, find a feature class, resolver or
 * function by module or by file path, and return a record object or None. nonblocking_start_index
 * calls the index method of that name and returns None. The index lives by value in the object's
 * Holder until dealloc_holder frees it.
 */
#include "index_class.h"

#include "classes.h"
#include "nolra_ast/project_index.h"
#include "project_arguments.h"
#include "record_classes.h"

namespace nolra_py {
namespace {

using nolra_ast::AstProjectIndex;
using nolra_ast::FeatureClasses;
using nolra_ast::Functions;
using nolra_ast::Resolvers;

constexpr const char* kClass = "AstProjectIndex";

constexpr CallableSpec kNew = project_constructor(kClass);

PyObject* index_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    ProjectArguments arguments;
    if (!bind_project_arguments(kNew, args, kwargs, &arguments)) return nullptr;
    // The root is copied from the argument's view into an owned string because the index keeps it
    // after the call. The files are moved, not copied, into the builder.
    AstProjectIndex index = without_gil([&] {
      std::string root(arguments.project_root);
      std::vector<std::string> files = std::move(arguments.files);
      // A null provider, from a filesystem that was absent or None, selects create, which gets no
      // provider.
      return arguments.provider
                 ? AstProjectIndex::with_filesystem(std::move(root), std::move(files),
                                                    std::move(arguments.provider))
                 : AstProjectIndex::create(std::move(root), std::move(files));
    });
    return new_holder(type, std::move(index));
  });
}

// A lookup method, `Method` of the index: two text arguments, the
// interpreter lock kept while the index reads, parses and extracts files.
template <const CallableSpec& Spec, auto Method>
PyObject* lookup(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Arguments bound(Spec);
    if (!bind_fastcall(args, nargs, kwnames, &bound)) return nullptr;
    const auto* index = receiver_value<AstProjectIndex>(self, g_ast_project_index_class);
    if (index == nullptr) return nullptr;
    std::string_view first, second;
    if (!bound.convert(0, extract_text, &first) || !bound.convert(1, extract_text, &second)) {
      return nullptr;
    }
    // Method is a member-function pointer called on the const index. An empty result returns None,
    // and a hit is moved into new_record_object to become a record object.
    auto found = (index->*Method)(first, second);
    if (!found) Py_RETURN_NONE;
    return new_record_object(std::move(found));
  });
}

// Instantiates lookup for one spec and method, and wraps it as a method-table entry under the
// spec's name.
template <const CallableSpec& Spec, auto Method>
PyMethodDef lookup_entry() {
  return method_entry<Spec, lookup<Spec, Method>>();
}

// The by-module lookups take a module name and the `_in_file` ones a file path; the second
// parameter is the name looked for within it.
constexpr CallableSpec kFeatureClass{
    .class_name = kClass, .name = "feature_class_ast", .params = {"module", "class_name"}};
constexpr CallableSpec kFeatureClassInFile{.class_name = kClass,
                                           .name = "feature_class_ast_in_file",
                                           .params = {"file_path", "class_name"}};
constexpr CallableSpec kResolver{
    .class_name = kClass, .name = "resolver_ast", .params = {"module", "resolver_name"}};
constexpr CallableSpec kResolverInFile{
    .class_name = kClass, .name = "resolver_ast_in_file", .params = {"file_path", "resolver_name"}};
constexpr CallableSpec kFunction{
    .class_name = kClass, .name = "function_ast", .params = {"module", "function_name"}};
constexpr CallableSpec kFunctionInFile{
    .class_name = kClass, .name = "function_ast_in_file", .params = {"file_path", "function_name"}};

constexpr CallableSpec kNonblockingStartIndex{.class_name = kClass,
                                              .name = "nonblocking_start_index"};

// Returns None as soon as the index call returns. Unlike lookup, this method takes no arguments to
// bind.
PyObject* nonblocking_start_index(PyObject* self, PyObject*) {
  return guarded([self]() -> PyObject* {
    const auto* index = receiver_value<AstProjectIndex>(self, g_ast_project_index_class);
    if (index == nullptr) return nullptr;
    index->nonblocking_start_index();
    Py_RETURN_NONE;
  });
}

// Each kind of record has a by-module and an in-file lookup, both instances of the same find
// template over FeatureClasses, Resolvers or Functions.
PyMethodDef g_methods[] = {
    lookup_entry<kFeatureClass, &AstProjectIndex::find_by_module<FeatureClasses>>(),
    lookup_entry<kFeatureClassInFile, &AstProjectIndex::find_in_file<FeatureClasses>>(),
    lookup_entry<kResolver, &AstProjectIndex::find_by_module<Resolvers>>(),
    lookup_entry<kResolverInFile, &AstProjectIndex::find_in_file<Resolvers>>(),
    lookup_entry<kFunction, &AstProjectIndex::find_by_module<Functions>>(),
    lookup_entry<kFunctionInFile, &AstProjectIndex::find_in_file<Functions>>(),
    method_entry<kNonblockingStartIndex, nonblocking_start_index>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(index_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder<AstProjectIndex>)},
    {Py_tp_methods, g_methods},
    class_doc_slot<kNew>(),
    {0, nullptr},
};

// Only default flags are set: the class can be instantiated but not subclassed, since
// Py_TPFLAGS_BASETYPE is absent.
PyType_Spec g_spec = {"builtins.AstProjectIndex", sizeof(Holder<AstProjectIndex>), 0,
                      Py_TPFLAGS_DEFAULT, g_slots};

}  // namespace

// Pairs the class name with its spec; the module's execution step turns this into the type object
// and adds it under that name.
ClassDescription g_ast_project_index_class{kClass, &g_spec};

}  // namespace nolra_py
