// Locks that poison.
//
// A lock held while an exception (normally an InvariantFailure) unwinds
// through its guard becomes poisoned for good: the data it guards may be
// half-updated, so every later acquisition fails instead of handing it out.
// A failed acquisition releases the lock at once and yields a falsy guard,
// and the caller reports its own message:
//
//   PoisonMutex<std::optional<Outcome>> outcome;
//   ...
//   auto guard = outcome.lock();
//   if (!guard) return failure("cache lock poisoned for " + path);
//   if (!guard->has_value()) *guard = compute();   // may throw: poisons
//
// A read guard of PoisonRwLock never poisons (readers cannot leave the data
// half-updated); a write guard does, unless it is let go unpoisoned first,
// for a failure known to leave the data whole (exhausted memory):
//
//   } catch (const std::bad_alloc&) {
//     guard.unlock_unpoisoned();
//     throw;
//   }
//
// Thread-safety: like std::mutex and std::shared_mutex. A guard belongs to
// the thread that took it and must not outlive its lock. Each lock owns the
// value it guards; reach it only through a held guard.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>

#include "nolra_utils/invariant.h"

namespace nolra_utils {

namespace poison_internal {

// Tells, at a guard's destruction, whether an exception thrown after the
// guard's construction is unwinding through it.
class UnwindDetector {
 public:
  UnwindDetector() : exceptions_at_start_(std::uncaught_exceptions()) {}
  bool unwinding() const { return std::uncaught_exceptions() > exceptions_at_start_; }

 private:
  int exceptions_at_start_;
};

[[noreturn]] inline void fail_unheld_access() {
  NOLRA_INVARIANT_FAILURE("poisoned lock's guard dereferenced");
}

}  // namespace poison_internal

// Exclusive access to the value of a poisonable lock: poisons the lock when
// an exception unwinds through it. Made by PoisonMutex::lock() and
// PoisonRwLock::write().
template <typename Mutex, typename T>
class [[nodiscard]] ExclusiveGuard {
 public:
  ExclusiveGuard(Mutex& mutex, std::atomic<bool>& poisoned, T& value)
      : mutex_(mutex), poisoned_(poisoned), value_(value) {
    mutex_.lock();
    held_ = !poisoned_.load(std::memory_order_acquire);
    if (!held_) mutex_.unlock();
  }
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ExclusiveGuard& operator=(const ExclusiveGuard&) = delete;
  ~ExclusiveGuard() {
    if (!held_) return;
    if (unwind_.unwinding()) poisoned_.store(true, std::memory_order_release);
    mutex_.unlock();
  }

  // False when the lock was poisoned; it is then not held.
  explicit operator bool() const { return held_; }

  // Lets the lock go now, unpoisoned whatever unwinds later; the guard then
  // holds nothing.
  void unlock_unpoisoned() {
    if (!held_) return;
    held_ = false;
    mutex_.unlock();
  }

  T& operator*() const { return value(); }
  T* operator->() const { return &value(); }

 private:
  T& value() const {
    if (!held_) poison_internal::fail_unheld_access();
    return value_;
  }

  Mutex& mutex_;
  std::atomic<bool>& poisoned_;
  T& value_;
  bool held_ = false;
  poison_internal::UnwindDetector unwind_;
};

template <typename T>
class PoisonMutex {
 public:
  // Holds the mutex for its lifetime unless the mutex was poisoned.
  using Guard = ExclusiveGuard<std::mutex, T>;

  template <typename... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Blocks until the mutex is free.
  Guard lock() { return Guard(mutex_, poisoned_, value_); }

  // In a forked child only: frees the mutex, which a thread of the parent
  // may have held or awaited (fork_gate.h). The value and the poisoned
  // state stay as they are.
  void reset_in_child() { new (&mutex_) std::mutex(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

template <typename T>
class PoisonRwLock {
 public:
  // Shared access; never poisons the lock.
  class [[nodiscard]] ReadGuard {
   public:
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard() {
      if (held_) owner_.mutex_.unlock_shared();
    }

    explicit operator bool() const { return held_; }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }

   private:
    friend class PoisonRwLock;
    explicit ReadGuard(PoisonRwLock& owner) : owner_(owner) {
      owner_.mutex_.lock_shared();
      held_ = !owner_.poisoned_.load(std::memory_order_acquire);
      if (!held_) owner_.mutex_.unlock_shared();
    }

    const T& value() const {
      if (!held_) poison_internal::fail_unheld_access();
      return owner_.value_;
    }

    PoisonRwLock& owner_;
    bool held_ = false;
  };

  // Exclusive access; poisons the lock when an exception unwinds through it.
  using WriteGuard = ExclusiveGuard<std::shared_mutex, T>;

  template <typename... Args>
  explicit PoisonRwLock(Args&&... args) : value_(std::forward<Args>(args)...) {}

  PoisonRwLock(const PoisonRwLock&) = delete;
  PoisonRwLock& operator=(const PoisonRwLock&) = delete;

  ReadGuard read() { return ReadGuard(*this); }
  WriteGuard write() { return WriteGuard(mutex_, poisoned_, value_); }

 private:
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace nolra_utils
