// The Python classes StdAstFileSystem and AstFileParserCache.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ast_filesystem.h"
#include "classes.h"

namespace nolra_py {

extern ClassDescription g_std_ast_file_system_class;
extern ClassDescription g_ast_file_parser_cache_class;

// The optional-provider argument kind: nullptr or None is absent; otherwise
// the object must be a StdAstFileSystem, whose provider handle is shared.
bool extract_optional_provider(PyObject* obj, const char* param,
                               nolra_ast::AstFileSystemHandle* out);

// The arguments (files, project_root, filesystem=None) of the
// AstFileParserCache and AstProjectIndex constructors.
struct ProjectArguments {
  std::vector<std::string> files;
  std::string_view project_root;
  nolra_ast::AstFileSystemHandle provider;  // null when absent
};

// Converts the bound arguments in parameter order, stopping at the first
// refusal.
bool extract_project_arguments(PyObject* const* bound, ProjectArguments* out);

}  // namespace nolra_py
