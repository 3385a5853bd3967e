/*
 * Tests ModuleNames, which turns a file path into a dotted module name under a project root, and
 * absolute_form, which joins a relative path onto a root. Components below the root are joined
 * with "."; a trailing ".py" is stripped from every component and "." and ".." components are
 * dropped. "__init__.py" names its package unless nothing else is left. A path not under the root
 * falls back to its stem, or to its whole text when it has no stem. A list of known files can be
 * passed; it is keyed by component sequence, so it matches any spelling of a listed path.
 */
#include "module_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nolra_utils/path_components.h"

namespace nolra_ast {
namespace {

// One row: the path, the root it is named under, and the module name expected.
struct NameCase {
  const char* path;
  const char* root;
  const char* module;
};

// Some rows to note: "/pp/x.py" is not under "/p" because roots match whole components. ".pyi" and
// the upper-case ".PY" are kept. ".." is dropped, not resolved, so "/p/a/../b.py" gives "a.b". A
// root of "" names every component. A root longer than the path falls back to the stem, so "..py"
// gives ".".
TEST(ModuleNameForPath, AbsolutePathsTable) {
  const NameCase cases[] = {
      {"/p/pkg/m.py", "/p", "pkg.m"},
      {"/p/pkg/sub/m.py", "/p", "pkg.sub.m"},
      {"/p/a.py", "/p", "a"},
      {"/p/pkg/__init__.py", "/p", "pkg"},
      {"/p/__init__.py", "/p", "__init__"},
      {"/p", "/p", "p"},
      {"/p/pkg/", "/p", "pkg"},
      {"/p/pkg/d.txt", "/p", "pkg.d.txt"},
      {"/p/pkg/m.pyi", "/p", "pkg.m.pyi"},
      {"/p/pkg/M.PY", "/p", "pkg.M.PY"},
      {"/p/a.b.py", "/p", "a.b"},
      {"/p/pkg.py/m.py", "/p", "pkg.m"},
      {"/p/x/__init__.py/y.py", "/p", "x.y"},
      {"/p/.py/m.py", "/p", ".m"},
      {"/p/.hidden.py", "/p", ".hidden"},
      {"/p/a/../b.py", "/p", "a.b"},
      {"/q/x.py", "/p", "x"},
      {"/pp/x.py", "/p", "x"},
      {"/", "/p", "/"},
      {"/q/..", "/p", "/q/.."},
      {"/p/pkg/m.py", "", "p.pkg.m"},
      {"/home/u/proj/a.py", "proj", "a"},
      // Roots compare by component, and the fallback takes the stem.
      {"/p//pkg/./m.py", "/p/", "pkg.m"},
      {"/p/pkg/m.py", "/p/pkg/m.py/extra", "m"},
      {"/p/..py", "/q", "."},
      {"/p/pkg/__init__.py/__init__.py", "/p/pkg", "__init__"},
      {"", "", ""},
  };
  // A fresh ModuleNames with an empty file list is built per row, so only the rule is tested here.
  for (const NameCase& c : cases) {
    EXPECT_EQ(ModuleNames(c.root, {}).module_name_for_path(c.path), c.module)
        << c.path << " under " << c.root;
  }
}

// absolute_form adds "/" only when the root does not already end in one. It keeps "." components
// and returns an absolute path unchanged. An empty root leaves the path as it is, and an empty
// path gives the root plus "/".
TEST(AbsoluteForm, JoinsRelativePathsOntoTheRoot) {
  EXPECT_EQ(absolute_form("pkg/m.py", "/p"), "/p/pkg/m.py");
  EXPECT_EQ(absolute_form("pkg/m.py", "/p/"), "/p/pkg/m.py");
  EXPECT_EQ(absolute_form("./pkg/m.py", "/p"), "/p/./pkg/m.py");
  EXPECT_EQ(absolute_form("a.py", ""), "a.py");
  EXPECT_EQ(absolute_form("", "/p"), "/p/");
  EXPECT_EQ(absolute_form("/abs/m.py", "/p"), "/abs/m.py");
}

TEST(ModuleNameForPath, AnEmptyPartIsANameNotTheFallback) {
  // ".py" below the root is one part, empty once its suffix goes: the name
  // is "", not the fallback's stem ".py".
  EXPECT_EQ(ModuleNames("/p", {}).module_name_for_path("/p/.py"), "");
  // The empty name also holds for the relative spelling ".py" when "/p/.py" is listed.
  EXPECT_EQ(ModuleNames("/p", {"/p/.py"}).module_name_for_path(".py"), "");
}

// Relative paths are named as if they sat below the root. The ".." in "../x/m.py" is dropped
// rather than climbing out, and an empty path names the root itself, "p".
TEST(ModuleNameForPath, RelativePathsAreNamedUnderTheRoot) {
  const NameCase cases[] = {
      {"pkg/m.py", "/p", "pkg.m"}, {"./pkg/m.py", "/p", "pkg.m"},
      {"../x/m.py", "/p", "x.m"},  {"pkg/m.py", "proj", "pkg.m"},
      {"a.py", "", "a"},           {"", "/p", "p"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ModuleNames(c.root, {}).module_name_for_path(c.path), c.module)
        << c.path << " under " << c.root;
  }
}

// The relative entry "pkg//m.py" matches both "./pkg/m.py" and the absolute "/p/pkg/./m.py/" with
// its trailing slash.
TEST(ModuleNameForPath, ListedPathsMatchAnySpellingOfTheirComponents) {
  const std::vector<std::string> files = {"pkg//m.py", "/p/pkg.py", "/p/pkg/__init__.py"};
  const ModuleNames names("/p", files);
  EXPECT_EQ(names.module_name_for_path("./pkg/m.py"), "pkg.m");
  EXPECT_EQ(names.module_name_for_path("/p/pkg/./m.py/"), "pkg.m");
  // Unlisted paths get the rule's name; different files may share a name.
  EXPECT_EQ(names.module_name_for_path("pkg/other.py"), "pkg.other");
  EXPECT_EQ(names.module_name_for_path("pkg.py"), "pkg");
  EXPECT_EQ(names.module_name_for_path("pkg/__init__.py"), "pkg");
}

// Without the list, "/q/./.." is outside the root and has no stem, so the rule falls back to the
// query's own text. With the list, the component match returns the stored text instead.
TEST(ModuleNameForPath, TableDiffersFromTheRuleOnlyInTheWholePathFallback) {
  // Both list entries are one component sequence; the later one's whole
  // text replaces the stored name, so a third spelling gets that text.
  const std::vector<std::string> files = {"/q/..", "/q//.."};
  const ModuleNames names("/p", files);
  // This check confirms that both entries collapse to one key.
  EXPECT_EQ(nolra_utils::path_components(files[0]), nolra_utils::path_components(files[1]));
  EXPECT_EQ(names.module_name_for_path("/q/./.."), "/q//..");
  EXPECT_EQ(ModuleNames("/p", {}).module_name_for_path("/q/./.."), "/q/./..");
}

}  // namespace
}  // namespace nolra_ast
