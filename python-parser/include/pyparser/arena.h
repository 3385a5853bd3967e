// A bump allocator that owns the memory of one syntax tree.
//
// Nodes are trivially destructible and never freed one by one: the whole
// arena is released at once. Not thread-safe; a finished tree is only read.
#ifndef PYPARSER_ARENA_H_
#define PYPARSER_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace pyparser {

class Arena {
 public:
  // The first block has `first_block_size` bytes; later blocks half as many
  // (at least 16 KiB), or what one allocation needs.
  explicit Arena(size_t first_block_size = 16 * 1024) : next_block_size_(first_block_size) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&&) noexcept = default;
  Arena& operator=(Arena&&) noexcept = default;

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

  // Bytes held in blocks (the tree's memory footprint), and the part of
  // them handed out.
  size_t bytes_reserved() const { return reserved_; }
  size_t bytes_used() const { return used_; }

 private:
  static constexpr size_t kMinBlock = 16 * 1024;

  // The rare path, out of line so that allocate() stays small enough to
  // inline into every node construction.
  void* allocate_in_new_block(size_t size, size_t align);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  uintptr_t cur_ = 0;
  uintptr_t end_ = 0;
  size_t next_block_size_;
  size_t reserved_ = 0;
  size_t used_ = 0;
};

}  // namespace pyparser

#endif  // PYPARSER_ARENA_H_
