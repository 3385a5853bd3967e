// A source-text provider over texts in memory, for tests of the caches.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "nolra_ast/file_system.h"
#include "nolra_utils/invariant.h"

namespace nolra_ast::testing {

using Files = std::map<std::string, std::string, std::less<>>;

// A provider over texts in memory that counts its reads. Reading the path
// "throw.py" breaks an invariant; reading "slow.py" waits until release()
// is called.
class MemoryFileSystem : public AstFileSystem {
 public:
  explicit MemoryFileSystem(Files files, bool listing_fails = false)
      : files_(std::move(files)), listing_fails_(listing_fails) {}

  IoResult<std::string> read_bytes(std::string_view path) const override {
    {
      std::lock_guard lock(mutex_);
      ++reads_by_path_[std::string(path)];
    }
    // Counted last, so that a test that waits for the total finds every
    // path's count up to date.
    ++reads_;
    if (path == "throw.py") NOLRA_INVARIANT_FAILURE("provider broke");
    if (path == "slow.py") {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return release_; });
    }
    const auto found = files_.find(path);
    if (found == files_.end()) return IoError{"No such file or directory (os error 2)"};
    return found->second;
  }

  IoResult<std::vector<std::string>> all_files() const override {
    if (listing_fails_) return IoError{"listing failed"};
    std::vector<std::string> paths;
    for (const auto& [path, text] : files_) paths.push_back(path);
    return paths;
  }

  void release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

  int reads() const { return reads_; }
  int reads(std::string_view path) const {
    std::lock_guard lock(mutex_);
    const auto found = reads_by_path_.find(path);
    return found == reads_by_path_.end() ? 0 : found->second;
  }

 private:
  Files files_;
  bool listing_fails_;
  mutable std::atomic<int> reads_{0};
  mutable std::map<std::string, int, std::less<>> reads_by_path_;
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  bool release_ = false;
};

// Runs out of memory at the first read of each path, the one way or the
// other; later reads find the text.
class ExhaustedOnceFileSystem : public MemoryFileSystem {
 public:
  enum class Way {
    kThrow,   // std::bad_alloc, as a parse or an extraction that runs out
    kReport,  // "out of memory", as a read that cannot hold the text
  };

  ExhaustedOnceFileSystem(Files files, Way way) : MemoryFileSystem(std::move(files)), way_(way) {}

  IoResult<std::string> read_bytes(std::string_view path) const override {
    IoResult<std::string> text = MemoryFileSystem::read_bytes(path);
    if (reads(path) > 1) return text;
    if (way_ == Way::kReport) return IoError::exhausted_memory();
    throw std::bad_alloc();
  }

 private:
  Way way_;
};

}  // namespace nolra_ast::testing
