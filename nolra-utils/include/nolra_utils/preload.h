// What the process loads once, on first use, and cannot be trusted to load
// later, when memory may be short: loaded up front by a caller that can
// report exhausted memory where it happens (the module's import).
//
// Thread-safety: may be called from any number of threads at once.
#pragma once

namespace nolra_utils {

// Loads ahead:
// - the fork handlers, when their registration at load time ran out of
//   memory (fork_gate.h);
// - glibc's unwinder, which glibc loads the first time an exception unwinds
//   through one of its frames (a std::bad_alloc through the pthread_once of
//   a std::call_once, as in RE2's lazy parts), ending the process when that
//   load finds no memory;
// - the snake-case patterns and their matchers' first states: RE2 reports
//   on standard error a compile that runs out of memory.
// Throws std::bad_alloc.
void preload();

}  // namespace nolra_utils
