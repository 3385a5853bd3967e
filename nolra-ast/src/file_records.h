// The records extracted from one file, as the index keeps them.
//
// Thread-safety: a FileRecords is shared read-only between threads once
// built and is never changed.
#pragma once

#include <cstdint>
#include <vector>

#include "nolra_ast/records.h"
#include "nolra_utils/flat_map.h"

namespace nolra_ast {

// The extracted definitions of one file, outer before inner. Every record
// carries the file's module name.
struct FileRecords {
  std::vector<FeatureClassAST> feature_classes;
  std::vector<ResolverAST> functions;
  // Positions in `functions` of those that carry a resolver decorator,
  // which resolvers() views.
  std::vector<uint32_t> resolver_positions;

  nolra_utils::Picked<ResolverAST> resolvers() const { return {functions, resolver_positions}; }
};

}  // namespace nolra_ast
