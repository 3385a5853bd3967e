// Module names: the dotted name under which the definitions of a file are
// filed, derived from its path and the project root alone. The file system
// is never consulted.
//
// Paths are compared as component sequences (see path_components.h), so
// "/p/a//b.py", "/p/a/./b.py" and "/p/a/b.py/" are one path, while ".." is
// never resolved.
//
// Thread-safety: the free functions are pure; a ModuleNames table is
// immutable after construction and may be read by any number of threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nolra_utils/keyed_hash.h"

namespace nolra_ast {

// An absolute path is its own absolute form; a relative one is joined onto
// the root ("/p" + "pkg/m.py" -> "/p/pkg/m.py"), with no "/" added when the
// root is empty or already ends in "/".
std::string absolute_form(std::string_view path, std::string_view project_root);

// The table of module names of a project's listed files, built once, and
// the names of any path written as a caller wrote it.
class ModuleNames {
 public:
  // Names every path of `files`, in order, by its absolute form against
  // `project_root`. A later path equal to an earlier one replaces its name.
  // Keeps no copy of the list.
  ModuleNames(std::string project_root, const std::vector<std::string>& files);

  // The stored name of the path's absolute form, else the rule's name:
  // "/p/pkg/sub/m.py" under "/p" -> "pkg.sub.m"; "/p/pkg/__init__.py" ->
  // "pkg". Outside the root, or when no part is left, the file stem of the
  // whole path, or the whole path when it has no file name.
  std::string module_name_for_path(std::string_view path) const;

 private:
  std::string project_root_;
  // The rule names a path from its component sequence, but for one that has
  // no file name, which is named by its whole text: a listed path's stored
  // name differs from the rule's only there. So only such paths are stored,
  // keyed by their component sequence written out canonically.
  nolra_utils::TextMap<std::string> whole_text_names_;
};

}  // namespace nolra_ast
