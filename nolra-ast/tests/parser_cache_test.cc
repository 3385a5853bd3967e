/*
 * Tests AstFileParserCache, which reads a path's text through a file-system provider, parses it,
 * and gives every later caller of that path the same shared ParsedFile or the same error message.
 * Most tests use the in-memory provider. Its read counts show how often the cache went back to it.
 * Its "slow.py" path holds a read until release() and its "throw.py" path breaks an invariant,
 * which lets the tests probe concurrency and failure. Entries are keyed by the path text as given
 * and are not refreshed when the file changes. The one outcome not kept is running out of memory.
 */
#include "nolra_ast/parser_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "memory_file_system.h"
#include "nolra_utils/invariant.h"
#include "test_support.h"

namespace nolra_ast {
namespace {

// The cache gets a copy of the shared_ptr, so the test can still ask the provider for its read
// counts afterwards.
AstFileParserCache cache_over(std::shared_ptr<testing::MemoryFileSystem> provider) {
  return AstFileParserCache::with_filesystem(std::move(provider));
}

// The comment range {7, 12} covers "# one": "#" is byte 7 of "x = 1  # one\n" and the end is
// exclusive.
TEST(AstFileParserCache, ReadsAndParsesEachPathTextOnce) {
  auto provider = std::make_shared<testing::MemoryFileSystem>(
      testing::Files{{"a.py", "x = 1  # one\n"}, {"./a.py", "y = 2\n"}});
  const AstFileParserCache cache = cache_over(provider);

  const ParsedFileResult first = cache.get_parsed_file("a.py");
  const ParsedFileResult again = cache.get_parsed_file("a.py");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), again.value());  // one shared record
  EXPECT_EQ(provider->reads(), 1);
  EXPECT_EQ(first.value()->path(), "a.py");
  EXPECT_EQ(first.value()->source(), "x = 1  # one\n");
  EXPECT_EQ(first.value()->body().size(), 1u);
  ASSERT_EQ(first.value()->comment_ranges().size(), 1u);
  EXPECT_EQ(first.value()->comment_ranges().all()[0], (pyparser::TextRange{7, 12}));

  // Another spelling of a path is another entry.
  const ParsedFileResult dotted = cache.get_parsed_file("./a.py");
  ASSERT_TRUE(dotted.ok());
  EXPECT_EQ(dotted.value()->path(), "./a.py");
  // The count rising to 2 shows "./a.py" was read on its own, not mapped onto "a.py".
  EXPECT_EQ(provider->reads(), 2);
}

// A read failure is "Failed to read <path>: " plus the provider's message. A parse failure starts
// "Failed to parse <path>: " and names a byte range.
TEST(AstFileParserCache, FailuresAreMessagesAndAreRemembered) {
  auto provider =
      std::make_shared<testing::MemoryFileSystem>(testing::Files{{"bad.py", "x = (\n"}});
  const AstFileParserCache cache = cache_over(provider);

  const ParsedFileResult missing = cache.get_parsed_file("missing.py");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to read missing.py: No such file or directory (os error 2)");

  const ParsedFileResult bad = cache.get_parsed_file("bad.py");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("Failed to parse bad.py: ")) << bad.error();
  EXPECT_NE(bad.error().find(" at byte range "), std::string::npos) << bad.error();

  EXPECT_EQ(cache.get_parsed_file("missing.py").error(), missing.error());
  EXPECT_EQ(cache.get_parsed_file("bad.py").error(), bad.error());
  // After both calls are repeated, reads stays at 2, so failures are cached just as successes are.
  EXPECT_EQ(provider->reads(), 2);
}

// Exhausted memory fails only the call that met it, a read that cannot hold
// the text included: the next call reads and parses the file.
TEST(AstFileParserCache, RunningOutOfMemoryFailsOnlyTheCall) {
  using Way = testing::ExhaustedOnceFileSystem::Way;
  const testing::Files files{{"a.py", "x = 1\n"}};
  // Both ways reach the caller as std::bad_alloc, even the reported "out of memory". The second
  // call succeeds, and reads at 2 shows the first failure was not stored.
  for (const Way way : {Way::kThrow, Way::kReport}) {
    auto provider = std::make_shared<testing::ExhaustedOnceFileSystem>(files, way);
    const AstFileParserCache cache = AstFileParserCache::with_filesystem(provider);
    EXPECT_THROW((void)cache.get_parsed_file("a.py"), std::bad_alloc);
    ASSERT_TRUE(cache.get_parsed_file("a.py").ok());
    EXPECT_EQ(provider->reads(), 2);
  }
}

// The provider checks every text's UTF-8, whatever provider it is, so the
// parser is never handed unchecked text.
TEST(AstFileParserCache, TextThatIsNotUtf8FailsToReadFromAnyProvider) {
  // 0xE9 is "é" in Latin-1 and is not valid UTF-8. The error carries the "Failed to read" prefix,
  // so it surfaces as a read failure, not a parse failure.
  auto provider =
      std::make_shared<testing::MemoryFileSystem>(testing::Files{{"latin1.py", "x = 'caf\xE9'\n"}});
  EXPECT_EQ(cache_over(provider).get_parsed_file("latin1.py").error(),
            "Failed to read latin1.py: stream did not contain valid UTF-8");
}

// The first call fails because the file does not exist yet. After the file is written, the same
// cache still returns a read error, while a new cache over the same list parses it.
TEST(AstFileParserCache, RemembersOutcomesAfterTheFileChangesOnDisk) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/m.py";
  const AstFileParserCache cache = AstFileParserCache::create({path});
  ASSERT_FALSE(cache.get_parsed_file(path).ok());  // not there yet
  dir.write("m.py", "x = 1\n");
  EXPECT_TRUE(cache.get_parsed_file(path).error().starts_with("Failed to read "));
  EXPECT_TRUE(AstFileParserCache::create({path}).get_parsed_file(path).ok());
}

