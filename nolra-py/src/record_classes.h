// The read-only record classes FeatureFieldAST, FeatureClassAST,
// FunctionArgAST and ResolverAST. Python cannot create them; each instance
// holds a shared handle to one of the index's immutable records (a nested
// record's handle shares the ownership of the record that holds it), and
// every property read builds new Python values from it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>

#include "classes.h"
#include "nolra_ast/records.h"

namespace nolra_py {

extern ClassDescription g_feature_field_class;
extern ClassDescription g_feature_class_class;
extern ClassDescription g_function_arg_class;
extern ClassDescription g_resolver_class;

// New record objects holding `record`; nullptr with an exception set when
// the object cannot be allocated.
PyObject* new_record_object(std::shared_ptr<const nolra_ast::FeatureClassAST> record);
PyObject* new_record_object(std::shared_ptr<const nolra_ast::ResolverAST> record);

}  // namespace nolra_py
