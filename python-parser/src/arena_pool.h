// A pool of blocks that arenas on one thread hand on to each other
// (internal).
#ifndef PYPARSER_SRC_ARENA_POOL_H_
#define PYPARSER_SRC_ARENA_POOL_H_

#include <cstddef>

#include "pyparser/arena.h"

namespace pyparser {

// Blocks of kBlockBytes that arenas drawing from this pool take and give
// back, so that a thread parsing file after file reuses memory already
// mapped instead of going to the heap (and the kernel) for every file.
// Keeps at most `max_kept_bytes` of them; frees the rest. Not thread-safe:
// one thread at a time uses a pool and the arenas drawing from it.
class ArenaBlockPool {
 public:
  // The size of the pool's blocks: large enough that a block change is
  // rare, small enough that a small tree does not hold much more than it
  // uses.
  static constexpr size_t kBlockBytes = 64 * 1024;

  explicit ArenaBlockPool(size_t max_kept_bytes) : max_kept_bytes_(max_kept_bytes) {}
  ~ArenaBlockPool();
  ArenaBlockPool(const ArenaBlockPool&) = delete;
  ArenaBlockPool& operator=(const ArenaBlockPool&) = delete;

  size_t bytes_kept() const { return kept_bytes_; }

 private:
  friend class Arena;
  using BlockHeader = Arena::BlockHeader;

  BlockHeader* take();
  void keep(BlockHeader* block);

  BlockHeader* free_ = nullptr;
  size_t kept_bytes_ = 0;
  size_t max_kept_bytes_;
};

}  // namespace pyparser

#endif  // PYPARSER_SRC_ARENA_POOL_H_
