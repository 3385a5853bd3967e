// Helpers of the tests that fork while threads work.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace nolra_utils::testing {

// Forks; the child runs `child` under a deadline, so that a hang fails the
// test, and exits with its result. Returns the child's exit status, or 128
// and the signal that ended it.
template <class Child>
int fork_and_wait(Child child) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    _exit(child());
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline void wait_for(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace nolra_utils::testing
