/*
 * Tests the function records that extraction builds from Python source. Every def, whether nested
 * or in a class, gives a ResolverAST in parsed.functions in source order. Those whose decorator
 * names a resolver imported from the recognised modules also appear, as equal copies, in
 * parsed.resolvers(). Locations are checked as Span values of zero-based start line, start column,
 * end line and end column, with the end exclusive. Only resolvers carry decorator-keyword data.
 */
#include "extract/function_records.h"

#include <gtest/gtest.h>

#include "extract/extraction_test_support.h"

namespace nolra_ast {
namespace {

using testing::extract;
using testing::function_names;
using testing::Span;
using testing::span;
using testing::spans;
using Names = std::vector<std::string>;
using Spans = std::map<std::string, Span>;
using OptionalSpan = std::optional<Span>;

// Checks that exactly one function was extracted and returns it for the per-field checks.
const ResolverAST& only_function(const FileRecords& parsed) {
  EXPECT_EQ(parsed.functions.size(), 1u);
  return parsed.functions.front();
}

// In these cases a decorator marks a resolver only when its bare name is bound by a from-import of
// online, offline or stream from nolra or nolra.features in the same file, with or without a call
// and possibly under an alias. An unimported name, a nolra.online attribute, another module or the
// original name after aliasing do not count. Methods and nested functions can be resolvers too.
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
    const FileRecords parsed = extract(c.source);
    EXPECT_EQ(function_names(parsed.resolvers()), c.resolvers);
    for (const ResolverAST& function : parsed.functions) {
      // A record is a resolver exactly when decorator_location is set. Every other function must
      // keep all four keyword maps empty.
      const bool is_resolver = function.decorator_location.has_value();
      if (is_resolver) continue;
      EXPECT_TRUE(function.kwarg_names.empty() && function.kwargs.empty() &&
                  function.kwarg_dict_key_names.empty() && function.kwarg_dict_values.empty());
    }
  }
}

// d is functions[3] and resolvers()[1], and the two hold equal fields. An unrelated @other above
// @online does not stop recognition, and a nested plain def like b appears only in functions. The
// module "pkg.m" and the URI follow from the path testing::extract uses.
TEST(Resolvers, AreEqualCopiesOfTheirFunctionRecords) {
  const FileRecords parsed = extract(
      "from nolra import online, offline\n"
      "def a():\n    def b(): pass\n"
      "class C:\n    @offline\n    def m(self): pass\n"
      "@other\n@online(x=1, tags={'a': 1})\ndef d(y: int) -> int:\n    return y\n");
  EXPECT_EQ(function_names(parsed.functions), (Names{"a", "b", "m", "d"}));
  ASSERT_EQ(function_names(parsed.resolvers()), (Names{"m", "d"}));
  const ResolverAST& d = parsed.resolvers()[1];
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
  // The decorator span starts after "@", at column 1, and ends after the closing parenthesis at
  // 25. Keyword names and values are placed separately: owner is 8-13 and its quoted value "x" is
  // 14-17.
  EXPECT_EQ(span(f.decorator_location), (OptionalSpan{{2, 1, 2, 25}}));
  EXPECT_EQ(spans(f.kwarg_names), (Spans{{"owner", {2, 8, 2, 13}}, {"n", {2, 19, 2, 20}}}));
  EXPECT_EQ(spans(f.kwargs), (Spans{{"owner", {2, 14, 2, 17}}, {"n", {2, 23, 2, 24}}}));
  EXPECT_EQ(f.args_in_order, (Names{"a", "b"}));
  EXPECT_FALSE(f.return_annotation.has_value());
  // fetch has no "-> type", so the colon ending its header, at column 30 after "b: int = 1)", is
  // recorded instead.
  EXPECT_EQ(span(f.missing_return_annotation), (OptionalSpan{{3, 30, 3, 31}}));
  ASSERT_EQ(f.return_statements.size(), 1u);
  EXPECT_EQ(span(f.return_statements[0]), (Span{5, 4, 5, 12}));
  // The body runs from the docstring's start to the end of "return a". The trailing "# done" lies
  // outside it, as does the "# after" line.
  EXPECT_EQ(span(f.body), (OptionalSpan{{4, 4, 5, 12}}));
  EXPECT_EQ(span(f.return_arg), (OptionalSpan{{5, 11, 5, 12}}));
}

