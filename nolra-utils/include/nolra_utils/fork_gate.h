// The fork gate: native work finishes before the process forks.
//
// A thread that forks copies the whole memory into the child, but only
// itself: a lock held by any other thread at that moment stays held in the
// child for good, and the child's first use of it hangs. Every piece of
// native work that may run while another thread forks (a background worker's
// file, a binding call that runs without the interpreter lock) therefore
// holds an InFlightWork for its duration. A fork waits until no other thread
// is in flight, and threads that arrive at the gate meanwhile wait until the
// fork is done. The child starts with an empty gate and sees every piece of
// work either finished or not begun.
//
// A fork must not wait for the outside world, though: a read of a FIFO or of
// a stalled network file system may last forever. Work in flight spends such
// a stretch in a ForkPassage, which a fork does not wait for; the passage
// names what the child must undo for it (say, free the lock of the entry the
// thread was reading a file for), and the child runs that in place of the
// thread it does not have.
//
// Rules for users:
// - Enter before taking any lock that work in flight may need, so that a
//   thread waiting at the gate holds none of them.
// - Work in flight must never wait for the forking thread (for instance for
//   the interpreter lock, which a forking Python thread holds): it would
//   never finish and the fork would never happen.
// - Entering is re-entrant per thread: nested work never waits at the gate.
// - In a passage a thread holds no lock, and takes none, but those its
//   child reset frees; all else it changes the child may find half-done
//   must be its own (a read buffer, a file descriptor). A thread never
//   forks in a passage.
//
// A fork is slowed only by the work in flight, out of passages, when it
// starts. The handlers are registered with pthread_atfork once, when the
// library is loaded, or by register_fork_handlers() when memory ran out
// then.
#pragma once

#include <cstddef>

namespace nolra_utils {

class [[nodiscard]] InFlightWork {
 public:
  // Waits while a fork is in progress, unless this thread is already in
  // flight.
  InFlightWork();
  ~InFlightWork();
  InFlightWork(const InFlightWork&) = delete;
  InFlightWork& operator=(const InFlightWork&) = delete;
};

// The gate's own state and its fork handlers (fork_gate.cc).
class ForkGate;

// Registers the fork handlers if their registration at load time ran out
// of memory, leaving forks unguarded; does nothing once they are. Throws
// std::bad_alloc when memory is still short. Thread-safe.
void register_fork_handlers();

// A stretch of work in flight that a fork does not wait for: from its
// construction to end(), the thread is out of flight. A forked child runs
// `reset_in_child(context)` for every passage other threads were in. Outside
// flight (a call that holds the interpreter lock, which no fork passes) a
// passage does nothing. Passages nest: an inner one does nothing.
class [[nodiscard]] ForkPassage {
 public:
  // Run in the child only, by the one thread there; may be null when the
  // child has nothing to undo.
  using ChildReset = void (*)(void* context);

  ForkPassage(ChildReset reset_in_child, void* context);
  // Ends the passage unless end() has.
  ~ForkPassage();
  ForkPassage(const ForkPassage&) = delete;
  ForkPassage& operator=(const ForkPassage&) = delete;

  // Back in flight: waits while a fork is in progress. Later calls do
  // nothing.
  void end();

 private:
  friend class ForkGate;

  ChildReset reset_in_child_;
  void* context_;
  // The thread's depth in flight, given back by end(); 0 when the passage
  // does nothing or has ended.
  size_t depth_ = 0;
  // Neighbours in the gate's list of open passages.
  ForkPassage* previous_ = nullptr;
  ForkPassage* next_ = nullptr;
};

}  // namespace nolra_utils
