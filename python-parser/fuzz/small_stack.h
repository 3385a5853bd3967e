// One long-lived thread with a stack of kThreadStackBytes, the size the
// project index's workers have, that runs work handed to it: what is too deep for a worker
// fails here too. For the fuzz entries and tests.
//
//   SmallStackThread thread;
//   thread.run([&] { parse_module(text); });
#ifndef PYPARSER_FUZZ_SMALL_STACK_H_
#define PYPARSER_FUZZ_SMALL_STACK_H_

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "pyparser/parser.h"

namespace pyparser {

class SmallStackThread {
 public:
  SmallStackThread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStackBytes);
    if (pthread_create(&thread_, &attr, &SmallStackThread::loop, this) != 0) {
      std::perror("pthread_create");
      std::abort();
    }
    pthread_attr_destroy(&attr);
  }
  SmallStackThread(const SmallStackThread&) = delete;
  SmallStackThread& operator=(const SmallStackThread&) = delete;
  ~SmallStackThread() {
    run(nullptr);
    pthread_join(thread_, nullptr);
  }

  // Runs `work` on the thread and waits for it; an empty function ends the
  // thread.
  void run(std::function<void()> work) {
    std::unique_lock<std::mutex> lock(mu_);
    work_ = std::move(work);
    pending_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return !pending_; });
  }

 private:
  static void* loop(void* self) {
    auto* t = static_cast<SmallStackThread*>(self);
    for (;;) {
      std::unique_lock<std::mutex> lock(t->mu_);
      t->cv_.wait(lock, [t] { return t->pending_; });
      const bool stop = !t->work_;
      if (!stop) t->work_();
      t->pending_ = false;
      t->cv_.notify_all();
      if (stop) return nullptr;
    }
  }

  pthread_t thread_{};
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> work_;
  bool pending_ = false;
};

}  // namespace pyparser

#endif  // PYPARSER_FUZZ_SMALL_STACK_H_
