// How an index runs its background workers: the one choice that tests make
// for themselves, starting the workers' threads through a starter that
// counts or refuses them.
#pragma once

#include <string>
#include <vector>

#include "nolra_ast/file_system.h"
#include "nolra_ast/project_index.h"

namespace nolra_ast {

// Starts `body(argument)` on a new detached thread; returns 0 or the
// system's error number.
using ThreadStarter = int (*)(void* (*body)(void*), void* argument);

// The index's own starter: a detached thread with a 2 MiB stack.
int start_worker_thread(void* (*body)(void*), void* argument);

struct IndexOptions {
  ThreadStarter start_thread = start_worker_thread;
};

// AstProjectIndex::with_filesystem(), its workers run as `options` say.
AstProjectIndex index_with_options(std::string project_root, std::vector<std::string> files,
                                   AstFileSystemHandle filesystem, IndexOptions options);

}  // namespace nolra_ast