// An empty text is a successful parse with no body, imports or comments, not an error.
TEST(AstFileParserCache, EmptyFile) {
  auto provider = std::make_shared<testing::MemoryFileSystem>(testing::Files{{"empty.py", ""}});
  const ParsedFileResult empty = cache_over(provider).get_parsed_file("empty.py");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value()->source(), "");
  EXPECT_TRUE(empty.value()->body().empty());
  EXPECT_TRUE(empty.value()->imports().empty());
  EXPECT_TRUE(empty.value()->comment_ranges().empty());
}

// Only top-level absolute from-imports count. "import os", the relative forms, and imports nested
// in if, try or def are all left out. The two "a.b" statements merge, giving keys "c" and "e".
TEST(AstFileParserCache, ImportMapOfTopLevelAbsoluteFromImports) {
  const std::string source =
      "from a.b import c as d, c\n"
      "from m import *\n"
      "import os\n"
      "from . import x\n"
      "from .rel import y\n"
      "from a.b import e\n"
      "if TYPE_CHECKING:\n"
      "    from hidden import z\n"
      "try:\n"
      "    from also_hidden import w\n"
      "except ImportError:\n"
      "    pass\n"
      "def f():\n"
      "    from inner import v\n";
  auto provider = std::make_shared<testing::MemoryFileSystem>(testing::Files{{"i.py", source}});
  const ParsedFileResult file = cache_over(provider).get_parsed_file("i.py");
  ASSERT_TRUE(file.ok()) << file.error();
  const ImportMap& imports = file.value()->imports();
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports.at("a.b").at("c"), (nolra_utils::TextSet{"c", "d"}));
  EXPECT_EQ(imports.at("a.b").at("e"), (nolra_utils::TextSet{"e"}));
  EXPECT_EQ(imports.at("m").at("*"), (nolra_utils::TextSet{"*"}));
}

// all_files passes on the provider's list, or its error text, unchanged.
TEST(AstFileParserCache, FileListComesFromTheProvider) {
  auto provider = std::make_shared<testing::MemoryFileSystem>(testing::Files{{"/p/pkg/m.py", ""}});
  const AstFileParserCache cache = cache_over(provider);
  EXPECT_EQ(cache.all_files().value(), (std::vector<std::string>{"/p/pkg/m.py"}));

  auto failing =
      std::make_shared<testing::MemoryFileSystem>(testing::Files{}, /*listing_fails=*/true);
  const AstFileParserCache without_list = cache_over(failing);
  EXPECT_EQ(without_list.all_files().error().text, "listing failed");
}

// The paths come back sorted and deduplicated, with "n.txt" dropped.
TEST(AstFileParserCache, StdProviderKeepsOnlyPythonFiles) {
  const AstFileParserCache cache = AstFileParserCache::create({"b.py", "a.py", "a.py", "n.txt"});
  EXPECT_EQ(cache.all_files().value(), (std::vector<std::string>{"a.py", "b.py"}));
}

// All 16 threads ask for slow.py, whose read blocks until release(). Getting one pointer back in
// every slot with a single read shows that the later callers waited on the first read rather than
// starting their own.
TEST(AstFileParserCache, ConcurrentRequestsShareOneReadAndParse) {
  auto provider = std::make_shared<testing::MemoryFileSystem>(
      testing::Files{{"slow.py", "def f():\n    return 1\n"}});
  const AstFileParserCache cache = cache_over(provider);
  std::vector<std::shared_ptr<const ParsedFile>> results(16);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&cache, &result] { result = cache.get_parsed_file("slow.py").value(); });
  }
  provider->release();
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
  EXPECT_EQ(provider->reads(), 1);
}

// fast.py is asked for on the main thread while slow.py's read may still be blocked in the other
// thread.
TEST(AstFileParserCache, OtherPathsProceedWhileOneIsBeingRead) {
  auto provider = std::make_shared<testing::MemoryFileSystem>(
      testing::Files{{"slow.py", "x = 1\n"}, {"fast.py", "y = 2\n"}});
  const AstFileParserCache cache = cache_over(provider);
  std::thread slow([&cache] { EXPECT_TRUE(cache.get_parsed_file("slow.py").ok()); });
  // Would hang if the map lock were held while slow.py is read.
  EXPECT_TRUE(cache.get_parsed_file("fast.py").ok());
  // release() comes only after fast.py returns, so the main thread's call could not have relied on
  // it. The thread is joined before the cache it captured by reference goes out of scope.
  provider->release();
  slow.join();
}

// The first call for throw.py passes the InvariantFailure to the caller. Later calls for that path
// get a poisoned-lock message rather than reading again. ok.py, a different entry, still parses.
TEST(AstFileParserCache, ABrokenInvariantPoisonsOnlyItsEntry) {
  auto provider = std::make_shared<testing::MemoryFileSystem>(testing::Files{{"ok.py", "x = 1\n"}});
  const AstFileParserCache cache = cache_over(provider);
  EXPECT_THROW(cache.get_parsed_file("throw.py"), nolra_utils::InvariantFailure);
  EXPECT_EQ(cache.get_parsed_file("throw.py").error(),
            "AST parse cache lock poisoned for throw.py");
  EXPECT_TRUE(cache.get_parsed_file("ok.py").ok());
}

}  // namespace
}  // namespace nolra_ast
