#include "nolra_ast/project_index.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "fork_test_support.h"
#include "index_options.h"
#include "indexed_file.h"
#include "memory_file_system.h"

namespace nolra_ast {
namespace {

using testing::Files;
using testing::MemoryFileSystem;

constexpr const char* kFeatures =
    "from nolra import online\n"
    "from nolra.features import features\n"
    "\n"
    "@features\n"
    "class Users:\n"
    "    id: int\n"
    "\n"
    "@online\n"
    "def get_id(x: Users.id) -> Users.id:\n"
    "    return 1\n"
    "\n"
    "def helper():\n"
    "    def inner():\n"
    "        pass\n";

AstProjectIndex index_over(std::vector<std::string> files,
                           std::shared_ptr<MemoryFileSystem> provider) {
  return AstProjectIndex::with_filesystem("/p", std::move(files), std::move(provider));
}

TEST(AstProjectIndex, LooksUpByModuleInListOrder) {
  auto provider = std::make_shared<MemoryFileSystem>(
      Files{{"/p/a/m.py", kFeatures}, {"/p/b/m.py", kFeatures}, {"/p/bad.py", "def (:\n"}});
  const AstProjectIndex index =
      index_over({"/p/missing.py", "/p/bad.py", "/p/a/m.py", "/p/b/m.py"}, provider);

  const auto users = index.find_by_module<FeatureClasses>("a.m", "Users");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->module, "a.m");
  EXPECT_EQ(index.find_by_module<FeatureClasses>("b.m", "Users")->module, "b.m");
  EXPECT_EQ(index.find_by_module<FeatureClasses>("a.m", "users"), nullptr);  // case-sensitive
  EXPECT_EQ(index.find_by_module<FeatureClasses>("c.m", "Users"), nullptr);

  EXPECT_EQ(index.find_by_module<Resolvers>("a.m", "get_id")->resolver_name, "get_id");
  EXPECT_EQ(index.find_by_module<Resolvers>("a.m", "helper"), nullptr);
  EXPECT_NE(index.find_by_module<Functions>("a.m", "helper"), nullptr);
  EXPECT_NE(index.find_by_module<Functions>("b.m", "inner"), nullptr);  // nested functions count
  EXPECT_FALSE(index.find_by_module<Functions>("b.m", "helper")->decorator_location.has_value());
  EXPECT_EQ(index.find_by_module<Functions>("x", "helper"), nullptr);
}

TEST(AstProjectIndex, LooksUpInAnyFileWhateverItsModule) {
  auto provider = std::make_shared<MemoryFileSystem>(Files{{"/elsewhere/m.py", kFeatures}});
  const AstProjectIndex index = index_over({}, provider);
  EXPECT_EQ(index.find_by_module<FeatureClasses>("m", "Users"), nullptr);  // not in the list
  const auto users = index.find_in_file<FeatureClasses>("/elsewhere/m.py", "Users");
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->module, "m");
  EXPECT_NE(index.find_in_file<Resolvers>("/elsewhere/m.py", "get_id"), nullptr);
  EXPECT_EQ(index.find_in_file<Resolvers>("/elsewhere/m.py", "helper"), nullptr);
  EXPECT_NE(index.find_in_file<Functions>("/elsewhere/m.py", "helper"), nullptr);
  EXPECT_EQ(index.find_in_file<Functions>("/elsewhere/none.py", "helper"), nullptr);
}

TEST(AstProjectIndex, ModuleNamesComeFromTheProvidersList) {
  const Files files{{"/p/pkg/m.py", kFeatures}};
  // The list names modules, not the index's files: none here.
  const AstProjectIndex index = index_over({}, std::make_shared<MemoryFileSystem>(files));
  EXPECT_EQ(index.find_in_file<Functions>("/p/pkg/m.py", "helper")->module, "pkg.m");

  auto failing = std::make_shared<MemoryFileSystem>(files, /*listing_fails=*/true);
  const AstProjectIndex without_list = index_over({"/p/pkg/m.py"}, failing);
  EXPECT_EQ(without_list.find_in_file<Functions>("/p/pkg/m.py", "helper")->module, "pkg.m");
}

