// Allocations that fail on purpose, for tests that try every way a call can
// run out of memory, allocation by allocation, as SQLite's malloc tests do.
//
// A test binary linked with failing_allocations.cc has operator new replaced
// and malloc, calloc and realloc interposed for the whole process, so the C
// libraries the code calls (ICU, uriparser, RE2, the C library's realpath
// and getcwd) allocate through them too. Nothing changes until a thread
// arms a FailingAllocations; then that thread's allocations, and only its,
// are counted, and fail from the chosen one on. Not for sanitizer builds,
// whose runtimes own malloc and operator new.
//
//   const size_t total = count_allocations([&] { call(); });
//   for (size_t n = 1; n <= total; ++n) {
//     FailingAllocations failing(n);
//     try { call(); } catch (const std::bad_alloc&) {}
//   }
//
// Thread-safety: each thread arms its own.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <utility>

namespace nolra_utils::testing {

class FailingAllocations {
 public:
  enum class Mode {
    kPersistent,  // the chosen allocation and every later one fail: memory is gone
    kOnce,        // only the chosen one fails: memory comes back at once
  };

  // Counts the calling thread's allocations from here on and fails the
  // `fail_at`-th (1-based) as `mode` says: operator new throws
  // std::bad_alloc, malloc and its kin return null with errno ENOMEM.
  // `fail_at` 0 only counts. Arming nests: the innermost counts.
  explicit FailingAllocations(size_t fail_at, Mode mode = Mode::kPersistent);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // The allocations asked for since arming, failed ones included.
  size_t count() const;
  // Whether any allocation has been failed.
  bool failed() const;

 private:
  size_t saved_count_;
  size_t saved_fail_at_;
  Mode saved_mode_;
  bool saved_armed_;
};

// The allocations `call()` makes on this thread when none fails.
template <class Call>
size_t count_allocations(Call&& call) {
  FailingAllocations counting(0);
  std::forward<Call>(call)();
  return counting.count();
}

// What `call()` returns with the `fail_at`-th of its allocations failing as
// `mode` says; nothing when it throws std::bad_alloc.
template <class Call>
auto call_failing_at(size_t fail_at, FailingAllocations::Mode mode, Call&& call)
    -> std::optional<decltype(call())> {
  FailingAllocations failing(fail_at, mode);
  try {
    return std::forward<Call>(call)();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Runs `each(n, mode)` for n = 1, 1 + stride, ... up to `total`, in each
// mode: a sweep over every allocation of a call that makes `total`.
template <class Each>
void sweep_allocations(size_t total, size_t stride, Each&& each) {
  for (const auto mode : {FailingAllocations::Mode::kPersistent, FailingAllocations::Mode::kOnce}) {
    for (size_t n = 1; n <= total; n += stride) each(n, mode);
  }
}

}  // namespace nolra_utils::testing
