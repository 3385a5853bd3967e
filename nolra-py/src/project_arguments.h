// The constructor arguments that AstFileParserCache and AstProjectIndex
// share: (files, project_root, filesystem=None).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "ast_filesystem.h"

namespace nolra_py {

struct ProjectArguments {
  std::vector<std::string> files;
  std::string_view project_root;
  nolra_ast::AstFileSystemHandle provider;  // null when absent
};

// Converts the bound arguments in parameter order, stopping at the first
// refusal.
bool extract_project_arguments(PyObject* const* bound, ProjectArguments* out);

}  // namespace nolra_py
