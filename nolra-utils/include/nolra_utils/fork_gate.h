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
// Rules for users:
// - Enter before taking any lock that work in flight may need, so that a
//   thread waiting at the gate holds none of them.
// - Work in flight must never wait for the forking thread (for instance for
//   the interpreter lock, which a forking Python thread holds): it would
//   never finish and the fork would never happen.
// - Entering is re-entrant per thread: nested work never waits at the gate.
//
// A fork is slowed only by the work in flight when it starts. The handlers
// are registered with pthread_atfork once, when the library is loaded.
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

}  // namespace nolra_utils
