/*
 * Tests how decorator names come from imports and how a decorator is matched against them.
 * feature_decorator_names and resolver_decorator_names read the module's top-level `from` imports
 * and give the local names bound there. The helper matching_decorator passes the resolver names,
 * with the first function's decorator list, to find_matching_decorator. It then turns the chosen
 * decorator's expression back into source text through the module's slice.
 */
#include "extract/decorator_matching.h"

#include <gtest/gtest.h>

#include "extract/extract_file.h"
#include "extract/extraction_test_support.h"
#include "pyparser/source.h"

namespace nolra_ast {
namespace {

using testing::parse;
using testing::sorted;
using testing::Span;
using testing::spans;
using Names = std::set<std::string>;

TEST(DecoratorNames, FollowTopLevelFromImportsOfTheRightModule) {
  struct Case {
    const char* imports;
    Names feature_names;
    Names resolver_names;
  };
  // Only top-level absolute `from` imports count. Star imports, plain `import`, relative imports
  // and imports inside `if` or a function give nothing. Aliases, not the imported names, are what
  // get recorded, and matching is case-sensitive.
  const Case cases[] = {
      {"from nolra.features import features", {"features"}, {}},
      {"from nolra.features import features as fs", {"fs"}, {}},
      {"from nolra.features import features, online\nfrom nolra import offline as off",
       {"features"},
       {"online", "off"}},
      // `features` counts only from nolra.features; resolvers from either.
      {"from nolra import features, stream", {}, {"stream"}},
      {"from nolra.features import *", {}, {}},
      {"import nolra.features\nimport nolra", {}, {}},
      {"from .features import features\nfrom . import online", {}, {}},
      {"if x:\n    from nolra.features import features", {}, {}},
      {"def f():\n    from nolra import online", {}, {}},
      {"from nolra.features import features as a\nfrom nolra.features import features as b",
       {"a", "b"},
       {}},
      // Rebinding does not undo recognition.
      {"from nolra.features import features\nfeatures = 1\nfrom other import features",
       {"features"},
       {}},
      {"from nolra import Online, onlinex", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imports);
    const auto file = parse(c.imports);
    // sorted turns each TextSet into a std::set, so the comparison ignores order.
    EXPECT_EQ(sorted(feature_decorator_names(file->module())), c.feature_names);
    EXPECT_EQ(sorted(resolver_decorator_names(file->module())), c.resolver_names);
  }
}

TEST(DecoratorNames, CollectsAnyModulesAndSymbols) {
  // Every listed module and symbol is tried together: `x` comes from both a and b under two
  // aliases. `y` and `z` were not asked for, and module c and symbol w match nothing.
  const auto file = parse("from a import x as x1, y\nfrom b import x as x2, z\n");
  EXPECT_EQ(sorted(import_names_for_symbols(file->module(), {"a", "b", "c"}, {"x", "w"})),
            (Names{"x1", "x2"}));
  // An empty file has no imports, so the set is empty.
  EXPECT_TRUE(import_names_for_symbols(parse("")->module(), {"a"}, {"x"}).empty());
}

// The text of the decorator that matches among the decorators of the file's
// first function, or "" when none does.
std::string matching_decorator(std::string_view source) {
  const auto file = parse(source);
  const auto definitions = collect_definition_nodes(file->body());
  EXPECT_EQ(definitions.function_defs.size(), 1u);
  // Resolver names are used here, so the imports decide which plain names can match.
  const pyparser::Decorator* decorator =
      find_matching_decorator(definitions.function_defs[0]->decorator_list,
                              resolver_decorator_names(file->module()), file->module());
  if (decorator == nullptr) return "";
  // The text is the expression without its `@`; for `@(online)` the parentheses lie outside the
  // expression's range, giving `online`.
  return std::string(file->module().slice(decorator->expression->range()));
}

TEST(DecoratorMatch, TakesTheFirstPlainNameOrCallOfOne) {
  // Both resolver names are imported, and `m` and `nolra` are bound as modules for the attribute
  // cases.
  const std::string imports = "from nolra import online, offline\nimport m, nolra\n";
  struct Case {
    const char* decorators;
    const char* expected;
  };
  // Only a bare imported name, or a single call of one, matches. Attribute access, a call of a
  // call, a subscript and a different case do not. Among several decorators the first match wins,
  // so `@online` beats `@offline(a=1)`.
  const Case cases[] = {
      {"@online", "online"},
      {"@online()", "online()"},
      {"@online(a=1)", "online(a=1)"},
      {"@(online)", "online"},
      {"@nolra.online", ""},
      {"@m.online(x=1)", ""},
      {"@online()()", ""},
      {"@online[0]", ""},
      {"@Online", ""},
      {"@other\n@online(a=1)", "online(a=1)"},
      {"@online\n@offline(a=1)", "online"},
      {"@nolra.online\n@offline", "offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decorators);
    EXPECT_EQ(matching_decorator(imports + c.decorators + "\ndef f(): pass\n"), c.expected);
  }
}

TEST(DecoratorMatch, NothingMatchesWithoutTheImport) {
  // With no import from nolra there are no resolver names, so even `@online` matches nothing.
  EXPECT_EQ(matching_decorator("@online\n@online(a=1)\ndef f(): pass\n"), "");
  // An alias replaces the name: after `online as r`, `@online` fails while `@r` matches.
  EXPECT_EQ(matching_decorator("from nolra import online as r\n@online\ndef f(): pass\n"), "");
  EXPECT_EQ(matching_decorator("from nolra import online as r\n@r\ndef f(): pass\n"), "r");
}

}  // namespace
}  // namespace nolra_ast
