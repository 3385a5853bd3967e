// Every allocation of the utilities' calls fails in turn: the call then
// throws std::bad_alloc or answers right, and the same call with memory
// back answers as it does in a process where memory never ran out.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "failing_allocations.h"
#include "fork_test_support.h"
#include "nolra_utils/duration.h"
#include "nolra_utils/namespace.h"
#include "nolra_utils/once_map.h"
#include "nolra_utils/preload.h"
#include "nolra_utils/real_path.h"

namespace nolra_utils {
namespace {

using testing::call_failing_at;
using testing::count_allocations;
using testing::FailingAllocations;
using testing::sweep_allocations;

// Sweeps every allocation of `call`, which answers `expected` whenever it
// answers, before and after.
template <class T>
void expect_every_failure_is_bad_alloc(const std::function<T()>& call, const T& expected) {
  ASSERT_EQ(call(), expected);
  const size_t total = count_allocations(call);
  sweep_allocations(total, 1, [&](size_t n, FailingAllocations::Mode mode) {
    const std::optional<T> answer = call_failing_at(n, mode, call);
    if (answer) {
      EXPECT_EQ(*answer, expected) << "allocation " << n;
    }
    EXPECT_EQ(call(), expected) << "allocation " << n;
  });
}

// A parse's count or message, as one comparable text.
std::string shown(const DurationResult& result) {
  return result.ok() ? std::to_string(result.value()) : "error: " + result.error();
}

TEST(ExhaustedMemory, SnakeCaseAndNamespacedNames) {
  // ASCII, the regex passes alone, ICU's lower-casing, a final sigma.
  for (const std::string name : {"getXMLParserName", "Users", "ÄpfelUndBirnen", "ΣΊΣΥΦΟΣΣ"}) {
    SCOPED_TRACE(name);
    const std::function<std::string()> call = [&] { return to_snake_case(name); };
    expect_every_failure_is_bad_alloc(call, to_snake_case(name));
  }
  const std::function<std::string()> namespaced = [] {
    return build_namespaced_name("Outer::InnerNs", "User");
  };
  expect_every_failure_is_bad_alloc(namespaced, std::string("outer::inner_ns::User"));
}

TEST(ExhaustedMemory, Durations) {
  for (const std::string text : {"1h30m", "- 1d1ms", "all", "1h30", "1x"}) {
    SCOPED_TRACE(text);
    const std::function<std::string()> ms = [&] { return shown(parse_duration_ms(text)); };
    expect_every_failure_is_bad_alloc(ms, ms());
    const std::function<std::string()> s = [&] { return shown(parse_duration_s(text)); };
    expect_every_failure_is_bad_alloc(s, s());
  }
  for (const double seconds : {93784.5, 0.0, -1.5, 1e300}) {
    const std::function<std::string()> call = [&] { return seconds_to_duration_string(seconds); };
    expect_every_failure_is_bad_alloc(call, seconds_to_duration_string(seconds));
  }
}

// A relative path asks the C library for the working directory and the
// real path, which report exhausted memory as ENOMEM.
TEST(ExhaustedMemory, RealPathsOfRelativePaths) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nolra-memory-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path top = std::filesystem::canonical(pattern);
  std::filesystem::create_directories(top / "pkg");
  std::filesystem::create_directory_symlink(top / "pkg", top / "link");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(top);
  // Longer than PATH_MAX: resolved component by component.
  std::string long_path;
  while (long_path.size() <= 4096) long_path += "pkg/../";
  for (const std::string& path :
       std::vector<std::string>{"link/./m.py", "pkg", long_path + "link"}) {
    SCOPED_TRACE(path.substr(0, 40));
    const std::function<std::optional<std::string>()> call = [&] { return real_path(path); };
    const std::optional<std::string> expected = real_path(path);
    EXPECT_TRUE(path == "link/./m.py" ? !expected : expected.has_value());
    expect_every_failure_is_bad_alloc(call, expected);
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(top);
}

using Cache = OnceMap<std::string>;

Cache::Outcome text(std::string value) {
  return std::make_shared<const std::string>(std::move(value));
}

std::string value_of(Cache& map, const std::string& key) {
  const Cache::Outcome outcome = map.get_or_compute(key, [&] { return text("of " + key); });
  return outcome.ok() ? *outcome.value() : "failure: " + outcome.error();
}

// A new key entering the map, alone or as one of many: exhausted memory
// leaves the map and its other entries as they were, and unpoisoned.
TEST(ExhaustedMemory, OnceMapInsertions) {
  const std::string long_key(1 << 16, 'k');  // the key is copied into the map
  for (const std::string& key : {std::string("new.py"), long_key}) {
    SCOPED_TRACE(key.size());
    const auto fresh_map = [] {
      auto map = std::make_unique<Cache>(Cache::PoisonMessages{"map poisoned", "poisoned: "});
      for (int i = 0; i < 20; ++i) value_of(*map, "old" + std::to_string(i) + ".py");
      return map;
    };
    const auto insert_one = [&](Cache& map) { return value_of(map, key); };
    const auto insert_many = [&](Cache& map) {
      std::vector<std::string> keys;
      for (int i = 0; i < 30; ++i) keys.push_back(key + std::to_string(i));
      std::vector<Cache::Slot*> slots;
      if (!map.slots(keys, slots)) return std::string("map poisoned");
      return map.get_or_compute(*slots.back(), keys.back(), [] { return text("last"); }).ok()
                 ? std::string("ok")
                 : std::string("failed");
    };
    for (const auto& insert : {std::function<std::string(Cache&)>(insert_one),
                               std::function<std::string(Cache&)>(insert_many)}) {
      const std::string expected = insert(*fresh_map());
      auto counted = fresh_map();
      const size_t total = count_allocations([&] { insert(*counted); });
      ASSERT_GT(total, 0u);
      sweep_allocations(total, 1, [&](size_t n, FailingAllocations::Mode mode) {
        auto map = fresh_map();
        const std::optional<std::string> answer =
            call_failing_at(n, mode, [&] { return insert(*map); });
        if (answer) {
          EXPECT_EQ(*answer, expected) << "allocation " << n;
        }
        EXPECT_EQ(insert(*map), expected) << "allocation " << n;
        EXPECT_EQ(value_of(*map, "old7.py"), "of old7.py");
        EXPECT_EQ(value_of(*map, "other.py"), "of other.py");
      });
    }
  }
}

// glibc loads its unwinder the first time an exception unwinds through one
// of its frames, as std::bad_alloc does through std::call_once, and ends the
// process when that load finds no memory. After preload() the exception
// unwinds with no memory at all.
TEST(ExhaustedMemory, APreloadedProcessUnwindsThroughCallOnceWithNoMemory) {
  const int status = testing::fork_and_wait([] {
    preload();
    std::once_flag once;
    try {
      FailingAllocations failing(1);
      std::call_once(once, [] { ::operator delete(::operator new(16)); });
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace nolra_utils
