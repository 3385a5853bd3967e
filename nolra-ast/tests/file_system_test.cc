/*
 * Tests StdAstFileSystem. Its constructor's path list becomes all_files(), keeping only paths
 * whose extension by nolra_utils::path_extension is exactly "py", sorted by bytes and without
 * duplicates. read_to_string and read_to_string_reusing read any path from disk, listed or not,
 * and report failures as IoError texts. The read tests write into TempDir directories and cover
 * large files, /proc files with no size hint, reused buffers, OS error texts, failed reservation,
 * the working directory and signal interruption.
 */
#include "nolra_ast/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nolra_utils/path_components.h"
#include "test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
// Set under address, thread or memory sanitizers, detected through clang's __has_feature or GCC's
// __SANITIZE_ macros; the out-of-memory test then skips itself.
#define NOLRA_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NOLRA_SANITIZED_ALLOCATOR 1
#endif

namespace nolra_ast {
namespace {

using testing::ScopedWorkingDirectory;
using testing::TempDir;

// Reads through a provider with an empty list, since reads do not depend on it. On failure the
// path and error text go into the test failure and "" is returned.
std::string read_text(std::string_view path) {
  const IoResult<std::string> result = StdAstFileSystem({}).read_to_string(path);
  EXPECT_TRUE(result.ok()) << path << ": " << (result.ok() ? "" : result.error().text);
  return result.ok() ? result.value() : "";
}

// Expects the read to fail and returns its error text, or "" after recording a failure when the
// read succeeds.
std::string read_error(std::string_view path) {
  const IoResult<std::string> result = StdAstFileSystem({}).read_to_string(path);
  EXPECT_FALSE(result.ok()) << path;
  return result.ok() ? "" : result.error().text;
}

// The cases trace path_extension. A trailing slash or "/." is ignored, a name that is only a dot
// and letters such as ".py" has none, and "a." has an empty one. Case is kept, so "a.PY" gives
// "PY".
TEST(PathExtension, Table) {
  struct Case {
    const char* path;
    std::optional<std::string_view> extension;
  };
  const Case cases[] = {
      {"a.py", "py"},
      {"pkg/x.tar.py", "py"},
      {"..py", "py"},
      {"pkg.py/", "py"},
      {"./a.py", "py"},
      {"/abs//dir/./m.py", "py"},
      {".py", std::nullopt},
      {"dir/.py", std::nullopt},
      {"a.PY", "PY"},
      {"a.pyi", "pyi"},
      {"a.", ""},
      {"py", std::nullopt},
      {"a/..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"a.py/.", "py"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nolra_utils::path_extension(c.path), c.extension) << c.path;
    // The provider keeps exactly the paths whose extension is "py".
    const StdAstFileSystem provider({c.path});
    // Only "py" keeps a path, so "a.PY", "a.pyi" and "a." each leave the provider empty.
    EXPECT_EQ(provider.all_files().value().size(), c.extension == "py" ? 1u : 0u) << c.path;
  }
}

TEST(StdAstFileSystem, KeepsPythonPathsSortedByBytesWithoutDuplicates) {
  const StdAstFileSystem provider({"b.py", "a.py", "b.py", "c.txt", "A.PY", ".py", "..py", "Z.py"});
  // "A.PY" and ".py" are dropped and the duplicate "b.py" appears once. "..py" sorts first because
  // '.' is a smaller byte than 'Z', and 'Z' is smaller than 'a'.
  EXPECT_EQ(provider.all_files().value(),
            (std::vector<std::string>{"..py", "Z.py", "a.py", "b.py"}));

  // Bytes, not code points or locale: "é" (C3 A9) sorts after "z"; a prefix
  // sorts first; two spellings of one file both stay.
  const StdAstFileSystem bytes_order(
      {"\xC3\xA9.py", "z.py", "pkg.py/", "pkg.py", "./z.py", "z.py"});
  // Paths are compared as given, not normalised, so "./z.py" and "z.py", and "pkg.py" and
  // "pkg.py/", stay separate entries.
  EXPECT_EQ(bytes_order.all_files().value(),
            (std::vector<std::string>{"./z.py", "pkg.py", "pkg.py/", "z.py", "\xC3\xA9.py"}));
}

// An empty list, or one with no "py" path, gives an empty result. Changing a vector returned by
// all_files() does not change what later calls return.
TEST(StdAstFileSystem, EmptyListsAndIndependentCopies) {
  EXPECT_TRUE(StdAstFileSystem({}).all_files().value().empty());
  EXPECT_TRUE(StdAstFileSystem({"a.txt", "b.pyi", ".py"}).all_files().value().empty());

  const StdAstFileSystem provider({"a.py", "b.py"});
  std::vector<std::string> copy = provider.all_files().value();
  copy[0] = "changed.py";
  copy.push_back("c.py");
  EXPECT_EQ(provider.all_files().value(), (std::vector<std::string>{"a.py", "b.py"}));
}

TEST(StdAstFileSystemRead, ReturnsTheBytesExactlyAsStored) {
  const TempDir dir;
  EXPECT_EQ(read_text(dir.write("empty.py", "")), "");
  // Neither "\r\n" nor a lone "\r" is converted, and nothing at the start of the text is stripped.
  const std::string kept = "\xEF\xBB\xBFx = 1\r\ny = 'caf\xC3\xA9'\rz = 2";
  EXPECT_EQ(read_text(dir.write("kept.py", kept)), kept);
  // Any path is read, listed or not, whatever its extension.
  EXPECT_EQ(read_text(dir.write("notes.txt", "text")), "text");
}

TEST(StdAstFileSystemRead, ReadsFilesLargerThanOneBufferAndWithoutSizeHint) {
  const TempDir dir;
  std::string large;
  while (large.size() < 300000) large += "name_\xC3\xA9 = '\xF0\x9F\x98\x80'\n";
  EXPECT_EQ(read_text(dir.write("large.py", large)), large);

  // /proc files report size 0 yet have content.
  EXPECT_NE(read_text("/proc/self/status").find("Name:"), std::string::npos);
}

// A buffer passed back holds an earlier, longer text: the read gives the
// file's bytes and nothing of the old text, whether or not the file's size
// is known, and a failure is the same as without a buffer.
TEST(StdAstFileSystemRead, ReusedBuffersGiveOnlyTheFilesBytes) {
  const TempDir dir;
  const StdAstFileSystem filesystem({});
  // old_text is 100000 bytes of 'o', longer than short.py and empty.py and shorter than longer.py,
  // so the buffer must both shrink and grow.
  const std::string old_text(100000, 'o');
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {dir.write("short.py", "x = 1\n"), "x = 1\n"},
      {dir.write("empty.py", ""), ""},
      {dir.write("longer.py", std::string(200000, 'l')), std::string(200000, 'l')},
  };
  for (const Case& c : cases) {
    const IoResult<std::string> read = filesystem.read_to_string_reusing(c.path, old_text);
    ASSERT_TRUE(read.ok()) << c.path;
    EXPECT_EQ(read.value(), c.expected) << c.path;
  }
  const IoResult<std::string> proc =
      filesystem.read_to_string_reusing("/proc/self/status", old_text);
  ASSERT_TRUE(proc.ok());
  EXPECT_TRUE(proc.value().starts_with("Name:")) << proc.value().substr(0, 40);
  // A run of 31 'o' bytes is not expected in the status text, so finding one would mean bytes of
  // old_text stayed behind after a read of unknown size.
  EXPECT_EQ(proc.value().find('o' + std::string(30, 'o')), std::string::npos);

  // The file holds bytes that are not valid UTF-8; with a reused buffer, the error text must match
  // the one from a plain read.
  dir.write("bad.py", "\xC3(");
  const IoResult<std::string> bad =
      filesystem.read_to_string_reusing(dir.path() + "/bad.py", old_text);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text, "stream did not contain valid UTF-8");
  EXPECT_EQ(filesystem.read_to_string_reusing(dir.path() + "/missing.py", old_text).error().text,
            "No such file or directory (os error 2)");
}

// OS failures give the system message followed by the errno number. The NUL path is built with an
// explicit length of six, since a C string would end at the NUL. Invalid UTF-8 is still reported
// when 10000 valid bytes come before it.
TEST(StdAstFileSystemRead, ErrorTexts) {
  const TempDir dir;
  const std::string file = dir.write("f.py", "x = 1\n");
  dir.write("bad.py", std::string(10000, 'a') + "\xC3(");

  EXPECT_EQ(read_error(dir.path() + "/missing.py"), "No such file or directory (os error 2)");
  EXPECT_EQ(read_error(dir.path()), "Is a directory (os error 21)");
  EXPECT_EQ(read_error(file + "/inner.py"), "Not a directory (os error 20)");
  EXPECT_EQ(read_error(std::string("a\0b.py", 6)), "file name contained an unexpected NUL byte");
  EXPECT_EQ(read_error(dir.path() + "/bad.py"), "stream did not contain valid UTF-8");
}

// A sparse file of 8 TiB: reserving room for its size fails under the
// kernel's default overcommit heuristic, which refuses any single mapping
// larger than memory and swap together.
TEST(StdAstFileSystemRead, RoomThatCannotBeReservedIsOutOfMemory) {
#ifdef NOLRA_SANITIZED_ALLOCATOR
  GTEST_SKIP() << "sanitizer allocators abort on huge requests";
#endif
  int overcommit = -1;
  std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit;
  // overcommit stays -1 when the file cannot be read, which does not skip. Mode 1 grants any
  // mapping, so the reservation could succeed there.
  if (overcommit == 1) GTEST_SKIP() << "overcommit is unlimited here";

  const TempDir dir;
  const std::string path = dir.write("huge.py", "");
  // off_t{1} << 43 is 8 TiB; truncate gives the empty file that size without writing data.
  if (truncate(path.c_str(), off_t{1} << 43) != 0) GTEST_SKIP() << "no sparse files here";
  EXPECT_EQ(read_error(path), "out of memory");
}

TEST(StdAstFileSystemRead, RelativePathsFollowTheWorkingDirectory) {
  const TempDir first;
  const TempDir second;
  first.write("pkg/m.py", "first");
  second.write("pkg/m.py", "second");
  {
    // While cwd lives, relative paths resolve inside first, so the same relative path reads
    // different files in the two scopes.
    const ScopedWorkingDirectory cwd(first.path());
    EXPECT_EQ(read_text("pkg/m.py"), "first");
  }
  {
    const ScopedWorkingDirectory cwd(second.path());
    EXPECT_EQ(read_text("./pkg/m.py"), "second");
  }
}

// A FIFO whose writer keeps the reader blocked in open() and read() while
// signals without SA_RESTART interrupt it: both calls must be retried.
TEST(StdAstFileSystemRead, RetriesCallsInterruptedBySignals) {
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  // With a do-nothing handler and no SA_RESTART flag, blocking calls in the reader fail with EINTR
  // when SIGUSR1 arrives. previous is kept so the old action can be restored at the end.
  action.sa_flags = 0;
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  const TempDir dir;
  const std::string fifo = dir.path() + "/pipe.py";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  std::atomic<bool> done{false};
  // result starts as an error, so it only holds text if the reader's read actually finishes.
  IoResult<std::string> result = IoError{"not read"};
  std::thread reader([&] {
    result = StdAstFileSystem({}).read_to_string(fifo);
    done = true;
  });
  const pthread_t reader_thread = reader.native_handle();
  std::atomic<bool> stop_signals{false};
  // Sends SIGUSR1 to the reader thread about every millisecond until told to stop or the reader is
  // done.
  std::thread interrupter([&] {
    while (!stop_signals && !done) {
      pthread_kill(reader_thread, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // Opening a FIFO for reading blocks until a writer opens it, so the reader sits in open() under
  // repeated signals during this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // reader waits in open()
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  for (const char* piece : {"x = 1\n", "y = 2\n"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // reader waits in read()
    // Each six-byte piece follows a pause, leaving the reader blocked in read() between pieces.
    // Closing the writer then gives it end of file.
    ASSERT_EQ(write(writer, piece, 6), 6);
  }
  close(writer);
  stop_signals = true;
  interrupter.join();  // before the reader's thread id can become invalid
  reader.join();
  // Restores the earlier SIGUSR1 action so later tests are not affected.
  sigaction(SIGUSR1, &previous, nullptr);

  ASSERT_TRUE(result.ok()) << result.error().text;
  // Both pieces arrive whole and in order despite the interruptions.
  EXPECT_EQ(result.value(), "x = 1\ny = 2\n");
}

}  // namespace
}  // namespace nolra_ast