// Every parameter kind, from positional-only through *args and keyword-only to **kw, is listed in
// order. A location covers the name and annotation but not the default: b is "b: int" at 12-18,
// not " = 1". The spans of *args and **kw start at their stars, at 24 and 53.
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
  // The args map has one entry per distinct name, six here.
  ASSERT_EQ(f.args.size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const FunctionArgAST& arg = f.args.at(e.name);
    EXPECT_EQ(arg.arg_name, e.name);
    EXPECT_EQ(span(arg.arg_location), e.location);
    EXPECT_EQ(span(arg.annotation), e.annotation);
  }
  // A def without parameters gives an empty args map.
  EXPECT_TRUE(only_function(extract("def g(): pass\n")).args.empty());
}

TEST(Functions, RepeatedParameterNameKeepsTheLaterRecord) {
  // CPython's compiler rejects this; the parser accepts it.
  const ResolverAST f = only_function(extract("def f(x, *, x: int): pass\n"));
  // Both parameters stay in args_in_order, but the map's single x entry is the keyword-only one,
  // whose annotation int is at 15-18.
  EXPECT_EQ(f.args_in_order, (Names{"x", "x"}));
  ASSERT_EQ(f.args.size(), 1u);
  EXPECT_EQ(span(f.args.at("x").annotation), (OptionalSpan{{0, 15, 0, 18}}));
}

// In each case exactly one of the two is set: the annotation's span, or else the colon that ends
// the header. The colon is found after spaces, after a backslash continuation on the next line,
// and past a type-parameter list. For "def f[T: int](x: T): return {1: 2}" it is column 19, not
// the colon of [T: int] at 7, that of x: T, or those in the dict body.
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

// return_statements lists every return in the body in source order, including those nested in if,
// for/else and try/finally. return_arg is the value of the first return written directly in the
// body. When all returns are nested, as in the fourth case, it stays empty. A value broken over
// lines spans them: "(a,\n b)" runs from 1:11 to 2:10.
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
    // Locations are turned into spans so the expected vectors can be plain numbers.
    for (const Location& location : f.return_statements) returns.push_back(span(location));
    EXPECT_EQ(returns, c.return_statements);
    EXPECT_EQ(span(f.return_arg), c.return_arg);
  }
}

