// The Python class AstFileParserCache.
#pragma once

#include "classes.h"

namespace nolra_py {

extern ClassDescription g_ast_file_parser_cache_class;

}  // namespace nolra_py
