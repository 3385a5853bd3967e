#include "project_arguments.h"

#include "boundary.h"
#include "file_classes.h"

namespace nolra_py {

bool extract_project_arguments(PyObject* const* bound, ProjectArguments* out) {
  return extract_text_list(bound[0], "files", &out->files) &&
         extract_text(bound[1], "project_root", &out->project_root) &&
         extract_optional_provider(bound[2], "filesystem", &out->provider);
}

}  // namespace nolra_py
