// The read-only record classes FeatureFieldAST, FeatureClassAST,
// FunctionArgAST and ResolverAST. Python cannot create them; each instance
// owns its own copy of one record, and every property read builds new
// Python values from it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "classes.h"
#include "nolra_ast/records.h"

namespace nolra_py {

extern ClassDescription g_feature_field_class;
extern ClassDescription g_feature_class_class;
extern ClassDescription g_function_arg_class;
extern ClassDescription g_resolver_class;

// New record objects owning `record`; nullptr with an exception set when
// the object cannot be allocated.
PyObject* new_record_object(nolra_ast::FeatureClassAST record);
PyObject* new_record_object(nolra_ast::ResolverAST record);

// A nested record becomes a new record object owning a copy of it.
PyObject* to_python(const nolra_ast::FeatureFieldAST& field);
PyObject* to_python(const nolra_ast::FunctionArgAST& arg);

}  // namespace nolra_py
