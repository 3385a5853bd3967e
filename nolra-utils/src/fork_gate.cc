#include "nolra_utils/fork_gate.h"

#include <pthread.h>

namespace nolra_utils {
namespace {

// Plain pthread objects: constant-initialised, with no destructor to run at
// exit (workers may still pass the gate then), and made anew in a child.
struct Gate {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  // Signalled when the threads in flight or the pending forks drop.
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  size_t threads_in_flight = 0;
  size_t forks_pending = 0;
};

constinit Gate g_gate;
// How many InFlightWork this thread holds, nested.
constinit thread_local size_t t_depth = 0;

void before_fork() {
  pthread_mutex_lock(&g_gate.mutex);
  ++g_gate.forks_pending;
  const size_t own = t_depth > 0 ? 1 : 0;
  while (g_gate.threads_in_flight > own) pthread_cond_wait(&g_gate.changed, &g_gate.mutex);
  pthread_mutex_unlock(&g_gate.mutex);
}

void after_fork_in_parent() {
  pthread_mutex_lock(&g_gate.mutex);
  if (--g_gate.forks_pending == 0) pthread_cond_broadcast(&g_gate.changed);
  pthread_mutex_unlock(&g_gate.mutex);
}

void after_fork_in_child() {
  // Only this thread lives on; the mutex and the condition may still record
  // threads that held or awaited them.
  pthread_mutex_init(&g_gate.mutex, nullptr);
  pthread_cond_init(&g_gate.changed, nullptr);
  g_gate.threads_in_flight = t_depth > 0 ? 1 : 0;
  g_gate.forks_pending = 0;
}

// At load time, before any work can pass the gate. Registration fails only
// when memory is exhausted while the library loads; forks would then go
// unguarded, which is all that can be done about it.
[[maybe_unused]] const int g_registered =
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);

}  // namespace

InFlightWork::InFlightWork() {
  if (t_depth++ > 0) return;
  pthread_mutex_lock(&g_gate.mutex);
  while (g_gate.forks_pending > 0) pthread_cond_wait(&g_gate.changed, &g_gate.mutex);
  ++g_gate.threads_in_flight;
  pthread_mutex_unlock(&g_gate.mutex);
}

InFlightWork::~InFlightWork() {
  if (--t_depth > 0) return;
  pthread_mutex_lock(&g_gate.mutex);
  --g_gate.threads_in_flight;
  if (g_gate.forks_pending > 0) pthread_cond_broadcast(&g_gate.changed);
  pthread_mutex_unlock(&g_gate.mutex);
}

}  // namespace nolra_utils
