/*
 * Checks path_components against a table of paths: repeated slashes collapse to one, a "."
 * survives only at the start, trailing slashes and dots vanish, ".." is kept as it stands, and an
 * empty path gives no components.
 */
#include "nolra_utils/path_components.h"

#include <gtest/gtest.h>

#include <vector>

namespace nolra_utils {
namespace {

TEST(PathComponents, SplitsLikeTheStandardLibrary) {
  using K = ComponentKind;
  struct Case {
    const char* path;
    std::vector<PathComponent> components;
  };
  const Case cases[] = {
      {"", {}},
      {"/", {{K::kRoot, "/"}}},
      {"./a//b/./c/",
       {{K::kCurrentDir, "."}, {K::kNormal, "a"}, {K::kNormal, "b"}, {K::kNormal, "c"}}},
      {"/./x/../y", {{K::kRoot, "/"}, {K::kNormal, "x"}, {K::kParentDir, ".."}, {K::kNormal, "y"}}},
      {"a/.", {{K::kNormal, "a"}}},
      {"..", {{K::kParentDir, ".."}}},
      {"//a", {{K::kRoot, "/"}, {K::kNormal, "a"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(path_components(c.path), c.components) << c.path;
}

}  // namespace
}  // namespace nolra_utils
