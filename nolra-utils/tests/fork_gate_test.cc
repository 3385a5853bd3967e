#include "nolra_utils/fork_gate.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace nolra_utils {
namespace {

using namespace std::chrono_literals;

// Forks; the child runs `child` under a deadline, so that a hang fails the
// test, and exits with its result. Returns the child's exit status.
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

void wait_for(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::sleep_for(1ms);
}

TEST(ForkGate, ForkWaitsForWorkInFlightAndBlocksNewWork) {
  alarm(30);  // a deadlock fails the test instead of hanging it
  std::atomic<bool> entered{false}, finished{false}, late_entered{false};
  std::thread worker([&] {
    const InFlightWork outer;
    entered = true;
    std::this_thread::sleep_for(150ms);
    // Nested work goes on although a fork is pending meanwhile.
    const InFlightWork inner;
    finished = true;
  });
  wait_for(entered);
  std::thread late([&] {
    std::this_thread::sleep_for(50ms);  // arrives while the fork waits for `worker`
    const InFlightWork work;
    late_entered = true;
  });

  const int status = fork_and_wait([&] {
    if (!finished) return 1;     // the fork did not wait
    if (late_entered) return 2;  // new work went on during the fork
    const InFlightWork work;     // the child's gate is open
    return 0;
  });
  EXPECT_EQ(status, 0);
  worker.join();
  late.join();  // the parent's gate opened again
  EXPECT_TRUE(late_entered);
  alarm(0);
}

TEST(ForkGate, ThreadInFlightMayForkItself) {
  alarm(30);
  const InFlightWork work;
  EXPECT_EQ(fork_and_wait([] {
              const InFlightWork nested;
              return 0;
            }),
            0);
  std::atomic<bool> other_entered{false};
  std::thread other([&] {
    const InFlightWork other_work;
    other_entered = true;
  });
  other.join();
  EXPECT_TRUE(other_entered);
  alarm(0);
}

TEST(ForkGate, ChildForgetsThreadsThatWaitedAtTheGate) {
  alarm(30);
  // Many threads pass the gate while forks come and go; every child must
  // find it free.
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        const InFlightWork work;
        std::this_thread::yield();
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    EXPECT_EQ(fork_and_wait([] {
                const InFlightWork work;
                return 0;
              }),
              0);
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  alarm(0);
}

}  // namespace
}  // namespace nolra_utils
