// The constructor arguments that AstFileParserCache and AstProjectIndex
// share: (files, project_root, filesystem=None).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "callable.h"
#include "nolra_ast/file_system.h"

namespace nolra_py {

// The description of the constructor of `class_name`, which takes them.
constexpr CallableSpec project_constructor(const char* class_name) {
  return {.class_name = class_name,
          .name = "__new__",
          .params = {"files", "project_root", "filesystem"},
          .optional = 1};
}

struct ProjectArguments {
  std::vector<std::string> files;
  std::string_view project_root;
  nolra_ast::AstFileSystemHandle provider;  // null when absent
};

// Binds the argument tuple and keyword dict (may be null) of the
// `constructor` made by project_constructor, and converts them in parameter
// order, stopping at the first refusal.
bool bind_project_arguments(const CallableSpec& constructor, PyObject* args, PyObject* kwargs,
                            ProjectArguments* out);

}  // namespace nolra_py