TEST(AstProjectIndex, ExtractsEachPathTextOnceAndRemembersFailures) {
  auto provider = std::make_shared<MemoryFileSystem>(Files{{"/p/m.py", kFeatures}});
  const AstProjectIndex index = index_over({"/p/m.py", "/p/m.py", "/p/gone.py"}, provider);
  EXPECT_EQ(index.find_by_module<FeatureClasses>("m", "Nothing"), nullptr);
  EXPECT_EQ(index.find_by_module<FeatureClasses>("m", "Nothing"), nullptr);
  EXPECT_EQ(provider->reads("/p/m.py"), 1);
  EXPECT_EQ(provider->reads("/p/gone.py"), 1);
  // Lookups in the files find their remembered outcomes and read nothing.
  EXPECT_EQ(index.find_in_file<Functions>("/p/gone.py", "helper"), nullptr);
  EXPECT_EQ(index.find_in_file<Functions>("/p/m.py", "helper").get(),
            index.find_in_file<Functions>("/p/m.py", "helper").get());
  EXPECT_EQ(provider->reads(), 2);
}

// A lookup by module reads the listed files in list order up to its match,
// and a later lookup that its memory answers reads nothing.
TEST(AstProjectIndex, LookupsByModuleReadTheListOnlyUpToTheirMatch) {
  auto provider = std::make_shared<MemoryFileSystem>(Files{{"/p/a.py", "def f(): pass\n"},
                                                           {"/p/b.py", "def g(): pass\n"},
                                                           {"/p/c.py", "def h(): pass\n"}});
  const AstProjectIndex index = index_over({"/p/a.py", "/p/b.py", "/p/c.py"}, provider);
  EXPECT_NE(index.find_by_module<Functions>("b", "g"), nullptr);
  EXPECT_EQ(provider->reads(), 2);
  EXPECT_EQ(provider->reads("/p/c.py"), 0);
  EXPECT_NE(index.find_by_module<Functions>("a", "f"), nullptr);
  EXPECT_EQ(index.find_by_module<Functions>("a", "g"), nullptr);  // a miss reads the rest
  EXPECT_EQ(provider->reads(), 3);
  EXPECT_EQ(index.find_by_module<Functions>("c", "x"), nullptr);
  EXPECT_EQ(provider->reads(), 3);
}

// Two paths of one module: the earlier one in the list wins, even when the
// later one was extracted first.
TEST(AstProjectIndex, TheFirstFileInListOrderWinsWhateverWasExtractedFirst) {
  auto provider = std::make_shared<MemoryFileSystem>(
      Files{{"/p/m.py", "\ndef f(): pass\n"}, {"/p//m.py", "def f(): pass\n"}});
  const AstProjectIndex index = index_over({"/p/m.py", "/p//m.py"}, provider);
  const auto later = index.find_in_file<Functions>("/p//m.py", "f");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->module, "m");
  const auto first = index.find_by_module<Functions>("m", "f");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->resolver_name_location.range.start.line, 1u);
}

// The memory of lookups by module grows with the files it has seen: every
// record stays findable under its own module, and only there.
TEST(AstProjectIndex, FindsEveryRecordOfManyFilesByModule) {
  constexpr int kFiles = 300;
  Files texts;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    const std::string n = std::to_string(i);
    paths.push_back("/p/m" + n + ".py");
    texts[paths.back()] = "def f(): pass\ndef g" + n + "(): pass\n";
  }
  const AstProjectIndex index = index_over(paths, std::make_shared<MemoryFileSystem>(texts));
  for (int i = kFiles - 1; i >= 0; --i) {
    const std::string module = "m" + std::to_string(i);
    const auto f = index.find_by_module<Functions>(module, "f");
    ASSERT_NE(f, nullptr) << module;
    EXPECT_EQ(f->module, module);
    EXPECT_NE(index.find_by_module<Functions>(module, "g" + std::to_string(i)), nullptr) << module;
    EXPECT_EQ(index.find_by_module<Functions>(module, "g" + std::to_string(i + 1)), nullptr)
        << module;
    EXPECT_EQ(index.find_by_module<Resolvers>(module, "f"), nullptr) << module;
  }
}

