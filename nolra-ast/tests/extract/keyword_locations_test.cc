#include "extract/keyword_locations.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "extract/extraction_test_support.h"
#include "pyparser/source.h"

namespace nolra_ast {
namespace {

using testing::parse;
using testing::Span;
using testing::spans;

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
      {"\"n\" and a combining tilde are \"ñ\"", "f(n\xCC\x83=1)", Spans{{"\xC3\xB1", {0, 2, 0, 4}}},
       Spans{{"\xC3\xB1", {0, 5, 0, 6}}}},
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
