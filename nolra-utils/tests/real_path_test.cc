#include "nolra_utils/real_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nolra_utils {
namespace {

// Removes `name` in `parent` with everything under it, through descriptors,
// so that no path handed to the system grows with the depth.
void remove_tree_at(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  for (const std::string& child : names) remove_tree_at(fd, child);
  ::closedir(listing);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A fresh directory without links in its path, removed at the end however
// deep it has grown. Everything in it is made through descriptors.
class ScratchTree {
 public:
  ScratchTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "real-path-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    top_ = std::filesystem::canonical(pattern).string();
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;
  ~ScratchTree() { remove_tree_at(AT_FDCWD, top_); }

  const std::string& top() const { return top_; }

  // Makes `depth` nested directories named `name` below the top and returns
  // the path of the deepest, whose descriptor goes to `fd`.
  std::string make_chain(const std::string& name, int depth, int* fd) const {
    std::string path = top_;
    int at = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth; ++level) {
      EXPECT_EQ(::mkdirat(at, name.c_str(), 0700), 0);
      const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(at);
      at = next;
      path += "/" + name;
    }
    *fd = at;
    return path;
  }

 private:
  std::string top_;
};

void write_file_at(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << name;
  ::close(fd);
}

void link_at(int dir, const std::string& target, const std::string& name) {
  EXPECT_EQ(::symlinkat(target.c_str(), dir, name.c_str()), 0) << name << " -> " << target;
}

// The files, directories and links the cases below resolve, made in `dir`.
// link_0 -> a.py takes one link to resolve, link_k takes k + 1.
void populate(int dir, const std::string& top) {
  write_file_at(dir, "a.py");
  EXPECT_EQ(::mkdirat(dir, "sub", 0700), 0);
  EXPECT_EQ(::mkdirat(dir, "sub/deeper", 0700), 0);
  write_file_at(dir, "sub/x.py");
  link_at(dir, "..", "sub/up");
  link_at(dir, "sub", "to_sub");
  link_at(dir, "sub/deeper", "to_deeper");
  link_at(dir, "a.py", "file_link");
  link_at(dir, "missing", "dangling");
  link_at(dir, "loop_b", "loop_a");
  link_at(dir, "loop_a", "loop_b");
  link_at(dir, top, "to_top");
  link_at(dir, "a.py", "link_0");
  for (int k = 1; k <= kMaxSymbolicLinks; ++k) {
    link_at(dir, "link_" + std::to_string(k - 1), "link_" + std::to_string(k));
  }
}

// Runs the cases with `dir` as the working directory, then moves back.
void expect_resolutions(const std::string& top, const std::string& dir, int dir_fd) {
  const int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::fchdir(dir_fd), 0);
  const std::string parent = dir.substr(0, dir.rfind('/'));
  const std::string last_link = "link_" + std::to_string(kMaxSymbolicLinks - 1);
  const std::string one_link_too_many = "link_" + std::to_string(kMaxSymbolicLinks);
  struct Case {
    std::string path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"a.py", dir + "/a.py"},
      {"./a.py", dir + "/a.py"},
      {"sub/../a.py", dir + "/a.py"},
      {"sub//x.py", dir + "/sub/x.py"},
      {"sub/./x.py", dir + "/sub/x.py"},
      {"sub/", dir + "/sub"},
      {".", dir},
      {"..", parent},
      {"to_sub/x.py", dir + "/sub/x.py"},
      {"sub/up/a.py", dir + "/a.py"},
      // ".." after a link leaves the link's target, not the link.
      {"to_deeper/..", dir + "/sub"},
      {"to_deeper/../x.py", dir + "/sub/x.py"},
      {"file_link", dir + "/a.py"},
      {"to_top", top},
      {last_link, dir + "/a.py"},
      {"", std::nullopt},
      {"missing.py", std::nullopt},
      {"missing/../a.py", std::nullopt},
      {"a.py/", std::nullopt},
      {"a.py/.", std::nullopt},
      {"a.py/../a.py", std::nullopt},
      {"file_link/", std::nullopt},
      {"dangling", std::nullopt},
      {"loop_a", std::nullopt},
      {one_link_too_many, std::nullopt},
      {std::string("a\0.py", 5), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(real_path(c.path), c.expected) << "path: " << c.path;
  }
  ::fchdir(previous);
  ::close(previous);
}

TEST(RealPath, ResolvesAsRealpathDoes) {
  ScratchTree tree;
  int fd = -1;
  const std::string dir = tree.make_chain("short", 1, &fd);
  populate(fd, tree.top());
  expect_resolutions(tree.top(), dir, fd);
  ::close(fd);
}

// Directories of 200-byte names, deeper than PATH_MAX: realpath() refuses
// every path there, and the walk by components answers the same cases.
TEST(RealPath, WorkingDirectoryLongerThanPathMax) {
  ScratchTree tree;
  const std::string name(200, 'd');
  int fd = -1;
  const std::string dir = tree.make_chain(name, PATH_MAX / 200 + 1, &fd);
  ASSERT_GT(dir.size(), size_t{PATH_MAX});
  populate(fd, tree.top());
  const std::unique_ptr<char, decltype(&std::free)> refused(
      ::realpath((dir + "/a.py").c_str(), nullptr), &std::free);
  ASSERT_EQ(refused, nullptr);
  ASSERT_EQ(errno, ENAMETOOLONG);
  expect_resolutions(tree.top(), dir, fd);
  // An absolute path that long resolves too.
  EXPECT_EQ(real_path(dir + "/sub/../to_sub/x.py"), dir + "/sub/x.py");
  ::close(fd);
}

}  // namespace
}  // namespace nolra_utils