// Paths outside the root are named by their stem, so many files may share
// one module; whether lookups search its files or a table of their records
// (past a handful of files), the first file in list order wins, for names
// met before and after the module became crowded, and each kind stays apart.
TEST(AstProjectIndex, FindsTheFirstRecordOfAModuleSharedByManyFiles) {
  for (const int count : {2, 8, 9, 40}) {
    SCOPED_TRACE(count);
    Files texts;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      paths.push_back("/q/d" + n + "/m.py");
      // Every file defines `f`, on line 1 + i; `g<i>` once; `h` only the
      // last two; resolver `r` from the middle on.
      texts[paths.back()] = "from nolra import online\n" + std::string(i, '\n') +
                            "def f(): pass\ndef g" + n + "(): pass\n" +
                            (i >= count - 2 ? "def h(): pass\n" : "") +
                            (i >= count / 2 ? "@online\ndef r(): pass\n" : "");
    }
    paths.insert(paths.begin() + 1, paths[0]);  // a path listed twice
    const AstProjectIndex index = index_over(paths, std::make_shared<MemoryFileSystem>(texts));
    const auto f = index.find_by_module<Functions>("m", "f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->resolver_name_location.range.start.line, 1u);
    const auto h = index.find_by_module<Functions>("m", "h");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h.get(), index.find_in_file<Functions>(paths[paths.size() - 2], "h").get());
    EXPECT_EQ(h->resolver_name_location.range.start.line, static_cast<uint32_t>(count + 1));
    for (int i = 0; i < count; ++i) {
      EXPECT_NE(index.find_by_module<Functions>("m", "g" + std::to_string(i)), nullptr) << i;
    }
    const auto r = index.find_by_module<Resolvers>("m", "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r.get(), index.find_in_file<Resolvers>(paths[count / 2 + 1], "r").get());
    EXPECT_EQ(index.find_by_module<Resolvers>("m", "f"), nullptr);
    EXPECT_EQ(index.find_by_module<FeatureClasses>("m", "f"), nullptr);
    EXPECT_EQ(index.find_by_module<Functions>("m", "missing"), nullptr);
    EXPECT_EQ(index.find_by_module<Functions>("d0.m", "f"), nullptr);
  }
}

TEST(AstProjectIndex, LookupsShareTheIndexsRecords) {
  auto provider = std::make_shared<MemoryFileSystem>(Files{{"/p/m.py", kFeatures}});
  const AstProjectIndex index = index_over({"/p/m.py"}, provider);
  const auto by_module = index.find_by_module<Resolvers>("m", "get_id");
  ASSERT_NE(by_module, nullptr);
  EXPECT_EQ(by_module.get(), index.find_in_file<Resolvers>("/p/m.py", "get_id").get());
  EXPECT_EQ(by_module.get(), index.find_by_module<Functions>("m", "get_id").get());
  EXPECT_EQ(by_module.get(), index.find_in_file<Functions>("/p/m.py", "get_id").get());
}

