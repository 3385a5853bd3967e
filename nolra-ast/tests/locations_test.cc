#include "locations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_support.h"

namespace nolra_ast {
namespace {

using testing::ScopedWorkingDirectory;
using testing::TempDir;

struct UriCase {
  const char* path;
  std::optional<std::string> uri;
};

TEST(LocationUri, AbsolutePathsAreTakenAsWritten) {
  // None of these files exist: absolute paths never touch the file system.
  const UriCase cases[] = {
      {"/proj/pkg/my file.py", "file:///proj/pkg/my%20file.py"},
      {"/proj/pkg/../pkg/m.py", "file:///proj/pkg/../pkg/m.py"},
      {"/proj//./m.py", "file:///proj//./m.py"},
      {"/proj/a%20b.py", "file:///proj/a%20b.py"},  // no second escaping
      {"/proj/a#1.py", "file:///proj/a#1.py"},      // fragment "1.py"
      {"/proj/a?x.py", "file:///proj/a?x.py"},      // query "x.py"
      {"/proj/a\\b.py", "file:///proj/a/b.py"},
      {"/proj/\xC3\xBC.py", std::nullopt},  // ü
      {"/proj/a%zz.py", std::nullopt},
      {"/proj/a%2.py", std::nullopt},
      {"/proj/a|b.py", std::nullopt},
      {"/proj/a\"b.py", std::nullopt},
      {"/proj/a{b}.py", std::nullopt},
      {"/proj/a\tb.py", std::nullopt},
      {"/proj/a#b#c.py", std::nullopt},  // a second "#" inside the fragment
      {"/proj/\xFF.py", std::nullopt},   // not UTF-8
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(location_uri_for_path(c.path), c.uri) << c.path;
  }
}

TEST(LocationUri, RelativePathsAreCanonicalisedFromTheWorkingDirectory) {
  const TempDir work;
  work.write("pkg/m.py", "");
  work.write("a\\b.py", "");
  work.write("my file.py", "");
  const std::string base = "file://" + work.path();
  const ScopedWorkingDirectory cwd(work.path());

  const UriCase cases[] = {
      {"pkg/m.py", base + "/pkg/m.py"},
      {"./pkg/../pkg/m.py", base + "/pkg/m.py"},
      {"a\\b.py", base + "/a/b.py"},
      {"my file.py", base + "/my%20file.py"},
      {"pkg/missing.py", std::nullopt},
      {"pkg/m.py/x.py", std::nullopt},  // a component is not a directory
      {"", std::nullopt},
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(location_uri_for_path(c.path), c.uri) << c.path;
  }
}

TEST(LocationUri, SymbolicLinksResolveOnlyInRelativePaths) {
  const TempDir work;
  work.write("real/m.py", "");
  std::filesystem::create_directory_symlink(work.path() + "/real", work.path() + "/link");
  const ScopedWorkingDirectory cwd(work.path());

  EXPECT_EQ(location_uri_for_path(work.path() + "/link/m.py"),
            "file://" + work.path() + "/link/m.py");
  EXPECT_EQ(location_uri_for_path("link/m.py"), "file://" + work.path() + "/real/m.py");
}

TEST(LocationUri, RelativePathsAreNotTakenFromTheProjectRoot) {
  const TempDir project;
  const TempDir elsewhere;
  project.write("pkg/m.py", "");
  const ScopedWorkingDirectory cwd(elsewhere.path());
  EXPECT_EQ(location_uri_for_path("pkg/m.py"), std::nullopt);
}

TEST(FileLocationForRange, KeepsTheRangeOrGivesNothing) {
  const Range range{{3, 4}, {5, 0}};
  EXPECT_EQ(file_location_for_range("/proj/m.py", range),
            (Location{"file:///proj/m.py", range}));
  EXPECT_EQ(file_location_for_range("/proj/\xC3\xBC.py", range), std::nullopt);
}

}  // namespace
}  // namespace nolra_ast
