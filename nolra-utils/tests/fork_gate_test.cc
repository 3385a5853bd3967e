#include "nolra_utils/fork_gate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fork_test_support.h"

namespace nolra_utils {
namespace {

using namespace std::chrono_literals;
using testing::fork_and_wait;
using testing::wait_for;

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

// What the children of the passage tests find: their resets ran.
int g_resets_in_child = 0;

void count_reset(void* context) { g_resets_in_child += *static_cast<int*>(context); }

TEST(ForkGate, AForkPassesAThreadInAPassageAndTheChildResetsIt) {
  alarm(30);
  std::atomic<bool> blocked{false}, release{false}, ended{false};
  int weight = 1;
  std::thread reader([&] {
    const InFlightWork work;
    ForkPassage passage(count_reset, &weight);
    blocked = true;
    wait_for(release);  // as long as a stalled read may last
    passage.end();
    ended = true;
  });
  std::thread idle([] {
    // Outside flight a passage does nothing: no reset for it.
    int never = 100;
    const ForkPassage passage(count_reset, &never);
  });
  idle.join();
  wait_for(blocked);

  const int status = fork_and_wait([&] {
    if (g_resets_in_child != 1) return 1;
    const InFlightWork work;  // the child's gate is open
    const ForkPassage passage(count_reset, &weight);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_resets_in_child, 0);  // never in the parent
  release = true;
  reader.join();
  EXPECT_TRUE(ended);
  // The passage closed: the next child resets nothing.
  EXPECT_EQ(fork_and_wait([] { return g_resets_in_child; }), 0);
  alarm(0);
}

TEST(ForkGate, LeavingAPassageWaitsForAFork) {
  alarm(30);
  std::atomic<bool> holding{false}, in_passage{false}, left{false}, forked{false};
  std::thread worker([&] {
    {
      const InFlightWork work;  // holds the fork for a while
      holding = true;
      std::this_thread::sleep_for(400ms);
    }
    wait_for(forked);  // a thread that ended unjoined before the fork is a leak to TSan
  });
  std::thread reader([&] {
    const InFlightWork work;
    {
      const ForkPassage passage(nullptr, nullptr);
      // Nested work inside the passage passes the gate anew.
      { const InFlightWork nested; }
      in_passage = true;
      std::this_thread::sleep_for(100ms);  // ends while the fork waits for `worker`
    }
    left = true;
  });
  wait_for(holding);
  wait_for(in_passage);

  const int status = fork_and_wait([&] { return left ? 1 : 0; });
  EXPECT_EQ(status, 0);
  forked = true;
  worker.join();
  reader.join();
  EXPECT_TRUE(left);
  alarm(0);
}

}  // namespace
}  // namespace nolra_utils
