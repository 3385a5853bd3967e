#include "extract/extract_file.h"

#include <gtest/gtest.h>

#include "extract/extraction_test_support.h"
#include "nolra_utils/invariant.h"
#include "small_stack.h"

namespace nolra_ast {
namespace {

using testing::extract;
using testing::Span;
using testing::span;
using testing::spans;
using Names = std::vector<std::string>;
using Spans = std::map<std::string, Span>;
using OptionalSpan = std::optional<Span>;

Names function_names(const std::vector<ResolverAST>& functions) {
  Names names;
  for (const ResolverAST& function : functions) names.push_back(function.resolver_name);
  return names;
}

const ResolverAST& only_function(const ParsedAstFile& parsed) {
  EXPECT_EQ(parsed.functions.size(), 1u);
  return parsed.functions.front();
}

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
  const FileDefinitions definitions = collect_definitions(file->body());
  Names functions;
  for (const auto* function : definitions.function_defs) {
    functions.emplace_back(file->module().text(function->name));
  }
  EXPECT_EQ(functions,
            (Names{"a",         "b",         "m",        "d",         "if_body",    "elif_body",
                   "elif_2",    "else_body", "for_body", "for_else",  "while_body", "while_else",
                   "with_body", "try_body",  "handler",  "handler_2", "try_else",   "finally_body",
                   "case_1",    "case_2"}));
  Names classes;
  for (const auto* class_def : definitions.class_defs)
    classes.emplace_back(file->module().text(class_def->name));
  EXPECT_EQ(classes, (Names{"InA", "C"}));
}

TEST(Resolvers, RecognisedThroughTheFilesOwnImports) {
  struct Case {
    const char* source;
    Names resolvers;
  };
  const Case cases[] = {
      {"@online\ndef a(): pass\n@online(x=1)\ndef b(): pass\n", {}},
      {"from nolra import online\n@online\ndef a(): pass\n", {"a"}},
      {"from nolra.features import offline, stream\n@offline()\ndef a(): pass\n"
       "@stream(x=1)\ndef b(): pass\n",
       {"a", "b"}},
      {"from nolra import online as resolver\n@resolver\ndef a(): pass\n@online\ndef b(): pass\n",
       {"a"}},
      {"import nolra\n@nolra.online\ndef a(): pass\n", {}},
      {"from nolra.other import online\n@online\ndef a(): pass\n", {}},
      {"from nolra import online\n"
       "class C:\n    @online\n    def m(self): pass\n    def n(self): pass\n"
       "def outer():\n    @online\n    async def inner(): pass\n",
       {"m", "inner"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const ParsedAstFile parsed = extract(c.source);
    EXPECT_EQ(function_names(parsed.resolvers), c.resolvers);
    for (const ResolverAST& function : parsed.functions) {
      const bool is_resolver = function.decorator_location.has_value();
      if (is_resolver) continue;
      EXPECT_TRUE(function.kwarg_names.empty() && function.kwargs.empty() &&
                  function.kwarg_dict_key_names.empty() && function.kwarg_dict_values.empty());
    }
  }
}

TEST(Resolvers, AreEqualCopiesOfTheirFunctionRecords) {
  const ParsedAstFile parsed = extract(
      "from nolra import online, offline\n"
      "def a():\n    def b(): pass\n"
      "class C:\n    @offline\n    def m(self): pass\n"
      "@other\n@online(x=1, tags={'a': 1})\ndef d(y: int) -> int:\n    return y\n");
  EXPECT_EQ(function_names(parsed.functions), (Names{"a", "b", "m", "d"}));
  ASSERT_EQ(function_names(parsed.resolvers), (Names{"m", "d"}));
  const ResolverAST& d = parsed.resolvers[1];
  const ResolverAST& d_function = parsed.functions[3];
  EXPECT_EQ(d.resolver_name_location, d_function.resolver_name_location);
  EXPECT_EQ(d.decorator_location, d_function.decorator_location);
  EXPECT_EQ(d.kwarg_names, d_function.kwarg_names);
  EXPECT_EQ(d.kwarg_dict_values, d_function.kwarg_dict_values);
  EXPECT_EQ(d.args_in_order, d_function.args_in_order);
  EXPECT_EQ(d.return_statements, d_function.return_statements);
  EXPECT_EQ(d.module, "pkg.m");
  EXPECT_EQ(d.resolver_name_location.uri, testing::kUri);
}

TEST(Functions, RecordEveryField) {
  const ResolverAST f =
      only_function(extract("from nolra import online\n"         // 0
                            "@other\n"                           // 1
                            "@online(owner=\"x\", n = 2)\n"      // 2
                            "async def fetch(a, b: int = 1):\n"  // 3
                            "    \"\"\"Doc.\"\"\"\n"             // 4
                            "    return a  # done\n"             // 5
                            "# after\n"));
  EXPECT_EQ(f.resolver_name, "fetch");
  EXPECT_EQ(span(f.resolver_name_location), (Span{3, 10, 3, 15}));
  EXPECT_EQ(span(f.decorator_location), (OptionalSpan{{2, 1, 2, 25}}));
  EXPECT_EQ(spans(f.kwarg_names), (Spans{{"owner", {2, 8, 2, 13}}, {"n", {2, 19, 2, 20}}}));
  EXPECT_EQ(spans(f.kwargs), (Spans{{"owner", {2, 14, 2, 17}}, {"n", {2, 23, 2, 24}}}));
  EXPECT_EQ(f.args_in_order, (Names{"a", "b"}));
  EXPECT_FALSE(f.return_annotation.has_value());
  EXPECT_EQ(span(f.missing_return_annotation), (OptionalSpan{{3, 30, 3, 31}}));
  ASSERT_EQ(f.return_statements.size(), 1u);
  EXPECT_EQ(span(f.return_statements[0]), (Span{5, 4, 5, 12}));
  EXPECT_EQ(span(f.body), (OptionalSpan{{4, 4, 5, 12}}));
  EXPECT_EQ(span(f.return_arg), (OptionalSpan{{5, 11, 5, 12}}));
}

TEST(Functions, ParametersInOrderWithoutDefaults) {
  const ResolverAST f =
      only_function(extract("def f(a, /, b: int = 1, *args: int, c, d: str = 'x', **kw): pass\n"));
  EXPECT_EQ(f.args_in_order, (Names{"a", "b", "args", "c", "d", "kw"}));
  struct Expected {
    const char* name;
    Span location;
    OptionalSpan annotation;
  };
  const Expected expected[] = {
      {"a", {0, 6, 0, 7}, std::nullopt},
      {"b", {0, 12, 0, 18}, Span{0, 15, 0, 18}},
      {"args", {0, 24, 0, 34}, Span{0, 31, 0, 34}},
      {"c", {0, 36, 0, 37}, std::nullopt},
      {"d", {0, 39, 0, 45}, Span{0, 42, 0, 45}},
      {"kw", {0, 53, 0, 57}, std::nullopt},
  };
  ASSERT_EQ(f.args.size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const FunctionArgAST& arg = f.args.at(e.name);
    EXPECT_EQ(arg.arg_name, e.name);
    EXPECT_EQ(span(arg.arg_location), e.location);
    EXPECT_EQ(span(arg.annotation), e.annotation);
  }
  EXPECT_TRUE(only_function(extract("def g(): pass\n")).args.empty());
}

TEST(Functions, RepeatedParameterNameKeepsTheLaterRecord) {
  // CPython's compiler rejects this; the parser accepts it.
  const ResolverAST f = only_function(extract("def f(x, *, x: int): pass\n"));
  EXPECT_EQ(f.args_in_order, (Names{"x", "x"}));
  ASSERT_EQ(f.args.size(), 1u);
  EXPECT_EQ(span(f.args.at("x").annotation), (OptionalSpan{{0, 15, 0, 18}}));
}

TEST(Functions, ReturnAnnotationOrTheHeaderColon) {
  struct Case {
    const char* source;
    OptionalSpan return_annotation;
    OptionalSpan missing_return_annotation;
  };
  const Case cases[] = {
      {"def f(x):\n    pass\n", std::nullopt, Span{0, 8, 0, 9}},
      {"def f(x) -> int:\n    pass\n", Span{0, 12, 0, 15}, std::nullopt},
      {"def f(x) :\n    pass\n", std::nullopt, Span{0, 9, 0, 10}},
      {"def f(x) \\\n  : pass\n", std::nullopt, Span{1, 2, 1, 3}},
      {"def f[T: int](x: T): return {1: 2}\n", std::nullopt, Span{0, 19, 0, 20}},
      {"def f(\n    x,\n) -> dict[str, int]: pass\n", Span{2, 5, 2, 19}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const ResolverAST f = only_function(extract(c.source));
    EXPECT_EQ(span(f.return_annotation), c.return_annotation);
    EXPECT_EQ(span(f.missing_return_annotation), c.missing_return_annotation);
  }
}

TEST(Functions, ReturnStatementsAndTheFirstDirectReturnValue) {
  struct Case {
    const char* source;
    std::vector<Span> return_statements;
    OptionalSpan return_arg;
  };
  const Case cases[] = {
      {"def f():\n    return\n", {{1, 4, 1, 10}}, std::nullopt},
      {"def f():\n    if x: return 1\n    return 2\n",
       {{1, 10, 1, 18}, {2, 4, 2, 12}},
       Span{2, 11, 2, 12}},
      // The first direct return decides, even when it has no value.
      {"def f():\n    return\n    return 2\n", {{1, 4, 1, 10}, {2, 4, 2, 12}}, std::nullopt},
      {"def f():\n    for x in y:\n        return x\n    else:\n        return 0\n"
       "    try:\n        return 1\n    finally:\n        return 2\n",
       {{2, 8, 2, 16}, {4, 8, 4, 16}, {6, 8, 6, 16}, {8, 8, 8, 16}},
       std::nullopt},
      {"def f():\n    pass\n", {}, std::nullopt},
      {"def f():\n    return (a,\n        b)\n", {{1, 4, 2, 10}}, Span{1, 11, 2, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const ResolverAST f = only_function(extract(c.source));
    std::vector<Span> returns;
    for (const Location& location : f.return_statements) returns.push_back(span(location));
    EXPECT_EQ(returns, c.return_statements);
    EXPECT_EQ(span(f.return_arg), c.return_arg);
  }
}

TEST(Functions, ReturnsOfNestedDefinitionsCountForTheOuterOne) {
  const ParsedAstFile parsed = extract(
      "def f():\n"
      "    def g():\n"
      "        return 1\n"
      "    class C:\n"
      "        def m(self): return 3\n"
      "    return g\n");
  ASSERT_EQ(function_names(parsed.functions), (Names{"f", "g", "m"}));
  const ResolverAST& f = parsed.functions[0];
  const ResolverAST& g = parsed.functions[1];
  ASSERT_EQ(f.return_statements.size(), 3u);
  EXPECT_EQ(span(f.return_statements[0]), (Span{2, 8, 2, 16}));
  EXPECT_EQ(span(f.return_statements[1]), (Span{4, 21, 4, 29}));
  EXPECT_EQ(span(f.return_statements[2]), (Span{5, 4, 5, 12}));
  EXPECT_EQ(span(f.return_arg), (OptionalSpan{{5, 11, 5, 12}}));
  EXPECT_EQ(span(f.body), (OptionalSpan{{1, 4, 5, 12}}));
  ASSERT_EQ(g.return_statements.size(), 1u);
  EXPECT_EQ(span(g.return_arg), (OptionalSpan{{2, 15, 2, 16}}));
}

TEST(Functions, DictLiteralKeywordsOfTheDecorator) {
  const ResolverAST f = only_function(
      extract("from nolra import online\n"
              "@online(tags={\"a\": 1, \"b\" \"c\": 2, 3: 4, **extra}, owner=\"x\",\n"
              "        d={'k': 1, 'k': [2], r'\\n': {'in': 0}}, e={1: 2}, g=dict(a=1),\n"
              "        h={k: v for k, v in x}, **{'i': {'j': 1}})\n"
              "def f(): pass\n"));
  EXPECT_EQ(testing::keys(f.kwarg_dict_key_names), (std::set<std::string>{"tags", "d"}));
  EXPECT_EQ(testing::keys(f.kwarg_dict_values), (std::set<std::string>{"tags", "d"}));
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("tags")), (Spans{{"a", {1, 14, 1, 17}}}));
  EXPECT_EQ(spans(f.kwarg_dict_values.at("tags")), (Spans{{"a", {1, 19, 1, 20}}}));
  // A repeated key takes the later item; the nested dict is one value.
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("d")),
            (Spans{{"k", {2, 19, 2, 22}}, {"\\n", {2, 29, 2, 34}}}));
  EXPECT_EQ(spans(f.kwarg_dict_values.at("d")),
            (Spans{{"k", {2, 24, 2, 27}}, {"\\n", {2, 36, 2, 45}}}));
  EXPECT_EQ(testing::keys(f.kwargs), (std::set<std::string>{"tags", "owner", "d", "e", "g", "h"}));

  // A plain-name decorator has no keywords at all.
  const ResolverAST plain = only_function(extract(
      "from nolra import online, offline\n@online\n@offline(tags={'a': 1})\ndef f(): pass\n"));
  EXPECT_TRUE(plain.kwarg_names.empty() && plain.kwargs.empty() &&
              plain.kwarg_dict_key_names.empty() && plain.kwarg_dict_values.empty());
}

TEST(Functions, DictKeysMustBeOneStringLiteral) {
  const ResolverAST f = only_function(extract(
      "from nolra import online\n"
      "@online(t={b'a': 1, f'b': 2, ('c'): 3, u'd': 4, '''e''': 5, 'g' 'h': 6, 'i\\x41': 7},\n"
      "        u={'x': 1}, u=3, v={'y': 1}, v={'z': 2}, w={'x': 1}, w={1: 2})\n"
      "def f(): pass\n"));
  // Bytes, f-strings and concatenations are skipped; parentheses around a
  // literal do not matter, and the key literal's location leaves them out.
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("t")),
            (Spans{{"c", {1, 30, 1, 33}}, {"d", {1, 39, 1, 43}}, {"e", {1, 48, 1, 55}},
                   {"iA", {1, 72, 1, 79}}}));
  EXPECT_EQ(spans(f.kwarg_dict_values.at("t")),
            (Spans{{"c", {1, 36, 1, 37}}, {"d", {1, 45, 1, 46}}, {"e", {1, 57, 1, 58}},
                   {"iA", {1, 81, 1, 82}}}));
  // A later dict of the same keyword replaces the earlier one's map; a
  // later keyword that is no dict, or has no string key, leaves it alone.
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("u")), (Spans{{"x", {2, 11, 2, 14}}}));
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("v")), (Spans{{"z", {2, 40, 2, 43}}}));
  EXPECT_EQ(spans(f.kwarg_dict_values.at("v")), (Spans{{"z", {2, 45, 2, 46}}}));
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("w")), (Spans{{"x", {2, 52, 2, 55}}}));
  EXPECT_EQ(testing::keys(f.kwarg_dict_key_names), (std::set<std::string>{"t", "u", "v", "w"}));
}

