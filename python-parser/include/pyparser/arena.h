// A bump allocator that owns the memory of one syntax tree.
//
// Nodes are trivially destructible and never freed one by one: the whole
// arena is released at once. Not thread-safe; a finished tree is only read.
#ifndef PYPARSER_ARENA_H_
#define PYPARSER_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace pyparser {

class ArenaBlockPool;  // blocks that arenas on one thread hand on (internal)

class Arena {
 public:
  // The first block has `first_block_size` bytes, later blocks
  // `later_block_size`, or what one allocation needs.
  explicit Arena(size_t first_block_size = kDefaultBlock, size_t later_block_size = kDefaultBlock)
      : next_block_size_(first_block_size), later_block_size_(later_block_size) {}
  ~Arena() { free_blocks(); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&& other) noexcept { swap(other); }
  Arena& operator=(Arena&& other) noexcept {
    Arena moved(std::move(other));
    swap(moved);
    return *this;
  }

  // Uninitialised memory for `size` bytes aligned to `align` (a power of two
  // no larger than alignof(std::max_align_t)). Throws std::bad_alloc.
  void* allocate(size_t size, size_t align) {
    uintptr_t p = (cur_ + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
    if (p + size > end_ || cur_ == 0) return allocate_in_new_block(size, align);
    used_ += size;
    cur_ = p + size;
    return reinterpret_cast<void*>(p);
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // While `pool` is set (null unsets it), new blocks come from it, all of
  // the pool's one size; an allocation too large for one gets a block of its
  // own. The pool must outlive the time it is set.
  void draw_from(ArenaBlockPool* pool) { pool_ = pool; }
  // Gives the pool every block of its size and frees the others; the arena
  // is then empty, and what was allocated in it is gone.
  void release_to(ArenaBlockPool& pool);

  // Bytes held in blocks (the tree's memory footprint), and the part of
  // them handed out.
  size_t bytes_reserved() const { return reserved_; }
  size_t bytes_used() const { return used_; }

 private:
  friend class ArenaBlockPool;  // blocks that arenas on one thread hand on (internal)
  static constexpr size_t kDefaultBlock = 16 * 1024;

  // The start of every block: the blocks form a list, newest first.
  struct alignas(std::max_align_t) BlockHeader {
    BlockHeader* next;
    size_t size;  // of the whole block, header included
  };

  static BlockHeader* new_block(size_t size);
  static void delete_block(BlockHeader* block);
  // The rare path, out of line so that allocate() stays small enough to
  // inline into every node construction.
  void* allocate_in_new_block(size_t size, size_t align);
  void* allocate_in_own_block(size_t size);
  void push_block(BlockHeader* block);
  void free_blocks();
  void swap(Arena& other) noexcept;

  BlockHeader* blocks_ = nullptr;
  ArenaBlockPool* pool_ = nullptr;
  uintptr_t cur_ = 0;
  uintptr_t end_ = 0;
  size_t next_block_size_ = kDefaultBlock;
  size_t later_block_size_ = kDefaultBlock;
  size_t reserved_ = 0;
  size_t used_ = 0;
};

}  // namespace pyparser

#endif  // PYPARSER_ARENA_H_
