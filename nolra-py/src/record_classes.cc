/*
 * Defines four Python record classes over parsed AST records: FeatureFieldAST, FeatureClassAST,
 * FunctionArgAST and ResolverAST. Each object holds a shared_ptr to a const record. Objects for
 * nested fields and arguments hold aliasing handles into the outer record, so the whole record
 * stays alive while any part is reachable. Every property is a getter stamped from one template:
 * it checks the receiver's class, then sends the member or view through convert. convert routes
 * nested field and argument collections through NestedRecords and everything else through
 * to_python. Python code cannot instantiate the classes, and new_record_object wraps
 * FeatureClassAST and ResolverAST handles.
 */
#include "record_classes.h"

#include "classes.h"
#include "convert.h"

namespace nolra_py {

using nolra_ast::FeatureClassAST;
using nolra_ast::FeatureFieldAST;
using nolra_ast::FunctionArgAST;
using nolra_ast::ResolverAST;

namespace {

// Gives shared, read-only ownership of a record; nested handles alias it.
template <class T>
using Handle = std::shared_ptr<const T>;

// Makes the objects of the records nested in one record, each with a handle
// that shares the ownership of the outer record.
template <class Owner>
struct NestedRecords {
  // The aliasing constructor gives a handle that points at `field` but shares owner's control
  // block, so a field object keeps its whole owning record alive; `field` must lie inside *owner.
  PyObject* operator()(const FeatureFieldAST& field) const {
    return new_holder(g_feature_field_class, Handle<FeatureFieldAST>(owner, &field));
  }
  // Uses the same aliasing for one function argument of the owner.
  PyObject* operator()(const FunctionArgAST& arg) const {
    return new_holder(g_function_arg_class, Handle<FunctionArgAST>(owner, &arg));
  }