TEST(Functions, AsyncBlocksAndExceptStarAreWalked) {
  const ParsedAstFile parsed = extract(
      "from nolra import stream\n"
      "async def a():\n"
      "    async for x in y:\n        def b(): return 1\n"
      "    else:\n        def c(): pass\n"
      "    async with z:\n        @stream\n        async def d(): return 2\n"
      "try:\n    pass\n"
      "except* E:\n    def e(): pass\n"
      "else:\n    def f(): pass\n");
  EXPECT_EQ(function_names(parsed.functions), (Names{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(function_names(parsed.resolvers), Names{"d"});
  const ResolverAST& a = parsed.functions[0];
  ASSERT_EQ(a.return_statements.size(), 2u);
  EXPECT_EQ(span(a.return_statements[1]), (Span{8, 23, 8, 31}));
  EXPECT_FALSE(a.return_arg.has_value());
  EXPECT_EQ(span(parsed.functions[3].resolver_name_location), (Span{8, 18, 8, 19}));
}

TEST(Functions, SameNameTwiceGivesTwoRecords) {
  const ParsedAstFile parsed = extract("def f(): pass\ndef f(x): pass\n");
  ASSERT_EQ(function_names(parsed.functions), (Names{"f", "f"}));
  EXPECT_EQ(parsed.functions[1].args_in_order, Names{"x"});
}

TEST(ParsedAstFile, EmptyAndUnlocatableFilesGiveNothing) {
  const ParsedAstFile empty = extract("x = 1\n");
  EXPECT_TRUE(empty.functions.empty() && empty.resolvers.empty() && empty.feature_classes.empty());

  const std::string source =
      "from nolra.features import features, online\n@online\ndef f(): pass\n"
      "@features\nclass A:\n    x: int\n";
  // Any absolute path has a location URI, however its name is written.
  for (const char* path : {"/proj/m.py", "/proj/\xC3\xBC.py", "/proj/a%zz.py", "/p|[\xFF]/m.py"}) {
    SCOPED_TRACE(path);
    const ParsedAstFile parsed = extract(source, path);
    EXPECT_EQ(parsed.functions.size(), 1u);
    EXPECT_EQ(parsed.feature_classes.size(), 1u);
  }
  const ParsedAstFile missing = extract(source, "missing/m.py");
  EXPECT_TRUE(missing.functions.empty() && missing.resolvers.empty() &&
              missing.feature_classes.empty());
}

TEST(ParsedAstFile, LostLocationsDropEntriesOrBreakAnInvariant) {
  const std::string source =
      "from nolra import online\n"  // 0
      "@online(a=1)\n"              // 1
      "def f(\n"                    // 2
      "    x):\n"                   // 3
      "    return x\n"              // 4
      "def g(): pass\n";            // 5
  // Only the optional parts lose their locations: the decorator's, so the
  // function is no resolver, and the return statement's.
  const ParsedAstFile partial = testing::extract_losing_lines(source, {1, 4});
  EXPECT_EQ(function_names(partial.functions), (Names{"f", "g"}));
  EXPECT_TRUE(partial.resolvers.empty());
  EXPECT_TRUE(partial.functions[0].return_statements.empty());
  EXPECT_FALSE(partial.functions[0].body.has_value());
  EXPECT_EQ(spans(partial.functions[0].kwarg_names), (Spans{}));
  // A function whose name has no location is left out.
  EXPECT_EQ(function_names(testing::extract_losing_lines(source, {2}).functions), Names{"g"});
  try {
    testing::extract_losing_lines(source, {3});
    ADD_FAILURE() << "no invariant failure";
  } catch (const nolra_utils::InvariantFailure& failure) {
    EXPECT_EQ(failure.message(), "function parameter location should exist");
  }
}

std::string repeat(std::string_view text, size_t count) {
  std::string repeated;
  repeated.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) repeated += text;
  return repeated;
}

// Extracts on a thread with the 2 MiB stack of an indexing worker.
ParsedAstFile extract_on_small_stack(std::string_view source) {
  const auto file = testing::parse(source);
  ParsedAstFile parsed;
  pyparser::SmallStackThread().run([&] { parsed = parse_ast_file_with_feature_module(*file, "pkg.m"); });
  return parsed;
}

TEST(DeepTrees, ElifChainOnASmallStack) {
  constexpr size_t kElifs = 100000;
  const ParsedAstFile parsed = extract_on_small_stack(
      "def f(a):\n    if a:\n        return 0\n" + repeat("    elif a:\n        return 1\n", kElifs) +
      "    else:\n        def after():\n            return 2\n" + "def last(): pass\n");
  EXPECT_EQ(function_names(parsed.functions), (Names{"f", "after", "last"}));
  ASSERT_FALSE(parsed.functions.empty());
  EXPECT_EQ(parsed.functions[0].return_statements.size(), kElifs + 2);
}

TEST(DeepTrees, LongExpressionChainsOnASmallStack) {
  constexpr size_t kLinks = 200000;
  struct Chain {
    const char* name;
    std::string text;
  };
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
    const ParsedAstFile parsed = extract_on_small_stack(
        "from nolra import online\nfrom nolra.features import features, feature\n"
        "@online(k=" + chain.text + ")\n"
        "def f(p: " + chain.text + " = " + chain.text + "):\n"
        "    return " + chain.text + "\n"
        "@features\nclass C:\n"
        "    x: int = feature(v=" + chain.text + ")\n");
    const auto width = static_cast<uint32_t>(chain.text.size());
    ASSERT_EQ(parsed.resolvers.size(), 1u);
    const ResolverAST& f = parsed.resolvers[0];
    EXPECT_EQ(spans(f.kwargs), (Spans{{"k", {2, 10, 2, 10 + width}}}));
    EXPECT_EQ(span(f.args.at("p").annotation), (Span{3, 9, 3, 9 + width}));
    EXPECT_EQ(span(f.return_arg), (Span{4, 11, 4, 11 + width}));
    ASSERT_EQ(parsed.feature_classes.size(), 1u);
    EXPECT_EQ(spans(parsed.feature_classes[0].fields.at("x").kwargs), (Spans{{"v", {7, 23, 7, 23 + width}}}));
  }
}

}  // namespace
}  // namespace nolra_ast
