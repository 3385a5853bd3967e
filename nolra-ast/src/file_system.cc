#include "nolra_ast/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "nolra_utils/os_error.h"
#include "nolra_utils/path_components.h"
#include "pyparser/utf8.h"

namespace nolra_ast {
namespace {

constexpr size_t kMinGrowth = 8192;

// Closes the descriptor on every way out of a read.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_read_only(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t read_some(int fd, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The file's size as a capacity hint; 0 when its metadata cannot be read.
size_t size_hint(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return 0;
  return static_cast<size_t>(info.st_size);
}

// Reads to end of file into `text`, which arrives empty with `expected`
// bytes reserved (a reused buffer may hold more, which is not filled).
// Returns 0, or the errno of the failing read.
int read_to_end(int fd, std::string& text, size_t expected) {
  size_t filled = 0;
  text.resize(expected);
  for (;;) {
    if (filled == text.size()) {
      // Full: probe with a small read before growing, so a file whose size
      // hint was exact is not doubled for nothing.
      char probe[32];
      const ssize_t got = read_some(fd, probe, sizeof probe);
      if (got < 0) return errno;
      if (got == 0) break;
      text.resize(filled + std::max(filled, kMinGrowth));
      std::memcpy(text.data() + filled, probe, static_cast<size_t>(got));
      filled += static_cast<size_t>(got);
      continue;
    }
    const ssize_t got = read_some(fd, text.data() + filled, text.size() - filled);
    if (got < 0) return errno;
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  text.resize(filled);
  return 0;
}

// True when the path's extension is exactly "py" (case-sensitive).
bool has_python_extension(std::string_view path) {
  const std::optional<std::string_view> extension = nolra_utils::path_extension(path);
  return extension && *extension == "py";
}

}  // namespace

IoError IoError::os_error(int error) {
  return IoError{nolra_utils::os_error_text(error), error == ENOMEM};
}

StdAstFileSystem::StdAstFileSystem(std::vector<std::string> files) {
  std::erase_if(files, [](const std::string& path) { return !has_python_extension(path); });
  // std::string compares as unsigned bytes, shorter prefix first. Lists
  // often come sorted already, which one pass finds.
  if (!std::is_sorted(files.begin(), files.end())) std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  files_ = std::move(files);
}

namespace {

IoResult<std::string> checked_utf8(IoResult<std::string> bytes) {
  if (!bytes.ok()) return bytes;
  if (pyparser::find_invalid_utf8(bytes.value()) != std::string_view::npos) {
    return IoError{"stream did not contain valid UTF-8"};
  }
  return bytes;
}

}  // namespace

IoResult<std::string> AstFileSystem::read_to_string(std::string_view path) const {
  return checked_utf8(read_bytes(path));
}

IoResult<std::string> AstFileSystem::read_to_string_reusing(std::string_view path,
                                                            std::string buffer) const {
  return checked_utf8(read_bytes_reusing(path, std::move(buffer)));
}

IoResult<std::string> StdAstFileSystem::read_bytes(std::string_view path) const {
  return read_bytes_reusing(path, std::string());
}

IoResult<std::string> StdAstFileSystem::read_bytes_reusing(std::string_view path,
                                                           std::string buffer) const {
  if (path.find('\0') != std::string_view::npos) {
    return IoError{"file name contained an unexpected NUL byte"};
  }
  const FileDescriptor file(open_read_only(std::string(path)));
  if (file.get() < 0) return IoError::os_error(errno);

  // A text that does not fit in memory (a huge file, an endless device) is a
  // failure of this read, like any other; the size the file claims is
  // reserved at once, so a file too large to hold fails before it is read.
  std::string text = std::move(buffer);
  text.clear();
  try {
    const size_t expected = size_hint(file.get());
    text.reserve(expected);
    if (const int error = read_to_end(file.get(), text, expected); error != 0) {
      return IoError::os_error(error);
    }
  } catch (const std::bad_alloc&) {
    return IoError::exhausted_memory();
  } catch (const std::length_error&) {
    return IoError::exhausted_memory();
  }
  return text;
}

IoResult<std::vector<std::string>> StdAstFileSystem::all_files() const { return files_; }

}  // namespace nolra_ast
