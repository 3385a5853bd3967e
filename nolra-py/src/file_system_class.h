// The Python class StdAstFileSystem: the provider of source texts that
// AstFileParserCache and AstProjectIndex may be given.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "boundary.h"
#include "classes.h"
#include "convert.h"
#include "nolra_ast/file_system.h"

namespace nolra_py {

extern ClassDescription g_std_ast_file_system_class;

// The optional-provider argument kind: nullptr or None is absent; otherwise
// the object must be a StdAstFileSystem, whose provider handle is shared.
bool extract_optional_provider(PyObject* obj, const char* param,
                               nolra_ast::AstFileSystemHandle* out);

// The value of a read or a listing as a new Python object, or nullptr with
// the OSError of its failure set.
template <class T>
PyObject* io_result_to_python(const nolra_ast::IoResult<T>& result) {
  if (!result.ok()) return raise_with_text(PyExc_OSError, result.error().text);
  return to_python(result.value());
}

}  // namespace nolra_py
