#include "nolra_ast/parsed_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace nolra_ast {
namespace {

std::set<std::string> local_names(const ImportMap& imports, const std::string& module,
                                  const std::string& name) {
  const nolra_utils::TextSet& names = imports.at(module).at(name);
  return {names.begin(), names.end()};
}

TEST(ImportMap, GathersAbsoluteFromImports) {
  ImportMap imports;
  // from a.b import c as d, c
  const std::vector<ImportedName> aliased = {{"c", "d"}, {"c", std::nullopt}};
  add_from_import(imports, "a.b", 0, aliased);
  // from m import *; from m import x (merged into one inner map)
  const std::vector<ImportedName> star = {{"*", std::nullopt}};
  const std::vector<ImportedName> x = {{"x", std::nullopt}};
  add_from_import(imports, "m", 0, star);
  add_from_import(imports, "m", 0, x);
  // from . import y; from .pkg import z: relative, nothing added
  const std::vector<ImportedName> y = {{"y", std::nullopt}};
  add_from_import(imports, std::nullopt, 1, y);
  add_from_import(imports, "pkg", 1, y);

  EXPECT_EQ(imports.size(), 2u);
  EXPECT_EQ(local_names(imports, "a.b", "c"), (std::set<std::string>{"c", "d"}));
  EXPECT_EQ(local_names(imports, "m", "*"), (std::set<std::string>{"*"}));
  EXPECT_EQ(local_names(imports, "m", "x"), (std::set<std::string>{"x"}));
}

}  // namespace
}  // namespace nolra_ast
