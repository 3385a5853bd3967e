/*
 * Checks that ParsedFile::parse gathers absolute "from ... import" statements into an ImportMap,
 * keyed by module and then by imported name. Each entry holds the set of local names that name is
 * bound to.
 */
#include "nolra_ast/parsed_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nolra_ast {
namespace {

// at() throws std::out_of_range when the module or the name is absent, so a missing entry fails
// the test by exception. Copying into a std::set makes the comparison ignore order.
std::set<std::string> local_names(const ImportMap& imports, const std::string& module,
                                  const std::string& name) {
  const nolra_utils::TextSet& names = imports.at(module).at(name);
  return {names.begin(), names.end()};
}

TEST(ImportMap, GathersAbsoluteFromImports) {
  const auto parsed = ParsedFile::parse("i.py",
                                        "from a.b import c as d, c\n"
                                        // merged into one inner map
                                        "from m import *\n"
                                        "from m import x\n"
                                        // relative: nothing added
                                        "from . import y\n"
                                        "from .pkg import y\n");
  ASSERT_TRUE(parsed.ok());
  const ImportMap& imports = parsed.value()->imports();

  // Only "a.b" and "m" are keys, because both relative forms add nothing. "c as d" and the plain
  // "c" land in one set, {"c", "d"}.
  EXPECT_EQ(imports.size(), 2u);
  EXPECT_EQ(local_names(imports, "a.b", "c"), (std::set<std::string>{"c", "d"}));
  EXPECT_EQ(local_names(imports, "m", "*"), (std::set<std::string>{"*"}));
  EXPECT_EQ(local_names(imports, "m", "x"), (std::set<std::string>{"x"}));
}

}  // namespace
}  // namespace nolra_ast
