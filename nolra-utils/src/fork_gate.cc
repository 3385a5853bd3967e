#include "nolra_utils/fork_gate.h"

#include <pthread.h>

#include <atomic>
#include <new>

namespace nolra_utils {
namespace {

// Plain pthread objects: constant-initialised, with no destructor to run at
// exit (workers may still pass the gate then).
struct Gate {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  // Signalled when the threads in flight or the pending forks drop.
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  size_t threads_in_flight = 0;
  size_t forks_pending = 0;
  // The open passages, newest first.
  ForkPassage* passages = nullptr;
};

constinit Gate g_gate;
// How many InFlightWork this thread holds, nested; 0 in a passage.
constinit thread_local size_t t_depth = 0;

// Under the gate's mutex: lets a fork that waits for threads in flight
// look again.
void left_flight() {
  --g_gate.threads_in_flight;
  if (g_gate.forks_pending > 0) pthread_cond_broadcast(&g_gate.changed);
}

// Under the gate's mutex: waits while a fork is in progress.
void enter_flight() {
  while (g_gate.forks_pending > 0) pthread_cond_wait(&g_gate.changed, &g_gate.mutex);
  ++g_gate.threads_in_flight;
}

}  // namespace

// The fork handlers, and the passages' list, which they read.
class ForkGate {
 public:
  // Keeps the mutex from the moment no other thread is in flight until the
  // fork is done, so that the list of passages the child undoes is the one
  // at the fork.
  static void before_fork() {
    pthread_mutex_lock(&g_gate.mutex);
    ++g_gate.forks_pending;
    const size_t own = t_depth > 0 ? 1 : 0;
    while (g_gate.threads_in_flight > own) pthread_cond_wait(&g_gate.changed, &g_gate.mutex);
  }

  static void after_fork_in_parent() {
    if (--g_gate.forks_pending == 0) pthread_cond_broadcast(&g_gate.changed);
    pthread_mutex_unlock(&g_gate.mutex);
  }

  static void after_fork_in_child() {
    // Only this thread lives on: every passage is another thread's.
    for (ForkPassage* passage = g_gate.passages; passage != nullptr; passage = passage->next_) {
      if (passage->reset_in_child_ != nullptr) passage->reset_in_child_(passage->context_);
    }
    g_gate.passages = nullptr;
    g_gate.threads_in_flight = t_depth > 0 ? 1 : 0;
    g_gate.forks_pending = 0;
    // The condition may still record threads that awaited it. The mutex is
    // this thread's since before_fork.
    pthread_cond_init(&g_gate.changed, nullptr);
    pthread_mutex_unlock(&g_gate.mutex);
  }

  static void open(ForkPassage& passage) {
    pthread_mutex_lock(&g_gate.mutex);
    left_flight();
    passage.next_ = g_gate.passages;
    if (passage.next_ != nullptr) passage.next_->previous_ = &passage;
    g_gate.passages = &passage;
    pthread_mutex_unlock(&g_gate.mutex);
  }

  static void close(ForkPassage& passage) {
    pthread_mutex_lock(&g_gate.mutex);
    enter_flight();
    if (passage.previous_ != nullptr) {
      passage.previous_->next_ = passage.next_;
    } else {
      g_gate.passages = passage.next_;
    }
    if (passage.next_ != nullptr) passage.next_->previous_ = passage.previous_;
    pthread_mutex_unlock(&g_gate.mutex);
  }
};

namespace {

bool register_handlers() {
  return pthread_atfork(ForkGate::before_fork, ForkGate::after_fork_in_parent,
                        ForkGate::after_fork_in_child) == 0;
}

// At load time, before any work can pass the gate. Registration fails only
// when memory is exhausted while the library loads; forks would then go
// unguarded until register_fork_handlers() succeeds.
std::atomic<bool> g_registered{register_handlers()};
constinit pthread_mutex_t g_registration = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void register_fork_handlers() {
  if (g_registered.load(std::memory_order_acquire)) return;
  pthread_mutex_lock(&g_registration);
  if (!g_registered.load(std::memory_order_relaxed) && register_handlers()) {
    g_registered.store(true, std::memory_order_release);
  }
  pthread_mutex_unlock(&g_registration);
  if (!g_registered.load(std::memory_order_acquire)) throw std::bad_alloc();
}

InFlightWork::InFlightWork() {
  if (t_depth++ > 0) return;
  pthread_mutex_lock(&g_gate.mutex);
  enter_flight();
  pthread_mutex_unlock(&g_gate.mutex);
}

InFlightWork::~InFlightWork() {
  if (--t_depth > 0) return;
  pthread_mutex_lock(&g_gate.mutex);
  left_flight();
  pthread_mutex_unlock(&g_gate.mutex);
}

ForkPassage::ForkPassage(ChildReset reset_in_child, void* context)
    : reset_in_child_(reset_in_child), context_(context) {
  if (t_depth == 0) return;
  depth_ = t_depth;
  t_depth = 0;
  ForkGate::open(*this);
}

ForkPassage::~ForkPassage() { end(); }

void ForkPassage::end() {
  if (depth_ == 0) return;
  ForkGate::close(*this);
  t_depth = depth_;
  depth_ = 0;
}

}  // namespace nolra_utils
