/*
 * Replaces the process's allocation entry points so that a test can make one chosen allocation of
 * its own thread fail. malloc, calloc, realloc and every throwing or nothrow operator new first
 * ask should_fail, which counts an allocation only while the thread is armed and decides whether
 * it fails; allocations that go ahead are served by glibc's own functions, and every free and
 * delete form returns memory through __libc_free. The FailingAllocations constructor saves the
 * thread's counter state and then arms it, and the destructor puts that state back, so armings
 * nest. All state is thread-local, so one thread's arming never counts or fails another thread's
 * allocations.
 */
#include "failing_allocations.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// glibc's own allocator, under the names it exports for allocators that
// wrap it. Memory from any of them may be freed by any other.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace nolra_utils::testing {
namespace {

// Thread-locals of the executable's own block: reading them allocates
// nothing, so malloc may read them.
#define NOLRA_STATIC_TLS thread_local __attribute__((tls_model("initial-exec")))
// True only while a FailingAllocations is alive on this thread, or when an outer arming is
// restored.
NOLRA_STATIC_TLS bool t_armed = false;
NOLRA_STATIC_TLS size_t t_count = 0;
NOLRA_STATIC_TLS size_t t_fail_at = 0;
NOLRA_STATIC_TLS FailingAllocations::Mode t_mode = FailingAllocations::Mode::kPersistent;
NOLRA_STATIC_TLS bool t_failed = false;
#undef NOLRA_STATIC_TLS

// Counts one allocation of this thread; true when it is to fail.
bool should_fail() {
  // Allocations made while unarmed are not counted, so count() covers only the allocations made
  // since arming.
  if (!t_armed) return false;
  const size_t number = ++t_count;
  // A fail_at of 0 counts but never fails; count_allocations relies on this.
  if (t_fail_at == 0) return false;
  // Example: with fail_at 3, kPersistent fails allocations 3, 4, 5 and so on, while kOnce fails
  // only allocation 3 and lets 4 succeed.
  const bool fails =
      t_mode == FailingAllocations::Mode::kPersistent ? number >= t_fail_at : number == t_fail_at;
  // Once set, this flag stays true for the rest of the arming, even when later allocations succeed
  // in kOnce mode.
  t_failed = t_failed || fails;
  return fails;
}

void* allocate(size_t size) {
  if (should_fail()) return nullptr;
  // operator new must return a distinct non-null pointer even for size 0, so a zero size is raised
  // to one byte; the malloc below passes 0 through unchanged.
  return __libc_malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(size_t size, std::align_val_t alignment) {
  if (should_fail()) return nullptr;
  return __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
}

}  // namespace

// Saves the outer arming's state before resetting, so an inner arming counts from zero.
FailingAllocations::FailingAllocations(size_t fail_at, Mode mode)
    : saved_count_(t_count), saved_fail_at_(t_fail_at), saved_mode_(t_mode), saved_armed_(t_armed) {
  t_count = 0;
  t_fail_at = fail_at;
  t_mode = mode;
  t_failed = false;
  t_armed = true;
}

FailingAllocations::~FailingAllocations() {
  // Restores the outer count as it stood, so the inner arming's allocations are not added to it.
  t_armed = saved_armed_;
  t_count = saved_count_;
  t_fail_at = saved_fail_at_;
  t_mode = saved_mode_;
}

size_t FailingAllocations::count() const { return t_count; }
bool FailingAllocations::failed() const { return t_failed; }

}  // namespace nolra_utils::testing

using nolra_utils::testing::allocate;
using nolra_utils::testing::allocate_aligned;
using nolra_utils::testing::should_fail;

extern "C" {

void* malloc(size_t size) {
  if (should_fail()) {
    // Reports the failure the way the C allocation functions do: a null pointer with errno set to
    // ENOMEM.
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (should_fail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  // realloc(p, 0) frees; it is no allocation.
  if (size != 0 && should_fail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(pointer, size);
}

// Each allocation path above obtains its memory from glibc, so freeing always goes straight back
// to glibc.
void free(void* pointer) { __libc_free(pointer); }

}  // extern "C"

void* operator new(size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, so each array allocation is counted exactly once.
void* operator new[](size_t size) { return ::operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* p = allocate_aligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}

// Every delete form ignores the size and alignment it is given, because __libc_free also releases
// memory obtained from __libc_memalign.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  __libc_free(p);
}