  // Refers to the getter's handle. NestedRecords is only made on the getter's stack and used
  // during that one conversion.
  const Handle<Owner>& owner;
};

// Turns a map of fields into a dict whose values are FeatureFieldAST objects made by `make`.
template <class Owner>
PyObject* convert(const nolra_utils::PickedMap<FeatureFieldAST>& fields,
                  const NestedRecords<Owner>& make) {
  return to_python_dict(fields, make);
}
// Turns a sequence of fields into a list of FeatureFieldAST objects made by `make`.
template <class Owner>
PyObject* convert(const nolra_utils::Picked<FeatureFieldAST>& fields,
                  const NestedRecords<Owner>& make) {
  return to_python_list(fields, make);
}
// Turns a flat map of arguments into a dict of FunctionArgAST objects made by `make`.
template <class Owner>
PyObject* convert(const nolra_utils::FlatMap<FunctionArgAST>& args,
                  const NestedRecords<Owner>& make) {
  return to_python_dict(args, make);
}
// Sends any other type through to_python. When a value's type matches one of the three overloads
// above, partial ordering picks that overload, since it is more specialised.
template <class T, class Owner>
PyObject* convert(const T& value, const NestedRecords<Owner>&) {
  return to_python(value);
}

// The getter of a property that shows `Record::*Field` (a member, or a
// member function giving a view) of an instance of `*Class`.
template <class Record, auto Field, ClassDescription* Class>
PyObject* get_field(PyObject* self, void*) {
  return guarded([self]() -> PyObject* {
    const Handle<Record>* handle = receiver_value<Handle<Record>>(self, *Class);
    // The pointer is null when self is not of *Class, which stops the getter before the handle is
    // dereferenced.
    if (handle == nullptr) return nullptr;
    // The maker borrows this object's handle as the owner of any nested records it creates.
    const NestedRecords<Record> nested{*handle};
    // A member-function pointer is called to get its view, and a data-member pointer is read
    // directly. The branch is chosen at compile time, so only the valid expression is
    // instantiated.
    if constexpr (std::is_member_function_pointer_v<decltype(Field)>) {
      return convert(((**handle).*Field)(), nested);
    } else {
      return convert((**handle).*Field, nested);
    }
  });
}

// Builds a read-only property: no setter, an empty docstring and no closure.
template <class Record, auto Field, ClassDescription* Class>
constexpr PyGetSetDef property(const char* name) {
  return {name, get_field<Record, Field, Class>, nullptr, "", nullptr};
}

// Null sentinel that ends each property table.
constexpr PyGetSetDef kEndOfProperties = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Each entry reads one member of the FeatureFieldAST held by a g_feature_field_class object.
PyGetSetDef g_feature_field_properties[] = {
    property<FeatureFieldAST, &FeatureFieldAST::field_name, &g_feature_field_class>("field_name"),
    property<FeatureFieldAST, &FeatureFieldAST::field_name_location, &g_feature_field_class>(
        "field_name_location"),
    property<FeatureFieldAST, &FeatureFieldAST::comment, &g_feature_field_class>("comment"),
    property<FeatureFieldAST, &FeatureFieldAST::description, &g_feature_field_class>("description"),
    property<FeatureFieldAST, &FeatureFieldAST::owner, &g_feature_field_class>("owner"),
    property<FeatureFieldAST, &FeatureFieldAST::tags, &g_feature_field_class>("tags"),
    property<FeatureFieldAST, &FeatureFieldAST::annotation, &g_feature_field_class>("annotation"),
    property<FeatureFieldAST, &FeatureFieldAST::feature_call, &g_feature_field_class>(
        "feature_call"),
    property<FeatureFieldAST, &FeatureFieldAST::kwarg_names, &g_feature_field_class>("kwarg_names"),
    property<FeatureFieldAST, &FeatureFieldAST::kwargs, &g_feature_field_class>("kwargs"),
    kEndOfProperties,
};

// The Python name `namespace` maps to the member namespace_, because namespace is a C++ keyword.
PyGetSetDef g_feature_class_properties[] = {
    property<FeatureClassAST, &FeatureClassAST::module, &g_feature_class_class>("module"),
    property<FeatureClassAST, &FeatureClassAST::namespace_, &g_feature_class_class>("namespace"),
    property<FeatureClassAST, &FeatureClassAST::class_name, &g_feature_class_class>("class_name"),
    property<FeatureClassAST, &FeatureClassAST::source, &g_feature_class_class>("source"),
    property<FeatureClassAST, &FeatureClassAST::class_name_location, &g_feature_class_class>(
        "class_name_location"),
    property<FeatureClassAST, &FeatureClassAST::class_definition_location, &g_feature_class_class>(
        "class_definition_location"),
    property<FeatureClassAST, &FeatureClassAST::decorator_location, &g_feature_class_class>(
        "decorator_location"),
    property<FeatureClassAST, &FeatureClassAST::kwarg_names, &g_feature_class_class>("kwarg_names"),
    property<FeatureClassAST, &FeatureClassAST::kwargs, &g_feature_class_class>("kwargs"),
    property<FeatureClassAST, &FeatureClassAST::fields, &g_feature_class_class>("fields"),
    property<FeatureClassAST, &FeatureClassAST::annotations, &g_feature_class_class>("annotations"),
    kEndOfProperties,
};

// FunctionArgAST objects are made as nested records through NestedRecords, sharing their owner's
// record.
PyGetSetDef g_function_arg_properties[] = {
    property<FunctionArgAST, &FunctionArgAST::arg_name, &g_function_arg_class>("arg_name"),
    property<FunctionArgAST, &FunctionArgAST::arg_location, &g_function_arg_class>("arg_location"),
    property<FunctionArgAST, &FunctionArgAST::annotation, &g_function_arg_class>("annotation"),
    kEndOfProperties,
};

// Each getter here checks against g_resolver_class, so applying one of these properties to another
// record type's object fails the receiver check.
PyGetSetDef g_resolver_properties[] = {
    property<ResolverAST, &ResolverAST::module, &g_resolver_class>("module"),
    property<ResolverAST, &ResolverAST::resolver_name, &g_resolver_class>("resolver_name"),
    property<ResolverAST, &ResolverAST::resolver_name_location, &g_resolver_class>(
        "resolver_name_location"),
    property<ResolverAST, &ResolverAST::decorator_location, &g_resolver_class>(
        "decorator_location"),
    property<ResolverAST, &ResolverAST::kwarg_names, &g_resolver_class>("kwarg_names"),
    property<ResolverAST, &ResolverAST::kwargs, &g_resolver_class>("kwargs"),
    property<ResolverAST, &ResolverAST::kwarg_dict_key_names, &g_resolver_class>(
        "kwarg_dict_key_names"),
    property<ResolverAST, &ResolverAST::kwarg_dict_values, &g_resolver_class>("kwarg_dict_values"),
    property<ResolverAST, &ResolverAST::args_in_order, &g_resolver_class>("args_in_order"),
    property<ResolverAST, &ResolverAST::args, &g_resolver_class>("args"),
    property<ResolverAST, &ResolverAST::return_annotation, &g_resolver_class>("return_annotation"),
    property<ResolverAST, &ResolverAST::missing_return_annotation, &g_resolver_class>(
        "missing_return_annotation"),
    property<ResolverAST, &ResolverAST::return_statements, &g_resolver_class>("return_statements"),
    property<ResolverAST, &ResolverAST::body, &g_resolver_class>("body"),
    property<ResolverAST, &ResolverAST::return_arg, &g_resolver_class>("return_arg"),
    kEndOfProperties,
};

// Record classes: no docstring, no constructor, properties only.
constexpr unsigned kRecordFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// The dealloc destroys the Handle, releasing this object's share of the record, which for a nested
// record is a share of its owner.
template <class Record>
constexpr PyType_Slot dealloc_slot() {
  return {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_holder<Handle<Record>>)};
}

// There is no tp_new slot; together with Py_TPFLAGS_DISALLOW_INSTANTIATION in kRecordFlags,
// calling a record class from Python raises TypeError.
PyType_Slot g_feature_field_slots[] = {
    dealloc_slot<FeatureFieldAST>(), {Py_tp_getset, g_feature_field_properties}, {0, nullptr}};
PyType_Slot g_feature_class_slots[] = {
    dealloc_slot<FeatureClassAST>(), {Py_tp_getset, g_feature_class_properties}, {0, nullptr}};
PyType_Slot g_function_arg_slots[] = {
    dealloc_slot<FunctionArgAST>(), {Py_tp_getset, g_function_arg_properties}, {0, nullptr}};
PyType_Slot g_resolver_slots[] = {
    dealloc_slot<ResolverAST>(), {Py_tp_getset, g_resolver_properties}, {0, nullptr}};

// The builtins. prefix makes the type's __module__ builtins and the part after the dot its
// __name__.
PyType_Spec g_feature_field_spec = {"builtins.FeatureFieldAST",
                                    sizeof(Holder<Handle<FeatureFieldAST>>), 0, kRecordFlags,
                                    g_feature_field_slots};
PyType_Spec g_feature_class_spec = {"builtins.FeatureClassAST",
                                    sizeof(Holder<Handle<FeatureClassAST>>), 0, kRecordFlags,
                                    g_feature_class_slots};
PyType_Spec g_function_arg_spec = {"builtins.FunctionArgAST",
                                   sizeof(Holder<Handle<FunctionArgAST>>), 0, kRecordFlags,
                                   g_function_arg_slots};
PyType_Spec g_resolver_spec = {"builtins.ResolverAST", sizeof(Holder<Handle<ResolverAST>>), 0,
                               kRecordFlags, g_resolver_slots};

}  // namespace

// These are the Python names the module uses for its attributes and its __all__.
ClassDescription g_feature_field_class{"FeatureFieldAST", &g_feature_field_spec};
ClassDescription g_feature_class_class{"FeatureClassAST", &g_feature_class_spec};
ClassDescription g_function_arg_class{"FunctionArgAST", &g_function_arg_spec};
ClassDescription g_resolver_class{"ResolverAST", &g_resolver_spec};

// Moves a handle, such as one a lookup found, into a new FeatureClassAST object, which takes over
// its share of the record.
PyObject* new_record_object(Handle<FeatureClassAST> record) {
  return new_holder(g_feature_class_class, std::move(record));
}

// Does the same for a resolver record, producing a ResolverAST object.
PyObject* new_record_object(Handle<ResolverAST> record) {
  return new_holder(g_resolver_class, std::move(record));
}

}  // namespace nolra_py