// A file with more records of a kind than kMaxScannedRecords finds them through a
// sorted index of their names; either way the first of a repeated name wins.
TEST(AstProjectIndex, FindsTheFirstRecordOfANameOnBothSidesOfTheScanLimit) {
  for (const size_t count : {kMaxScannedRecords, kMaxScannedRecords + 1, 3 * kMaxScannedRecords}) {
    SCOPED_TRACE(count);
    const size_t names = count / 2 + 1;  // the first count - names repeat
    std::string source = "from nolra import online\n";
    for (size_t i = 0; i < count; ++i) {
      source += "@online\ndef f" + std::to_string(i % names) + "(): pass\n";
    }
    auto provider = std::make_shared<MemoryFileSystem>(Files{{"/p/m.py", source}});
    const AstProjectIndex index = index_over({}, provider);
    for (size_t i : {size_t{0}, names / 2, names - 1}) {
      const std::string name = "f" + std::to_string(i);
      const auto function = index.find_in_file<Functions>("/p/m.py", name);
      ASSERT_NE(function, nullptr) << name;
      EXPECT_EQ(function.get(), index.find_in_file<Resolvers>("/p/m.py", name).get());
      EXPECT_EQ(function->resolver_name_location.range.start.line, 2 + 2 * i) << name;
    }
    EXPECT_EQ(index.find_in_file<Functions>("/p/m.py", "f" + std::to_string(names)), nullptr);
    EXPECT_EQ(index.find_in_file<Functions>("/p/m.py", "f"), nullptr);
  }
}

// Exhausted memory fails only the lookup that met it, a read that cannot
// hold the text included, and the next lookup extracts the file.
TEST(AstProjectIndex, ALookupOutOfMemoryFailsOnlyTheCall) {
  using Way = testing::ExhaustedOnceFileSystem::Way;
  const Files files{{"/p/m.py", kFeatures}};
  for (const Way way : {Way::kThrow, Way::kReport}) {
    auto by_module = std::make_shared<testing::ExhaustedOnceFileSystem>(files, way);
    const AstProjectIndex index = index_over({"/p/m.py"}, by_module);
    EXPECT_THROW((void)index.find_by_module<FeatureClasses>("m", "Users"), std::bad_alloc);
    EXPECT_NE(index.find_by_module<FeatureClasses>("m", "Users"), nullptr);
    EXPECT_EQ(by_module->reads(), 2);

    auto in_file = std::make_shared<testing::ExhaustedOnceFileSystem>(files, way);
    const AstProjectIndex other = index_over({"/p/m.py"}, in_file);
    EXPECT_THROW((void)other.find_in_file<FeatureClasses>("/p/m.py", "Users"), std::bad_alloc);
    EXPECT_NE(other.find_in_file<FeatureClasses>("/p/m.py", "Users"), nullptr);
    EXPECT_NE(other.find_by_module<FeatureClasses>("m", "Users"), nullptr);
    EXPECT_EQ(in_file->reads(), 2);
  }
}

TEST(AstProjectIndex, ABrokenInvariantPoisonsTheFileForLaterLookups) {
  auto provider = std::make_shared<MemoryFileSystem>(Files{{"/p/m.py", kFeatures}});
  const AstProjectIndex index = index_over({"throw.py", "/p/m.py"}, provider);
  EXPECT_THROW(index.find_by_module<FeatureClasses>("m", "Users"), nolra_utils::InvariantFailure);
  // The provider broke inside the index's entry, which is not read again
  // (a read would throw).
  EXPECT_EQ(index.find_in_file<FeatureClasses>("throw.py", "Users"), nullptr);
  EXPECT_NE(index.find_by_module<FeatureClasses>("m", "Users"), nullptr);
}

// The thread starter of the tests of background indexing: counts the
// threads it starts, or refuses them all while g_refuse is set.
std::atomic<int> g_started{0};
std::atomic<bool> g_refuse{false};

int test_starter(void* (*body)(void*), void* argument) {
  if (g_refuse) return EAGAIN;
  ++g_started;
  pthread_t thread;
  const int error = pthread_create(&thread, nullptr, body, argument);
  if (error == 0) pthread_detach(thread);
  return error;
}

