/*
 * Tests for extract_file and the definition walk beneath it. collect_definition_nodes gathers
 * every function and class at any depth, and extract_file turns a parsed file into FileRecords of
 * functions, resolvers and feature classes. The tests check what happens when a path yields no
 * location and when a locator drops locations partway through. They also check that deeply nested
 * trees extract on a 2 MiB stack.
 */
#include "extract/extract_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extraction_test_support.h"
#include "nolra_utils/invariant.h"
#include "small_stack.h"

namespace nolra_ast {
namespace {

using testing::extract;
using testing::function_names;
using testing::Span;
using testing::span;
using testing::spans;
using Names = std::vector<std::string>;
using Spans = std::map<std::string, Span>;

TEST(Definitions, EveryDepthOuterBeforeInnerInSourceOrder) {
  const auto file = testing::parse(
      "def a():\n"
      "    def b(): pass\n"
      "    class InA: pass\n"
      "class C:\n"
      "    def m(self): pass\n"
      "async def d(): pass\n"
      "if x:\n    def if_body(): pass\n"
      "elif y:\n    def elif_body(): pass\n"
      "elif z:\n    def elif_2(): pass\n"
      "else:\n    def else_body(): pass\n"
      "for i in r:\n    def for_body(): pass\n"
      "else:\n    def for_else(): pass\n"
      "while w:\n    def while_body(): pass\n"
      "else:\n    def while_else(): pass\n"
      "with c:\n    def with_body(): pass\n"
      "try:\n    def try_body(): pass\n"
      "except E:\n    def handler(): pass\n"
      "except:\n    def handler_2(): pass\n"
      "else:\n    def try_else(): pass\n"
      "finally:\n    def finally_body(): pass\n"
      "match v:\n    case 1:\n        def case_1(): pass\n    case _:\n        def case_2(): pass\n"
      "f = lambda: 0\n");
  // Functions and classes come back in separate lists, each with a definition before the ones
  // nested in it and with the branches of compound statements walked in source order.
  const DefinitionNodes definitions = collect_definition_nodes(file->body());
  Names functions;
  for (const auto* function : definitions.function_defs) {
    functions.emplace_back(file->module().text(function->name));
  }
  // Methods count as functions, and the lambda is no definition.
  EXPECT_EQ(functions,
            (Names{"a",         "b",         "m",        "d",         "if_body",    "elif_body",
                   "elif_2",    "else_body", "for_body", "for_else",  "while_body", "while_else",
                   "with_body", "try_body",  "handler",  "handler_2", "try_else",   "finally_body",
                   "case_1",    "case_2"}));
  Names classes;
  for (const auto* class_def : definitions.class_defs)
    classes.emplace_back(file->module().text(class_def->name));
  // `InA` precedes `C` because it appears first, inside `a`.
  EXPECT_EQ(classes, (Names{"InA", "C"}));
}

TEST(FileRecords, EmptyAndUnlocatableFilesGiveNothing) {
  const FileRecords empty = extract("x = 1\n");
  EXPECT_TRUE(empty.functions.empty() && empty.resolvers().empty() &&
              empty.feature_classes.empty());

  // One resolver function and one feature class, so a located path yields one of each.
  const std::string source =
      "from nolra.features import features, online\n@online\ndef f(): pass\n"
      "@features\nclass A:\n    x: int\n";
  // Any absolute path has a location URI, however its name is written.
  for (const char* path : {"/proj/m.py", "/proj/\xC3\xBC.py", "/proj/a%zz.py", "/p|[\xFF]/m.py"}) {
    SCOPED_TRACE(path);
    const FileRecords parsed = extract(source, path);
    EXPECT_EQ(parsed.functions.size(), 1u);
    EXPECT_EQ(parsed.feature_classes.size(), 1u);
  }
  // A relative path that cannot be resolved gives no location URI, so the same source records
  // nothing.
  const FileRecords missing = extract(source, "missing/m.py");
  EXPECT_TRUE(missing.functions.empty() && missing.resolvers().empty() &&
              missing.feature_classes.empty());
}

TEST(FileRecords, LostLocationsDropEntriesOrBreakAnInvariant) {
  const std::string source =
      "from nolra import online\n"  // 0
      "@online(a=1)\n"              // 1
      "def f(\n"                    // 2
      "    x):\n"                   // 3
      "    return x\n"              // 4
      "def g(): pass\n";            // 5
  // Only the optional parts lose their locations: the decorator's, so the
  // function is no resolver, and the return statement's.
  const FileRecords partial = testing::extract_losing_lines(source, {1, 4});
  // Both functions survive because only optional parts were lost.
  EXPECT_EQ(function_names(partial.functions), (Names{"f", "g"}));
  EXPECT_TRUE(partial.resolvers().empty());
  EXPECT_TRUE(partial.functions[0].return_statements.empty());
  // The body begins at the lost return line, so it has no location either.
  EXPECT_FALSE(partial.functions[0].body.has_value());
  EXPECT_EQ(spans(partial.functions[0].kwarg_names), (Spans{}));
  // A function whose name has no location is left out.
  EXPECT_EQ(function_names(testing::extract_losing_lines(source, {2}).functions), Names{"g"});
  // Losing the line of parameter `x` after the name resolved is treated as a broken invariant,
  // which throws instead of dropping the entry.
  try {
    testing::extract_losing_lines(source, {3});
    ADD_FAILURE() << "no invariant failure";
  } catch (const nolra_utils::InvariantFailure& failure) {
    EXPECT_EQ(failure.message(), "function parameter location should exist");
  }
}

std::string repeat(std::string_view text, size_t count) {
  std::string repeated;
  // Reserving once avoids regrowing the buffer over 100000 or 200000 appends.
  repeated.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) repeated += text;
  return repeated;
}

// Extracts on a thread with the 2 MiB stack of an indexing worker.
FileRecords extract_on_small_stack(std::string_view source) {
  // Parsing runs on the calling thread; only extraction runs on the small stack, so the test
  // measures extract_file's own depth.
  const auto file = testing::parse(source);
  FileRecords parsed;
  // The lambda writes into `parsed` by reference.
  pyparser::SmallStackThread().run([&] { parsed = extract_file(*file, "pkg.m"); });
  return parsed;
}

TEST(DeepTrees, ElifChainOnASmallStack) {
  constexpr size_t kElifs = 100000;
  // Each elif nests inside the previous one's else, so the tree is about 100000 levels deep, with
  // `after` at the far end.
  const FileRecords parsed = extract_on_small_stack(
      "def f(a):\n    if a:\n        return 0\n" +
      repeat("    elif a:\n        return 1\n", kElifs) +
      "    else:\n        def after():\n            return 2\n" + "def last(): pass\n");
  EXPECT_EQ(function_names(parsed.functions), (Names{"f", "after", "last"}));
  ASSERT_FALSE(parsed.functions.empty());
  // The count is the `return 0`, the kElifs `return 1` statements, and `return 2` from the nested
  // `after`: kElifs + 2.
  EXPECT_EQ(parsed.functions[0].return_statements.size(), kElifs + 2);
}

TEST(DeepTrees, LongExpressionChainsOnASmallStack) {
  constexpr size_t kLinks = 200000;
  struct Chain {
    const char* name;
    std::string text;
  };
  // Each link adds one level to the expression tree: attribute, call, subscript, or a
  // left-associative sum.
  const Chain chains[] = {
      {"attributes", "a" + repeat(".b", kLinks)},
      {"calls", "a" + repeat("()", kLinks)},
      {"subscripts", "a" + repeat("[0]", kLinks)},
      {"sums", "a" + repeat("+a", kLinks)},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.name);
    // Each chain where extraction reads an expression: a decorator keyword
    // and a field's call, a default, an annotation and a return value.
    const FileRecords parsed = extract_on_small_stack(
        "from nolra import online\nfrom nolra.features import features, feature\n"
        "@online(k=" +
        chain.text +
        ")\n"
        "def f(p: " +
        chain.text + " = " + chain.text +
        "):\n"
        "    return " +
        chain.text +
        "\n"
        "@features\nclass C:\n"
        "    x: int = feature(v=" +
        chain.text + ")\n");
    // Each location spans the whole chain on one line, so its end character is its start plus the
    // chain's length.
    const auto width = static_cast<uint32_t>(chain.text.size());
    ASSERT_EQ(parsed.resolvers().size(), 1u);
    const ResolverAST& f = parsed.resolvers()[0];
    // In `@online(k=` the `k` sits at character 8, so the value starts at 10.
    EXPECT_EQ(spans(f.kwargs), (Spans{{"k", {2, 10, 2, 10 + width}}}));
    // `def f(p: ` is nine characters, so the annotation starts at 9.
    EXPECT_EQ(span(f.args.at("p").annotation), (Span{3, 9, 3, 9 + width}));
    EXPECT_EQ(span(f.return_arg), (Span{4, 11, 4, 11 + width}));
    ASSERT_EQ(parsed.feature_classes.size(), 1u);
    EXPECT_EQ(spans(parsed.feature_classes[0].fields().at("x").kwargs),
              (Spans{{"v", {7, 23, 7, 23 + width}}}));
  }
}

}  // namespace
}  // namespace nolra_ast
