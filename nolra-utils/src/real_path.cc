#include "nolra_utils/real_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

namespace nolra_utils {
namespace {

// A call that failed for lack of memory, the kernel's or the C library's,
// says nothing of the path: it throws instead of answering.
void throw_if_exhausted() {
  if (errno == ENOMEM) throw std::bad_alloc();
}

using MallocedText = std::unique_ptr<char, decltype(&std::free)>;

// An O_PATH descriptor of the directory the walk has reached.
class Directory {
 public:
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() { close(); }

  // Moves to `name` opened from `at` (a descriptor or AT_FDCWD); false, and
  // nowhere, when it is not a directory that can be opened.
  bool open(int at, const char* name, int extra_flags = 0) {
    const int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | extra_flags);
    if (fd < 0) throw_if_exhausted();
    close();
    fd_ = fd;
    return fd_ >= 0;
  }
  int fd() const { return fd_; }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd_ = -1;
};

// getcwd() of any length: glibc falls back to walking up the tree when the
// kernel's answer would not fit a page.
std::optional<std::string> working_directory() {
  const MallocedText cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) {
    throw_if_exhausted();
    return std::nullopt;
  }
  return std::string(cwd.get());
}

// The target of the link `name` in `dir`; `size` is what lstat() reported,
// which the link may have outgrown since.
std::optional<std::string> read_link(int dir, const std::string& name, off_t size) {
  std::string target(static_cast<size_t>(std::max<off_t>(size, 0)) + 1, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (length < 0) {
      throw_if_exhausted();
      return std::nullopt;
    }
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// `resolved` is canonical, so its parent is its text up to the last "/".
void pop_component(std::string& resolved) {
  const size_t slash = resolved.rfind('/');
  resolved.resize(slash == 0 ? 1 : slash);
}

void push_component(std::string& resolved, const std::string& name) {
  if (resolved.back() != '/') resolved += '/';
  resolved += name;
}

// realpath() hands whole prefixes of the result to the kernel, which refuses
// those longer than PATH_MAX. This walk gives it one name at a time, relative
// to an open directory, and follows realpath()'s rules otherwise: a name
// followed by "/" must be a directory, ".." goes to the parent of what is
// resolved so far, a link's target is resolved in its place.
std::optional<std::string> resolve_by_components(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string resolved = "/";
  Directory dir;
  const auto start_at_root = [&] {
    resolved = "/";
    return dir.open(AT_FDCWD, "/");
  };
  if (path.front() == '/') {
    if (!start_at_root()) return std::nullopt;
  } else {
    std::optional<std::string> cwd = working_directory();
    if (!cwd || !dir.open(AT_FDCWD, ".")) return std::nullopt;
    resolved = std::move(*cwd);
  }
  std::string pending(path);  // still to resolve, a link's target spliced in
  size_t next = 0;
  int links = 0;
  std::string name;
  while (next < pending.size()) {
    const size_t slash = std::min(pending.find('/', next), pending.size());
    name.assign(pending, next, slash - next);
    const bool must_be_directory = slash < pending.size();
    next = must_be_directory ? slash + 1 : slash;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!dir.open(dir.fd(), "..")) return std::nullopt;
      pop_component(resolved);
      continue;
    }
    struct stat info;
    if (::fstatat(dir.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      throw_if_exhausted();
      return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxSymbolicLinks) return std::nullopt;
      std::optional<std::string> target = read_link(dir.fd(), name, info.st_size);
      if (!target || target->empty()) return std::nullopt;
      if (target->front() == '/' && !start_at_root()) return std::nullopt;
      pending = *target + pending.substr(slash);
      next = 0;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      // O_NOFOLLOW: a link put in its place since is not followed unseen.
      if (!dir.open(dir.fd(), name.c_str(), O_NOFOLLOW)) return std::nullopt;
    } else if (must_be_directory) {
      return std::nullopt;
    }
    push_component(resolved, name);
  }
  return resolved;
}

}  // namespace

std::optional<std::string> real_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string c_path(path);
  errno = 0;
  const MallocedText resolved(::realpath(c_path.c_str(), nullptr), &std::free);
  if (resolved) return std::string(resolved.get());
  throw_if_exhausted();
  // realpath() answers most paths with fewer system calls; the walk is for
  // those it refuses only for their length.
  if (errno != ENAMETOOLONG) return std::nullopt;
  return resolve_by_components(path);
}

}  // namespace nolra_utils