// Returns inside a nested def and inside a method of a nested class also join f's list, in source
// order. f's return_arg still comes from its own direct "return g". g keeps its own return, whose
// value 1 is at column 15.
TEST(Functions, ReturnsOfNestedDefinitionsCountForTheOuterOne) {
  const FileRecords parsed = extract(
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

// A function's returns are those inside its body: none of the functions
// before or after it, at its own depth or in a class beside it.
TEST(Functions, ReturnsOfNeighbouringDefinitionsStayTheirs) {
  const FileRecords parsed = extract(
      "def f(): return 1\n"
      "def g():\n"
      "    pass\n"
      "class C:\n"
      "    def h(self):\n"
      "        return 2\n"
      "    x = 1\n"
      "def k():\n"
      "    return 3\n");
  ASSERT_EQ(function_names(parsed.functions), (Names{"f", "g", "h", "k"}));
  std::vector<std::vector<Span>> returns;
  for (const ResolverAST& function : parsed.functions) {
    std::vector<Span>& spans = returns.emplace_back();
    for (const Location& location : function.return_statements) spans.push_back(span(location));
  }
  // f's one-line body gives its return at column 9, and g has none. h gets "return 2" even though
  // C's "x = 1" follows it, and k gets only its own.
  EXPECT_EQ(returns, (std::vector<std::vector<Span>>{
                         {{0, 9, 0, 17}}, {}, {{5, 8, 5, 16}}, {{8, 4, 8, 12}}}));
}

// Only keywords whose value is a dict display with at least one plain string-literal key fill the
// dict maps, here tags and d. e has only an int key, g is a call, h is a comprehension, and the **
// unpacking has no name. Inside tags, the concatenated "b" "c", the int key 3 and **extra are
// skipped, leaving "a". Its key is placed at 14-17 with quotes and its value at 19-20.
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
  // The raw-string key keeps its backslash, written "\\n" in C++, and its location starts at the r
  // prefix, column 29.
  EXPECT_EQ(spans(f.kwarg_dict_values.at("d")),
            (Spans{{"k", {2, 24, 2, 27}}, {"\\n", {2, 36, 2, 45}}}));
  // Every named keyword reaches kwargs whatever its value; the ** unpacking adds nothing.
  EXPECT_EQ(testing::keys(f.kwargs), (std::set<std::string>{"tags", "owner", "d", "e", "g", "h"}));

  // A plain-name decorator has no keywords at all.
  const ResolverAST plain = only_function(extract(
      "from nolra import online, offline\n@online\n@offline(tags={'a': 1})\ndef f(): pass\n"));
  // The plain @online listed first is the decorator taken, so the keywords of the @offline call
  // below it are not recorded.
  EXPECT_TRUE(plain.kwarg_names.empty() && plain.kwargs.empty() &&
              plain.kwarg_dict_key_names.empty() && plain.kwarg_dict_values.empty());
}

// Keys with u-prefixes and triple quotes count, and their escapes are evaluated, so 'i\x41' is
// keyed "iA". The key location includes any prefix and the quotes: u'd' spans 39-43.
TEST(Functions, DictKeysMustBeOneStringLiteral) {
  const ResolverAST f = only_function(extract(
      "from nolra import online\n"
      "@online(t={b'a': 1, f'b': 2, ('c'): 3, u'd': 4, '''e''': 5, 'g' 'h': 6, 'i\\x41': 7},\n"
      "        u={'x': 1}, u=3, v={'y': 1}, v={'z': 2}, w={'x': 1}, w={1: 2})\n"
      "def f(): pass\n"));
  // Bytes, f-strings and concatenations are skipped; parentheses around a
  // literal do not matter, and the key literal's location leaves them out.
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("t")), (Spans{{"c", {1, 30, 1, 33}},
                                                          {"d", {1, 39, 1, 43}},
                                                          {"e", {1, 48, 1, 55}},
                                                          {"iA", {1, 72, 1, 79}}}));
  EXPECT_EQ(spans(f.kwarg_dict_values.at("t")), (Spans{{"c", {1, 36, 1, 37}},
                                                       {"d", {1, 45, 1, 46}},
                                                       {"e", {1, 57, 1, 58}},
                                                       {"iA", {1, 81, 1, 82}}}));
  // A later dict of the same keyword replaces the earlier one's map; a
  // later keyword that is no dict, or has no string key, leaves it alone.
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("u")), (Spans{{"x", {2, 11, 2, 14}}}));
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("v")), (Spans{{"z", {2, 40, 2, 43}}}));
  EXPECT_EQ(spans(f.kwarg_dict_values.at("v")), (Spans{{"z", {2, 45, 2, 46}}}));
  EXPECT_EQ(spans(f.kwarg_dict_key_names.at("w")), (Spans{{"x", {2, 52, 2, 55}}}));
  // Each keyword with a string-keyed dict appears once among the keys, though u, v and w are each
  // given twice.
  EXPECT_EQ(testing::keys(f.kwarg_dict_key_names), (std::set<std::string>{"t", "u", "v", "w"}));
}

TEST(Functions, AsyncBlocksAndExceptStarAreWalked) {
  const FileRecords parsed = extract(
      "from nolra import stream\n"
      "async def a():\n"
      "    async for x in y:\n        def b(): return 1\n"
      "    else:\n        def c(): pass\n"
      "    async with z:\n        @stream\n        async def d(): return 2\n"
      "try:\n    pass\n"
      "except* E:\n    def e(): pass\n"
      "else:\n    def f(): pass\n");
  EXPECT_EQ(function_names(parsed.functions), (Names{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(function_names(parsed.resolvers()), Names{"d"});
  const ResolverAST& a = parsed.functions[0];
  ASSERT_EQ(a.return_statements.size(), 2u);
  EXPECT_EQ(span(a.return_statements[1]), (Span{8, 23, 8, 31}));
  EXPECT_FALSE(a.return_arg.has_value());
  EXPECT_EQ(span(parsed.functions[3].resolver_name_location), (Span{8, 18, 8, 19}));
}

// Two defs of one name give two records in source order rather than one replacing the other; the
// second keeps its parameter x.
TEST(Functions, SameNameTwiceGivesTwoRecords) {
  const FileRecords parsed = extract("def f(): pass\ndef f(x): pass\n");
  ASSERT_EQ(function_names(parsed.functions), (Names{"f", "f"}));
  EXPECT_EQ(parsed.functions[1].args_in_order, Names{"x"});
}

}  // namespace
}  // namespace nolra_ast
