// The source-text provider: the only way the analysis learns which files make
// up a project and what text each holds.
//
// AstFileSystem is an interface held through shared handles
// (AstFileSystemHandle); every implementation must be safe to call from
// several threads at once. A read may be under way when the process forks,
// which does not wait for it (fork_gate.h): it takes no lock that a forked
// child could need. StdAstFileSystem reads the operating system's file
// system; it is immutable after construction and takes no lock.
//
// Failures are values (IoError), never exceptions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nolra_utils/result.h"

namespace nolra_ast {

// An I/O failure, carried as its text: "No such file or directory (os error
// 2)", "file name contained an unexpected NUL byte", "stream did not contain
// valid UTF-8" or "out of memory".
struct IoError {
  // The text of a read whose text did not fit in memory.
  static constexpr std::string_view kOutOfMemory = "out of memory";

  // A read whose text did not fit in memory.
  static IoError exhausted_memory() { return IoError{std::string(kOutOfMemory), true}; }
  // A system call's failure with the error number `error`.
  static IoError os_error(int error);

  std::string text;
  // Memory ran out, the process's or the system's (ENOMEM): the failure
  // says nothing of the file, and a cache does not keep it.
  bool out_of_memory = false;
};

template <typename T>
using IoResult = nolra_utils::Result<T, IoError>;

class AstFileSystem {
 public:
  virtual ~AstFileSystem() = default;

  // The whole text of one file, or "stream did not contain valid UTF-8"
  // when its bytes are not UTF-8. This is the one check of a file's UTF-8:
  // whoever parses the text knows it valid and does not check it again.
  IoResult<std::string> read_to_string(std::string_view path) const;

  // The same, read into the memory of `buffer` (its content is dropped):
  // a caller that reads file after file passes back the text it is done
  // with, so that the file's pages are not allocated and faulted afresh.
  IoResult<std::string> read_to_string_reusing(std::string_view path, std::string buffer) const;

  // The project's file paths.
  virtual IoResult<std::vector<std::string>> all_files() const = 0;

 protected:
  // The whole content of one file, unchecked.
  virtual IoResult<std::string> read_bytes(std::string_view path) const = 0;

  // The same into the memory of `buffer`; by default read_bytes(), which
  // drops the buffer.
  virtual IoResult<std::string> read_bytes_reusing(std::string_view path,
                                                   std::string /*buffer*/) const {
    return read_bytes(path);
  }
};

using AstFileSystemHandle = std::shared_ptr<const AstFileSystem>;

class StdAstFileSystem final : public AstFileSystem {
 public:
  // Keeps the paths whose extension is exactly "py", sorted by bytes,
  // without duplicates. Paths are not normalised: "a.py" and "./a.py" both
  // stay.
  explicit StdAstFileSystem(std::vector<std::string> files);

  // A fresh copy of the kept paths. Never fails.
  IoResult<std::vector<std::string>> all_files() const override;

 protected:
  // Reads any path, listed or not; a relative path is taken from the current
  // working directory. The bytes are returned exactly as stored (byte-order
  // mark and carriage returns included).
  IoResult<std::string> read_bytes(std::string_view path) const override;
  IoResult<std::string> read_bytes_reusing(std::string_view path,
                                           std::string buffer) const override;

 private:
  std::vector<std::string> files_;
};

}  // namespace nolra_ast
