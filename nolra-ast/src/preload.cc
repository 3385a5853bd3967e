/*
 * Loads the utilities' data and the parser's Unicode tables ahead of time.
 */
#include "nolra_ast/preload.h"

#include "nolra_utils/preload.h"
#include "pyparser/parser.h"

namespace nolra_ast {

void preload() {
  nolra_utils::preload();
  pyparser::load_unicode_data();
}

}  // namespace nolra_ast
