#include "project_arguments.h"

#include "file_classes.h"

namespace nolra_py {

bool extract_project_arguments(const Arguments& bound, ProjectArguments* out) {
  return bound.convert(0, extract_text_list, &out->files) &&
         bound.convert(1, extract_text, &out->project_root) &&
         bound.convert(2, extract_optional_provider, &out->provider);
}

}  // namespace nolra_py
