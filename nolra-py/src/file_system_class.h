// The Python class StdAstFileSystem: the provider of source texts that
// AstFileParserCache and AstProjectIndex may be given.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "classes.h"
#include "nolra_ast/file_system.h"

namespace nolra_py {

extern ClassDescription g_std_ast_file_system_class;

// The optional-provider argument kind: nullptr or None is absent; otherwise
// the object must be a StdAstFileSystem, whose provider handle is shared.
bool extract_optional_provider(PyObject* obj, const char* param,
                               nolra_ast::AstFileSystemHandle* out);

// Raises the OSError of a failed read or listing; returns nullptr.
PyObject* raise_io_error(const nolra_ast::IoError& error);

}  // namespace nolra_py
