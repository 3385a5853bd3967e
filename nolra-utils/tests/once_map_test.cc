#include "nolra_utils/once_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "fork_test_support.h"
#include "nolra_utils/fork_gate.h"
#include "nolra_utils/invariant.h"

namespace nolra_utils {

// Poisons the map lock the only way it can be: a failure while it is held
// for writing.
class OnceMapTestPeer {
 public:
  template <typename T>
  static void poison_map(OnceMap<T>& map) {
    try {
      auto entries = map.entries_.write();
      NOLRA_INVARIANT_FAILURE("failed while inserting");
    } catch (const InvariantFailure&) {
    }
  }
};

namespace {

using testing::fork_and_wait;
using testing::wait_for;
using TextCache = OnceMap<std::string>;

// The slot of one key, as slots() gives it; null when the map lock is
// poisoned.
TextCache::Slot* slot_of(TextCache& cache, const std::string& key) {
  std::vector<TextCache::Slot*> slots;
  return cache.slots({key}, slots) ? slots.front() : nullptr;
}

TextCache make_cache() {
  return TextCache({"AST file entry map lock poisoned", "AST parse cache lock poisoned for "});
}

TextCache::Outcome text(std::string value) {
  return std::make_shared<const std::string>(std::move(value));
}

TEST(OnceMap, ComputesEachKeyOnceAndRemembersFailures) {
  TextCache cache = make_cache();
  int computed = 0;
  const auto read_a = [&] {
    ++computed;
    return text("a");
  };
  const auto fail = [&] {
    ++computed;
    return TextCache::Outcome("Failed to read b.py: gone");
  };

  const TextCache::Outcome first = cache.get_or_compute("a.py", read_a);
  const TextCache::Outcome again = cache.get_or_compute("a.py", read_a);
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(first.value(), again.value());  // one shared result, not a copy
  EXPECT_EQ(*first.value(), "a");

  EXPECT_EQ(cache.get_or_compute("b.py", fail).error(), "Failed to read b.py: gone");
  EXPECT_EQ(cache.get_or_compute("b.py", read_a).error(), "Failed to read b.py: gone");

  // Keys are texts: another spelling of the same file is another entry.
  EXPECT_TRUE(cache.get_or_compute("./a.py", read_a).ok());
  EXPECT_EQ(computed, 3);
}

TEST(OnceMap, ConcurrentRequestsForOneKeyShareOneComputation) {
  constexpr int kThreads = 16;
  TextCache cache = make_cache();
  std::atomic<int> computed{0};
  std::latch start(kThreads);
  std::vector<TextCache::Outcome> outcomes(kThreads, TextCache::Outcome("unset"));

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      outcomes[t] = cache.get_or_compute("new.py", [&] {
        ++computed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the others queue up
        return text("parsed");
      });
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(computed, 1);
  for (const TextCache::Outcome& outcome : outcomes) {
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), outcomes[0].value());
  }
}

// Each computation waits until the other has begun: only possible when
// neither the map lock nor a shared lock is held while computing.
TEST(OnceMap, DifferentKeysComputeInParallel) {
  TextCache cache = make_cache();
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  const auto meet_the_other = [&] {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    const bool met = changed.wait_for(lock, std::chrono::seconds(10), [&] { return started == 2; });
    return met ? text("met") : TextCache::Outcome("computed alone");
  };

  TextCache::Outcome a("unset"), b("unset");
  std::thread first([&] { a = cache.get_or_compute("a.py", meet_the_other); });
  std::thread second([&] { b = cache.get_or_compute("b.py", meet_the_other); });
  first.join();
  second.join();
  EXPECT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(b.ok()) << b.error();
}

TEST(OnceMap, AFailedComputationPoisonsOnlyItsEntry) {
  TextCache cache = make_cache();
  EXPECT_THROW(cache.get_or_compute("bad.py",
                                    []() -> TextCache::Outcome {
                                      NOLRA_INVARIANT_FAILURE("field name location should exist");
                                    }),
               InvariantFailure);

  int computed = 0;
  const auto compute = [&] {
    ++computed;
    return text("fine");
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    const TextCache::Outcome outcome = cache.get_or_compute("bad.py", compute);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "AST parse cache lock poisoned for bad.py");
  }
  EXPECT_EQ(computed, 0);
  EXPECT_TRUE(cache.get_or_compute("good.py", compute).ok());
}

// Exhausted memory is transient: it propagates, and a later caller
// computes the entry.
TEST(OnceMap, ExhaustedMemoryLeavesTheEntryEmptyAndUnpoisoned) {
  TextCache cache = make_cache();
  TextCache::Slot* const slot = slot_of(cache, "big.py");
  const auto exhaust = []() -> TextCache::Outcome { throw std::bad_alloc(); };
  const auto exhaust_reading = [](ForkPassage& passage) -> TextCache::Outcome {
    passage.end();
    throw std::bad_alloc();
  };
  EXPECT_THROW(cache.get_or_compute("big.py", exhaust), std::bad_alloc);
  EXPECT_THROW(cache.get_or_compute(*slot, "big.py", exhaust_reading), std::bad_alloc);
  EXPECT_EQ(*cache.get_or_compute("big.py", [] { return text("fits now"); }).value(), "fits now");
  EXPECT_EQ(*cache.get_or_compute(*slot, "big.py", exhaust).value(), "fits now");
}

