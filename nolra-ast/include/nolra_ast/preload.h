// Loads ahead what the analysis would otherwise load on first use and could
// fail to load for good when memory is short (nolra_utils/preload.h, and
// the parser's Unicode data): for a caller that can report exhausted memory
// where it happens, the module's import. Throws std::bad_alloc.
//
// Thread-safety: may be called from any number of threads at once.
#pragma once

namespace nolra_ast {

void preload();

}  // namespace nolra_ast