class BackgroundIndexing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_started = 0;
    g_refuse = false;
  }

  // An index whose workers start through test_starter.
  static AstProjectIndex index_over(std::vector<std::string> files, AstFileSystemHandle provider) {
    return index_with_options("/p", std::move(files), std::move(provider),
                              IndexOptions{.start_thread = test_starter});
  }

  // Waits until every listed path has been read once.
  static void wait_for_reads(const MemoryFileSystem& provider, int reads) {
    for (int i = 0; i < 5000 && provider.reads() < reads; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(BackgroundIndexing, NoFilesStartsNothing) {
  const AstProjectIndex index = index_over({}, std::make_shared<MemoryFileSystem>(Files{}));
  index.nonblocking_start_index();
  index.nonblocking_start_index();
  EXPECT_EQ(g_started, 0);
}

TEST_F(BackgroundIndexing, WorkersCoverTheListOnceAndOnlyOnce) {
  auto provider = std::make_shared<MemoryFileSystem>(
      Files{{"/p/a.py", kFeatures}, {"/p/b.py", kFeatures}, {"/p/n.txt", "not python ("}});
  const std::vector<std::string> files = {"/p/a.py", "/p/b.py", "/p/a.py", "/p/n.txt", "/p/c.py"};
  const AstProjectIndex index = index_over(files, provider);
  index.nonblocking_start_index();
  index.nonblocking_start_index();  // the second call starts nothing
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(g_started, std::min<long>(5, std::max<long>(1, processors)));

  wait_for_reads(*provider, 4);
  EXPECT_EQ(provider->reads("/p/a.py"), 1);
  EXPECT_EQ(provider->reads("/p/n.txt"), 1);
  EXPECT_NE(index.find_by_module<FeatureClasses>("b", "Users"), nullptr);
  EXPECT_EQ(index.find_in_file<Functions>("/p/n.txt", "f"), nullptr);  // failed to parse
  EXPECT_EQ(provider->reads(), 4);                                     // nothing read twice
}

// A worker that runs out of memory, whether the read reports it or a
// std::bad_alloc says so, leaves the file to the lookup that needs it, says
// nothing, and goes on with its next file.
TEST_F(BackgroundIndexing, AWorkerOutOfMemoryLeavesTheFileToTheLookups) {
  using Way = testing::ExhaustedOnceFileSystem::Way;
  // More files than workers: each worker meets exhaustion more than once.
  const int count = 2 * static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))) + 1;
  Files files;
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back("/p/m" + std::to_string(i) + ".py");
    files[paths.back()] = kFeatures;
  }
  for (const Way way : {Way::kThrow, Way::kReport}) {
    SCOPED_TRACE(way == Way::kThrow ? "std::bad_alloc" : "\"out of memory\"");
    auto provider = std::make_shared<testing::ExhaustedOnceFileSystem>(files, way);
    const AstProjectIndex index = index_over(paths, provider);
    ::testing::internal::CaptureStderr();
    index.nonblocking_start_index();
    wait_for_reads(*provider, count);
    for (const std::string& path : paths) EXPECT_EQ(provider->reads(path), 1) << path;
    for (int i = 0; i < count; ++i) {
      EXPECT_NE(index.find_by_module<FeatureClasses>("m" + std::to_string(i), "Users"), nullptr)
          << i;
    }
    EXPECT_EQ(provider->reads(), 2 * count);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

// Reads without a lock; reading "/p/fifo.py" blocks, as a FIFO's does,
// until `released` is set.
class BlockingFileSystem : public AstFileSystem {
 public:
  explicit BlockingFileSystem(Files files) : files_(std::move(files)) {}

  IoResult<std::string> read_bytes(std::string_view path) const override {
    if (path == "/p/fifo.py") {
      blocked = true;
      nolra_utils::testing::wait_for(released);
    }
    ++reads;
    return files_.at(std::string(path));
  }
  IoResult<std::vector<std::string>> all_files() const override {
    std::vector<std::string> paths;
    for (const auto& [path, text] : files_) paths.push_back(path);
    return paths;
  }

  mutable std::atomic<bool> blocked{false};
  std::atomic<bool> released{false};
  mutable std::atomic<int> reads{0};

 private:
  const Files files_;
};

// A fork does not wait for a worker's read: the child finds the other
// files, and the parent the blocked one once its read ends.
TEST_F(BackgroundIndexing, AForkPassesAWorkerBlockedInARead) {
  using std::chrono::steady_clock;
  auto provider = std::make_shared<BlockingFileSystem>(
      Files{{"/p/a.py", kFeatures}, {"/p/fifo.py", kFeatures}});
  const AstProjectIndex index = index_over({"/p/a.py", "/p/fifo.py"}, provider);
  index.nonblocking_start_index();
  nolra_utils::testing::wait_for(provider->blocked);
  while (provider->reads < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Ends the read should the fork wait for it, so that the test fails
  // rather than hangs.
  std::thread unblocker([&] {
    for (int i = 0; i < 5000 && !provider->released; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    provider->released = true;
  });

  const steady_clock::time_point start = steady_clock::now();
  const int status = nolra_utils::testing::fork_and_wait(
      [&] { return index.find_by_module<FeatureClasses>("a", "Users") != nullptr ? 0 : 1; });
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(status, 0);
  provider->released = true;
  unblocker.join();
  EXPECT_NE(index.find_by_module<FeatureClasses>("fifo", "Users"), nullptr);
}

TEST_F(BackgroundIndexing, ARefusedThreadIsABrokenInvariantAndTheIndexStaysStarted) {
  g_refuse = true;
  auto provider = std::make_shared<MemoryFileSystem>(Files{{"/p/a.py", kFeatures}});
  const AstProjectIndex index = index_over({"/p/a.py"}, provider);
  try {
    index.nonblocking_start_index();
    ADD_FAILURE() << "expected a broken invariant";
  } catch (const nolra_utils::InvariantFailure& failure) {
    EXPECT_TRUE(failure.message().starts_with("failed to spawn thread: ")) << failure.message();
    EXPECT_NE(failure.message().find("(os error 11)"), std::string::npos) << failure.message();
  }
  g_refuse = false;
  index.nonblocking_start_index();
  EXPECT_EQ(g_started, 0);
}

#if defined(__linux__)
// Records the name of the thread that reads each path.
class NameRecordingFileSystem : public MemoryFileSystem {
 public:
  using MemoryFileSystem::MemoryFileSystem;
  IoResult<std::string> read_bytes(std::string_view path) const override {
    char name[64] = "?";
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
      std::lock_guard lock(names_mutex_);
      names_[std::string(path)] = name;
    }
    return MemoryFileSystem::read_bytes(path);
  }
  std::string name_of_reader(const std::string& path) const {
    std::lock_guard lock(names_mutex_);
    const auto found = names_.find(path);
    return found == names_.end() ? "(not read)" : found->second;
  }

 private:
  mutable std::mutex names_mutex_;
  mutable std::map<std::string, std::string> names_;
};

TEST_F(BackgroundIndexing, WorkersHaveNoThreadName) {
  // The starting thread has a name of its own, which a worker must not take
  // over: failure reports name a worker "<unnamed>".
  pthread_setname_np(pthread_self(), "starter");
  auto provider = std::make_shared<NameRecordingFileSystem>(Files{{"/p/a.py", kFeatures}});
  const AstProjectIndex index = index_over({"/p/a.py"}, provider);
  index.nonblocking_start_index();
  wait_for_reads(*provider, 1);
  EXPECT_EQ(provider->name_of_reader("/p/a.py"), "");
}
#endif

TEST_F(BackgroundIndexing, WorkersKeepTheIndexAlive) {
  auto provider = std::make_shared<MemoryFileSystem>(Files{{"slow.py", kFeatures}});
  {
    const AstProjectIndex index = index_over({"slow.py"}, provider);
    index.nonblocking_start_index();
  }  // the caller's copy is gone while the worker still reads
  provider->release();
  wait_for_reads(*provider, 1);
  EXPECT_EQ(provider->reads("slow.py"), 1);
}

}  // namespace
}  // namespace nolra_ast
