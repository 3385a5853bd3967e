// The Python class AstProjectIndex.
#pragma once

#include "classes.h"

namespace nolra_py {

extern ClassDescription g_ast_project_index_class;

}  // namespace nolra_py
