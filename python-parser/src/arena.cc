/*
 * Grows an arena by blocks, each a BlockHeader followed by its data, linked newest first from
 * blocks_ through `next`. When the current block's room runs out, allocate_in_new_block() gets a
 * new block: from the arena's pool when it has one, or otherwise from the heap, sized by
 * next_block_size_ and later by later_block_size_. cur_ and end_ bound the free room of the block
 * pushed last. release_to() gives blocks of exactly the pool's size to a pool and frees the
 * others, while free_blocks() frees them all. The pool's take() and keep() reuse a singly linked
 * free list capped at max_kept_bytes_.
 */
#include "pyparser/arena.h"

#include <algorithm>

#include "arena_pool.h"

namespace pyparser {

Arena::BlockHeader* Arena::new_block(size_t size) {
  // The header is placed at the front of raw storage of `size` bytes, so a block's size counts its
  // header; delete_block() pairs with the ::operator new here.
  return new (::operator new(size)) BlockHeader{nullptr, size};
}

void Arena::delete_block(BlockHeader* block) { ::operator delete(block); }

void* Arena::allocate_in_new_block(size_t size, size_t /*align*/) {
  // Data starts right after a header aligned for any type, so `align` needs
  // no padding there.
  const size_t needed = size + sizeof(BlockHeader);
  if (pool_ != nullptr) {
    // For example, a 70000-byte request needs more than the 65536-byte pool block, so it gets a
    // heap block of its own.
    if (needed > ArenaBlockPool::kBlockBytes) return allocate_in_own_block(size);
    push_block(pool_->take());
  } else {
    // std::max lets a request larger than the planned size still fit; after the first block, each
    // block is planned at later_block_size_.
    push_block(new_block(std::max(next_block_size_, needed)));
    next_block_size_ = later_block_size_;
  }
  void* p = reinterpret_cast<void*>(cur_);
  used_ += size;
  cur_ += size;
  return p;
}

// An allocation larger than a pool block gets a block of its own; the
// current block stays current, as its room is still of use.
void* Arena::allocate_in_own_block(size_t size) {
  // This block holds size plus header, which is more than kBlockBytes, so release_to() deletes it
  // rather than pooling it; linking it on blocks_ is what gets it freed at all.
  BlockHeader* block = new_block(size + sizeof(BlockHeader));
  block->next = blocks_;
  blocks_ = block;
  reserved_ += block->size;
  used_ += size;
  return block + 1;
}

void Arena::push_block(BlockHeader* block) {
  block->next = blocks_;
  blocks_ = block;
  reserved_ += block->size;
  // block + 1 is the first byte after the header, where the block's data begins.
  cur_ = reinterpret_cast<uintptr_t>(block + 1);
  end_ = reinterpret_cast<uintptr_t>(block) + block->size;
}

void Arena::release_to(ArenaBlockPool& pool) {
  while (BlockHeader* block = blocks_) {
    blocks_ = block->next;
    // Only blocks of exactly the pool's size can be taken again by take(), so any other size is
    // freed.
    if (block->size == ArenaBlockPool::kBlockBytes) {
      pool.keep(block);
    } else {
      delete_block(block);
    }
  }
  // Every block has been pooled or freed, so the bounds and counts go back to zero.
  cur_ = end_ = 0;
  reserved_ = used_ = 0;
}

void Arena::free_blocks() {
  while (BlockHeader* block = blocks_) {
    blocks_ = block->next;
    delete_block(block);
  }
}

void Arena::swap(Arena& other) noexcept {
  std::swap(blocks_, other.blocks_);
  std::swap(pool_, other.pool_);
  std::swap(cur_, other.cur_);
  std::swap(end_, other.end_);
  std::swap(next_block_size_, other.next_block_size_);
  std::swap(later_block_size_, other.later_block_size_);
  std::swap(reserved_, other.reserved_);
  std::swap(used_, other.used_);
}

ArenaBlockPool::~ArenaBlockPool() {
  while (BlockHeader* block = free_) {
    free_ = block->next;
    Arena::delete_block(block);
  }
}

Arena::BlockHeader* ArenaBlockPool::take() {
  BlockHeader* block = free_;
  // An empty free list falls back to a fresh heap block of the pool's size.
  if (block == nullptr) return Arena::new_block(kBlockBytes);
  free_ = block->next;
  kept_bytes_ -= block->size;
  return block;
}

void ArenaBlockPool::keep(BlockHeader* block) {
  // For example, with a cap of 128 KiB and two 64 KiB blocks kept, a third would make 192 KiB, so
  // it is deleted instead.
  if (kept_bytes_ + block->size > max_kept_bytes_) {
    Arena::delete_block(block);
    return;
  }
  block->next = free_;
  free_ = block;
  kept_bytes_ += block->size;
}

}  // namespace pyparser