// Forks; the child's exit status is 0 when its own request of `key`, which
// would compute "child", finds `expected`.
int child_finds(TextCache& cache, const char* key, const char* expected) {
  return fork_and_wait([&] {
    const TextCache::Outcome outcome = cache.get_or_compute(key, [] { return text("child"); });
    return outcome.ok() && *outcome.value() == expected ? 0 : 1;
  });
}

// Callers in flight that wait for an entry, or compute it in their passage,
// let a fork pass; the child finds the entry free and empty.
TEST(OnceMap, AForkPassesCallersBlockedOnAnEntry) {
  alarm(30);
  TextCache cache = make_cache();
  std::atomic<bool> reading{false}, release{false};
  TextCache::Outcome computed("unset"), awaited("unset");
  std::thread computer([&] {
    const InFlightWork work;
    computed = cache.get_or_compute("fifo.py", [&](ForkPassage&) {
      reading = true;
      wait_for(release);  // a read that blocks until the parent says so
      return text("parent");
    });
  });
  wait_for(reading);
  std::thread waiter([&] {
    const InFlightWork work;
    awaited = cache.get_or_compute("fifo.py", [] { return text("computed twice"); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it queue up

  EXPECT_EQ(child_finds(cache, "fifo.py", "child"), 0);
  release = true;
  computer.join();
  waiter.join();
  EXPECT_EQ(*computed.value(), "parent");
  EXPECT_EQ(awaited.value(), computed.value());
  alarm(0);
}

// What a computation does after its passage (a parse, say) holds a fork:
// the child finds its outcome stored.
TEST(OnceMap, AForkWaitsForAComputationOutOfItsPassage) {
  alarm(30);
  TextCache cache = make_cache();
  std::atomic<bool> parsing{false}, forked{false};
  std::thread computer([&] {
    {
      const InFlightWork work;
      (void)cache.get_or_compute("a.py", [&](ForkPassage& passage) {
        passage.end();
        parsing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return text("parsed");
      });
    }
    wait_for(forked);  // a thread that ended unjoined before the fork is a leak to TSan
  });
  wait_for(parsing);
  EXPECT_EQ(child_finds(cache, "a.py", "parsed"), 0);
  forked = true;
  computer.join();
  alarm(0);
}

TEST(OnceMap, APoisonedMapFailsEveryKey) {
  TextCache cache = make_cache();
  ASSERT_TRUE(cache.get_or_compute("known.py", [] { return text("x"); }).ok());
  OnceMapTestPeer::poison_map(cache);
  for (const char* key : {"known.py", "new.py"}) {
    const TextCache::Outcome outcome = cache.get_or_compute(key, [] { return text("y"); });
    ASSERT_FALSE(outcome.ok()) << key;
    EXPECT_EQ(outcome.error(), "AST file entry map lock poisoned");
  }
}

// A slot taken up front is the key's entry: it shares the key's one
// computation, and reaches it without the map lock.
TEST(OnceMap, SlotsShareTheirKeysOutcome) {
  TextCache cache = make_cache();
  TextCache::Slot* slot = slot_of(cache, "a.py");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot_of(cache, "a.py"), slot);
  int computed = 0;
  const auto compute = [&] {
    ++computed;
    return text("a");
  };
  const TextCache::Outcome by_slot = cache.get_or_compute(*slot, "a.py", compute);
  const TextCache::Outcome by_key = cache.get_or_compute("a.py", compute);
  ASSERT_TRUE(by_slot.ok() && by_key.ok());
  EXPECT_EQ(by_slot.value(), by_key.value());
  EXPECT_EQ(computed, 1);

  OnceMapTestPeer::poison_map(cache);
  EXPECT_EQ(slot_of(cache, "b.py"), nullptr);
  EXPECT_EQ(cache.get_or_compute(*slot, "a.py", compute).value(), by_slot.value());
}

// Slots taken for a whole list are the keys' entries, in list order; a key
// listed twice, or met before, has one entry. Enough of them to make the map
// grow, whose slots must stay where they are.
TEST(OnceMap, SlotsOfAListAreTheKeysEntries) {
  TextCache cache = make_cache();
  TextCache::Slot* const known = slot_of(cache, "known.py");
  std::vector<std::string> keys = {"a.py", "known.py", "a.py"};
  for (int i = 0; i < 1000; ++i) keys.push_back("m" + std::to_string(i) + ".py");
  std::vector<TextCache::Slot*> slots;
  ASSERT_TRUE(cache.slots(keys, slots));
  ASSERT_EQ(slots.size(), keys.size());
  EXPECT_EQ(slots[1], known);
  EXPECT_EQ(slots[0], slots[2]);
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(slot_of(cache, keys[i]), slots[i]) << keys[i];
  (void)cache.get_or_compute(*slots[0], "a.py", [] { return text("a"); });
  EXPECT_EQ(*cache.get_or_compute("a.py", [] { return text("other"); }).value(), "a");

  OnceMapTestPeer::poison_map(cache);
  EXPECT_FALSE(cache.slots({"b.py"}, slots));
  EXPECT_EQ(slots.size(), keys.size());  // unchanged
}

}  // namespace
}  // namespace nolra_utils
