#include "nolra_utils/poison.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "nolra_utils/invariant.h"

namespace nolra_utils {
namespace {

void fail_while_holding(PoisonMutex<int>& mutex) {
  auto guard = mutex.lock();
  ASSERT_TRUE(guard);
  *guard = 99;
  NOLRA_INVARIANT_FAILURE("broken while locked");
}

TEST(PoisonMutex, GuardsItsValueAndStaysCleanWithoutFailures) {
  PoisonMutex<std::optional<std::string>> outcome;
  {
    auto guard = outcome.lock();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(guard->has_value());
    *guard = "parsed";
  }
  auto guard = outcome.lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(**guard, "parsed");  // held: not poisoned
}

TEST(PoisonMutex, UnwindingThroughAGuardPoisonsForGood) {
  PoisonMutex<int> mutex(1);
  EXPECT_THROW(fail_while_holding(mutex), InvariantFailure);
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto guard = mutex.lock();
    EXPECT_FALSE(guard);
    // The lock was released again: nothing is left held by a failed attempt.
    EXPECT_THROW((void)*guard, InvariantFailure);
  }
}

TEST(PoisonMutex, ExceptionsThatDoNotCrossAHeldGuardDoNotPoison) {
  PoisonMutex<int> mutex(0);
  // Caught inside the guard's scope.
  {
    auto guard = mutex.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  // Thrown after the guard is gone.
  EXPECT_THROW(
      {
        { auto guard = mutex.lock(); }
        throw std::runtime_error("later");
      },
      std::runtime_error);
  // A guard taken and released while another exception is already in
  // flight (in a destructor during unwinding).
  struct LocksOnDestruction {
    PoisonMutex<int>& mutex;
    ~LocksOnDestruction() { auto guard = mutex.lock(); }
  };
  EXPECT_THROW(
      {
        LocksOnDestruction locker{mutex};
        throw std::runtime_error("unwinding");
      },
      std::runtime_error);
  EXPECT_TRUE(mutex.lock());
}

// A guard let go unpoisoned before an exception unwinds past it leaves the
// lock whole, for a mutex and a writer alike; it then holds nothing.
TEST(PoisonMutex, AGuardLetGoUnpoisonedDoesNotPoison) {
  PoisonMutex<int> mutex(1);
  PoisonRwLock<int> lock(1);
  const auto fail_after_letting_go = [](auto guard) {
    guard.unlock_unpoisoned();
    EXPECT_FALSE(guard);
    throw std::bad_alloc();
  };
  EXPECT_THROW(fail_after_letting_go(mutex.lock()), std::bad_alloc);
  EXPECT_THROW(fail_after_letting_go(lock.write()), std::bad_alloc);
  EXPECT_TRUE(mutex.lock());
  EXPECT_TRUE(lock.write());
}

TEST(PoisonRwLock, OnlyAWriterUnwindingPoisons) {
  PoisonRwLock<std::vector<int>> lock;
  EXPECT_THROW(
      {
        auto reader = lock.read();
        ASSERT_TRUE(reader);
        throw std::runtime_error("reader fails");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.write());

  EXPECT_THROW(
      {
        auto writer = lock.write();
        ASSERT_TRUE(writer);
        writer->push_back(1);
        NOLRA_INVARIANT_FAILURE("writer fails");
      },
      InvariantFailure);
  EXPECT_FALSE(lock.read());
  EXPECT_FALSE(lock.write());
}

TEST(PoisonRwLock, ReadersShareTheLock) {
  PoisonRwLock<int> lock(7);
  auto first = lock.read();
  auto second = lock.read();  // would deadlock if reads were exclusive
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first + *second, 14);
}

// Many threads count under the lock; one of them fails midway. Every count
// taken before the failure is kept, and every acquisition after it, in any
// thread, reports the poisoning.
TEST(PoisonMutex, PoisoningIsSeenByEveryThread) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  PoisonMutex<int> counter(0);
  std::atomic<int> counted{0};
  std::atomic<int> refused{0};
  std::atomic<bool> failed{false};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        try {
          auto guard = counter.lock();
          if (!guard) {
            ++refused;
            continue;
          }
          if (t == 0 && round == kRounds / 2) {
            failed = true;
            NOLRA_INVARIANT_FAILURE("counter broke");
          }
          ++*guard;
          ++counted;
        } catch (const InvariantFailure&) {
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  ASSERT_TRUE(failed);
  EXPECT_EQ(counted + refused, kThreads * kRounds - 1);
  EXPECT_GE(refused, kRounds / 2 - 1);  // at least thread 0's own later rounds
  EXPECT_FALSE(counter.lock());
}

TEST(PoisonRwLock, ConcurrentReadersAndWritersKeepTheValueConsistent) {
  PoisonRwLock<std::pair<int, int>> pair(0, 0);
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto writer = pair.write();
        ++writer->first;
        ++writer->second;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto reader = pair.read();
        if (reader->first != reader->second) torn = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(pair.read()->first, 8000);
}

}  // namespace
}  // namespace nolra_utils
