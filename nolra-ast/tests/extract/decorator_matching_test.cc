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
    EXPECT_EQ(sorted(feature_decorator_names(file->imports())), c.feature_names);
    EXPECT_EQ(sorted(resolver_decorator_names(file->imports())), c.resolver_names);
  }
}

TEST(DecoratorNames, CollectsAnyModulesAndSymbols) {
  const auto file = parse("from a import x as x1, y\nfrom b import x as x2, z\n");
  EXPECT_EQ(sorted(collect_import_names_for_symbols_from_map(file->imports(), {"a", "b", "c"},
                                                             {"x", "w"})),
            (Names{"x1", "x2"}));
  EXPECT_TRUE(collect_import_names_for_symbols_from_map(ImportMap{}, {"a"}, {"x"}).empty());
}

// The text of the decorator that matches among the decorators of the file's
// first function, or "" when none does.
std::string matching_decorator(std::string_view source) {
  const auto file = parse(source);
  const auto definitions = collect_definitions(file->body());
  EXPECT_EQ(definitions.function_defs.size(), 1u);
  const pyparser::Decorator* decorator =
      find_matching_decorator(definitions.function_defs[0]->decorator_list,
                              resolver_decorator_names(file->imports()), file->module());
  if (decorator == nullptr) return "";
  return std::string(file->module().slice(decorator->expression->range()));
}

TEST(DecoratorMatch, TakesTheFirstPlainNameOrCallOfOne) {
  const std::string imports = "from nolra import online, offline\nimport m, nolra\n";
  struct Case {
    const char* decorators;
    const char* expected;
  };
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
  EXPECT_EQ(matching_decorator("@online\n@online(a=1)\ndef f(): pass\n"), "");
  EXPECT_EQ(matching_decorator("from nolra import online as r\n@online\ndef f(): pass\n"), "");
  EXPECT_EQ(matching_decorator("from nolra import online as r\n@r\ndef f(): pass\n"), "r");
}

struct KeywordSpans {
  std::map<std::string, Span> names;
  std::map<std::string, Span> values;
};

// The keyword maps of the last call in the file's only expression statement.
KeywordSpans keyword_spans(std::string_view source, std::string_view path = testing::kPath) {
  const auto file = parse(source, path);
  const auto* statement = pyparser::dyn_cast<pyparser::ExprStmt>(file->body().back());
  const auto* call = pyparser::dyn_cast<pyparser::Call>(statement->value);
  const auto lines = pyparser::LineIndex::from_source_text(file->source());
  const KeywordLocationMaps maps =
      keyword_location_maps(call->keywords, ExtractionSource(*file, lines));
  for (const auto& [name, location] : maps.names) EXPECT_EQ(location.uri, testing::kUri);
  return {spans(maps.names), spans(maps.values)};
}

TEST(KeywordLocationMaps, PlacesEachKeywordNameAndValue) {
  // A decorator on 0-based line 4, as a call statement of the same text.
  const KeywordSpans worked = keyword_spans("\n\n\n\nfeatures(name=\"user\", b=2, **extra)\n");
  EXPECT_EQ(worked.names,
            (std::map<std::string, Span>{{"name", {4, 9, 4, 13}}, {"b", {4, 22, 4, 23}}}));
  EXPECT_EQ(worked.values,
            (std::map<std::string, Span>{{"name", {4, 14, 4, 20}}, {"b", {4, 24, 4, 25}}}));

  const KeywordSpans spaced = keyword_spans("f(a = 1, **kw)");
  EXPECT_EQ(spaced.names, (std::map<std::string, Span>{{"a", {0, 2, 0, 3}}}));
  EXPECT_EQ(spaced.values, (std::map<std::string, Span>{{"a", {0, 6, 0, 7}}}));

  const KeywordSpans multiline = keyword_spans("f(\n  x=[1,\n     2],\n  é=3)");
  EXPECT_EQ(multiline.names,
            (std::map<std::string, Span>{{"x", {1, 2, 1, 3}}, {"é", {3, 2, 3, 3}}}));
  EXPECT_EQ(multiline.values,
            (std::map<std::string, Span>{{"x", {1, 4, 2, 7}}, {"é", {3, 4, 3, 5}}}));
}

// A name that NFKC normalisation changes is keyed as Python names it, and
// placed where it stands as written.
TEST(KeywordLocationMaps, KeysNormalisedNamesAndPlacesThemAsWritten) {
  using Spans = std::map<std::string, Span>;
  struct Case {
    const char* why;
    std::string_view source;
    Spans names;
    Spans values;
  };
  const Case cases[] = {
      {"the ligature \"ﬁ\" makes \"ﬁle\" \"file\", three characters as written",
       "f(\xEF\xAC\x81le=1, b=2)", Spans{{"file", {0, 2, 0, 5}}, {"b", {0, 9, 0, 10}}},
       Spans{{"file", {0, 6, 0, 7}}, {"b", {0, 11, 0, 12}}}},
      {"\"n\" and a combining tilde are \"ñ\"", "f(n\xCC\x83=1)",
       Spans{{"\xC3\xB1", {0, 2, 0, 4}}}, Spans{{"\xC3\xB1", {0, 5, 0, 6}}}},
      {"a later \"ñ\" written composed replaces it", "f(n\xCC\x83=1,\n  \xC3\xB1=22)",
       Spans{{"\xC3\xB1", {1, 2, 1, 3}}}, Spans{{"\xC3\xB1", {1, 4, 1, 6}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const KeywordSpans spans = keyword_spans(c.source);
    EXPECT_EQ(spans.names, c.names);
    EXPECT_EQ(spans.values, c.values);
  }
}

TEST(KeywordLocationMaps, LeavesOutWhatCannotBePlaced) {
  EXPECT_TRUE(keyword_spans("f(**kw)").names.empty());
  // The later of two keywords of one name wins.
  const KeywordSpans repeated = keyword_spans("f(a=1, a=22)");
  EXPECT_EQ(repeated.names, (std::map<std::string, Span>{{"a", {0, 7, 0, 8}}}));
  EXPECT_EQ(repeated.values, (std::map<std::string, Span>{{"a", {0, 9, 0, 11}}}));
  // Without a location URI for the path, no entry can be made.
  const KeywordSpans no_uri = keyword_spans("f(a=1)", "no/such/m.py");
  EXPECT_TRUE(no_uri.names.empty());
  EXPECT_TRUE(no_uri.values.empty());
}

}  // namespace
}  // namespace nolra_ast
