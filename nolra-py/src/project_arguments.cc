/*
 * Binds and converts the shared (files, project_root, filesystem=None) constructor arguments of
 * AstFileParserCache and AstProjectIndex into a ProjectArguments.
 */
#include "project_arguments.h"

#include "boundary.h"
#include "file_system_class.h"

namespace nolra_py {

bool bind_project_arguments(const CallableSpec& constructor, PyObject* args, PyObject* kwargs,
                            ProjectArguments* out) {
  Arguments bound(constructor);
  // The && chain stops at the first failing step and leaves the later fields of `out` untouched.
  return bind_tuple_and_dict(args, kwargs, &bound) &&
         bound.convert(0, extract_text_list, &out->files) &&
         bound.convert(1, extract_text, &out->project_root) &&
         bound.convert(2, extract_optional_provider, &out->provider);
}

}  // namespace nolra_py
