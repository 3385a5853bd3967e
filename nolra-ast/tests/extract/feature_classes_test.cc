/*
 * Tests for feature-class extraction. A class counts when it is decorated with the name bound by
 * importing `features` from nolra.features. Each FeatureClassAST records a namespace, the class
 * source, locations and the decorator's keywords. feature_field_name decides whether a body
 * statement declares a field. fields() holds one merged record per name, while annotations() keeps
 * each annotated statement as written. Further tests cover line endings, the byte-order mark, path
 * resolution and lost locations.
 */
#include "extract/feature_classes.h"

#include <gtest/gtest.h>

#include <sstream>

#include "extract/extraction_test_support.h"
#include "nolra_utils/invariant.h"
#include "test_support.h"

namespace nolra_ast {
namespace {

using testing::extract;
using testing::Span;
using testing::span;
using testing::spans;
using Spans = std::map<std::string, Span>;

constexpr std::string_view kImport = "from nolra.features import features\n";

TEST(FeatureFieldName, OnlyOnePlainNameTargetDeclaresAField) {
  // A field needs exactly one plain-name target, parentheses allowed. Augmented, chained, tuple,
  // list, attribute and subscript targets, type aliases, bare expressions, definitions and nested
  // statements give none.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"x: int", "x"},
      {"x: int = 1", "x"},
      {"x = feature()", "x"},
      {"x = 1", "x"},
      {"(x): int", "x"},
      {"x += 1", std::nullopt},
      {"x = y = 1", std::nullopt},
      {"x, y = 1, 2", std::nullopt},
      {"[x] = [1]", std::nullopt},
      {"self.x: int = 1", std::nullopt},
      {"x[0] = 1", std::nullopt},
      {"type T = int", std::nullopt},
      {"x", std::nullopt},
      {"def x(): pass", std::nullopt},
      {"if t:\n    x = 1", std::nullopt},
  };
  for (const auto& [statement, name] : cases) {
    SCOPED_TRACE(statement);
    const auto file = testing::parse(statement);
    // Each case is one statement, so the body's first statement is the one judged.
    EXPECT_EQ(feature_field_name(*file->body().front(), file->module()), name);
  }
}

TEST(FeatureClasses, RecordsTheWholeClass) {
  const std::string source = std::string(kImport) +
                             "\n\n\n"
                             "@features(name=\"user\", b=2, **extra)\n"
                             "class UserStats(Base):\n"
                             "    x: int = feature(a=1)\n"
                             "    y = 3\n"
                             "z = 1\n";
  const FileRecords parsed = extract(source);
  ASSERT_EQ(parsed.feature_classes.size(), 1u);
  const FeatureClassAST& c = parsed.feature_classes[0];
  EXPECT_EQ(c.module, "pkg.m");
  EXPECT_EQ(c.namespace_, "user");
  EXPECT_EQ(c.class_name, "UserStats");
  // The source stops before `z = 1`, which follows the class at top level, and keeps the body's
  // indentation because the class is not nested.
  EXPECT_EQ(c.source,
            "@features(name=\"user\", b=2, **extra)\nclass UserStats(Base):\n"
            "    x: int = feature(a=1)\n    y = 3\n");
  EXPECT_EQ(c.class_name_location.uri, testing::kUri);
  // `class ` fills characters 0 to 5, so the nine-letter name spans 6 to 15.
  EXPECT_EQ(span(c.class_name_location), (Span{5, 6, 5, 15}));
  // The definition location is the whole line: `class UserStats(Base):` is 22 characters.
  EXPECT_EQ(span(c.class_definition_location), (Span{5, 0, 5, 22}));
  // It starts after the `@`, at 1, and runs 35 characters through the closing parenthesis, to 36.
  EXPECT_EQ(span(c.decorator_location), (Span{4, 1, 4, 36}));
  // `**extra` has no keyword name, so only `name` and `b` appear.
  EXPECT_EQ(spans(c.kwarg_names), (Spans{{"name", {4, 10, 4, 14}}, {"b", {4, 23, 4, 24}}}));
  EXPECT_EQ(spans(c.kwargs), (Spans{{"name", {4, 15, 4, 21}}, {"b", {4, 25, 4, 26}}}));

  ASSERT_EQ(testing::keys(c.fields()), (std::set<std::string>{"x", "y"}));
  const FeatureFieldAST& x = c.fields().at("x");
  EXPECT_EQ(x.field_name, "x");
  EXPECT_EQ(span(x.field_name_location), (Span{6, 4, 6, 5}));
  EXPECT_EQ(span(x.annotation), (Span{6, 7, 6, 10}));
  // The call location covers the assigned value `feature(a=1)`, characters 13 to 25.
  EXPECT_EQ(span(x.feature_call), (Span{6, 13, 6, 25}));
  EXPECT_EQ(spans(x.kwarg_names), (Spans{{"a", {6, 21, 6, 22}}}));
  EXPECT_EQ(spans(x.kwargs), (Spans{{"a", {6, 23, 6, 24}}}));
  EXPECT_FALSE(x.comment.has_value());
  const FeatureFieldAST& y = c.fields().at("y");
  EXPECT_EQ(span(y.field_name_location), (Span{7, 4, 7, 5}));
  EXPECT_FALSE(y.annotation.has_value());
  // A plain assignment has no annotation, yet its value `3` is still recorded as the call, with no
  // keywords.
  EXPECT_EQ(span(y.feature_call), (Span{7, 8, 7, 9}));
  EXPECT_TRUE(y.kwarg_names.empty());
  // Only `x` is annotated, so annotations() holds only its record.
  ASSERT_EQ(c.annotations().size(), 1u);
  EXPECT_EQ(c.annotations()[0].field_name, "x");
  EXPECT_EQ(span(c.annotations()[0].feature_call), (Span{6, 13, 6, 25}));
}

std::vector<std::string> class_names(const FileRecords& parsed) {
  std::vector<std::string> names;
  for (const FeatureClassAST& c : parsed.feature_classes) names.push_back(c.class_name);
  return names;
}

TEST(FeatureClasses, RecognisesOnlyTheImportedDecorator) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* source;
    Names classes;
  };
  // A local `features`, one imported from `nolra`, and access through the module all fail. Under
  // the alias `f`, `@f` and `@f(...)` match, while `@features`, `@x.f` and `@f()()` do not.
  const Case cases[] = {
      {"def features(c): return c\n@features\nclass A: pass\n", {}},
      {"from nolra import features\n@features\nclass A: pass\n", {}},
      {"import nolra.features\n@nolra.features.features\nclass A: pass\n", {}},
      {"from nolra.features import features as f\n"
       "@f\nclass A: pass\n@features\nclass B: pass\n@f(name='c')\nclass C: pass\n"
       "@x.f\nclass D: pass\n@f()()\nclass E: pass\n",
       {"A", "C"}},
      {"from nolra.features import features\nclass A: pass\n@other\nclass B: pass\n", {}},
      // Outer before inner, at any depth.
      {"from nolra.features import features\n"
       "@features\nclass Outer:\n    @features\n    class Inner: pass\n"
       "def f():\n    @features\n    class InFunction: pass\n"
       "if t:\n    pass\nelif u:\n    @features\n    class InElif: pass\n"
       "@features\nclass Last: pass\n",
       {"Outer", "Inner", "InFunction", "InElif", "Last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(class_names(extract(c.source)), c.classes);
  }
}

TEST(FeatureClasses, NamespaceIsTheNameLiteralElseSnakeCase) {
  struct Case {
    const char* decorator;
    const char* namespace_;
    bool name_keyword;
  };
  // Without a usable `name=` string, the namespace is the class name in snake case, `UserStats` to
  // `user_stats`. Only one plain, unicode or raw literal counts, with its escapes applied.
  // Concatenation, names, f-strings and bytes fall back, though the keyword is still recorded.
  // `Name` does not count, and with `name` repeated the literal one is used.
  const Case cases[] = {
      {"features", "user_stats", false},
      {"features()", "user_stats", false},
      {"features(name=\"stats\")", "stats", true},
      {"features(name='''t''')", "t", true},
      {"features(name=u\"u\")", "u", true},
      {"features(name=r\"a\\n\")", "a\\n", true},
      {"features(name=\"\\x41\\u00e9\")", "A\xC3\xA9", true},
      {"features(name=\"a\" \"b\")", "user_stats", true},
      {"features(name=n)", "user_stats", true},
      {"features(name=f\"x\")", "user_stats", true},
      {"features(name=b\"x\")", "user_stats", true},
      {"features(Name=\"x\")", "user_stats", false},
      {"features(name=n, name=\"late\")", "late", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decorator);
    const FileRecords parsed =
        extract(std::string(kImport) + "@" + c.decorator + "\nclass UserStats: pass\n");
    ASSERT_EQ(parsed.feature_classes.size(), 1u);
    const FeatureClassAST& feature_class = parsed.feature_classes[0];
    EXPECT_EQ(feature_class.namespace_, c.namespace_);
    // Keyword names and values are both keyed by the keyword, so each shows `name` exactly when it
    // was written.
    EXPECT_EQ(feature_class.kwarg_names.contains("name"), c.name_keyword);
    EXPECT_EQ(feature_class.kwargs.contains("name"), c.name_keyword);
  }
}

TEST(FeatureClasses, AnotherDecoratorAboveStartsTheSource) {
  const FileRecords parsed = extract(std::string(kImport) +
                                     "def f():\n"
                                     "    @other\n"
                                     "    @features\n"
                                     "    class A:\n"
                                     "\n"
                                     "        x = 1  # one\n");
  ASSERT_EQ(parsed.feature_classes.size(), 1u);
  const FeatureClassAST& c = parsed.feature_classes[0];
  EXPECT_EQ(span(c.decorator_location), (Span{3, 5, 3, 13}));
  // The definition line starts at character 0, indentation included.
  EXPECT_EQ(span(c.class_definition_location), (Span{4, 0, 4, 12}));
  // The source starts at `@other`, the first decorator, drops the shared four spaces, and keeps
  // the comment.
  EXPECT_EQ(c.source, "@other\n@features\nclass A:\n\n    x = 1  # one\n");
  // A bare decorator gives no keywords.
  EXPECT_TRUE(c.kwarg_names.empty());
}

// A field record in brief: where its name, annotation and call start, and
// its call's keywords.
std::string describe(const FeatureFieldAST& field) {
  // Builds text like `x @3:4 ann3:7 call4:8 kw=a`: the name's line and character, then the
  // annotation and call starts when present, then the keywords in sorted order.
  std::ostringstream text;
  auto at = [&text](const char* label, const std::optional<Location>& location) {
    if (location)
      text << " " << label << location->range.start.line << ":" << location->range.start.character;
  };
  text << field.field_name;
  at("@", field.field_name_location);
  at("ann", field.annotation);
  at("call", field.feature_call);
  for (const std::string& keyword : testing::keys(field.kwarg_names)) text << " kw=" << keyword;
  // Checks along the way that keyword names and values carry the same keys.
  EXPECT_EQ(testing::keys(field.kwarg_names), testing::keys(field.kwargs));
  return text.str();
}

TEST(FeatureClasses, MergesAnnotatedAndPlainStatementsOfOneName) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* body;  // starts on line 3
    Texts fields;      // sorted by name
    Texts annotations;
  };
  // In fields(), annotated statements are applied first: the first gives the name location and
  // annotation. Plain assignments then follow in source order, each replacing the call. In the
  // second case, `x = 3` replaces `feature(a=1)`, so the merged call starts at 4:8 with no
  // keywords. annotations() keeps the original, with kw=a.
  const Case cases[] = {
      {"    x: int\n    x = feature(a=1)\n", {"x @3:4 ann3:7 call4:8 kw=a"}, {"x @3:4 ann3:7"}},
      {"    x: int = feature(a=1)\n    x = 3\n",
       {"x @3:4 ann3:7 call4:8"},
       {"x @3:4 ann3:7 call3:13 kw=a"}},
      // Annotated statements go first, whatever the source order.
      {"    x = feature(a=1)\n    x: str\n", {"x @4:4 ann4:7 call3:8 kw=a"}, {"x @4:4 ann4:7"}},
      {"    x: int\n    x: str\n", {"x @3:4 ann3:7"}, {"x @3:4 ann3:7", "x @4:4 ann4:7"}},
      {"    x = 1\n    x = 2\n", {"x @3:4 call4:8"}, {}},
      // Each merge adds a changed record; the annotated ones stay as they were.
      {"    a: int\n    b: int\n    c: int\n    a = 1\n    b = 2\n    c = 3\n",
       {"a @3:4 ann3:7 call6:8", "b @4:4 ann4:7 call7:8", "c @5:4 ann5:7 call8:8"},
       {"a @3:4 ann3:7", "b @4:4 ann4:7", "c @5:4 ann5:7"}},
      {"    x: int = 5\n    y = 5\n    z: int = a.b(c=1)\n",
       {"x @3:4 ann3:7", "y @4:4 call4:8", "z @5:4 ann5:7 call5:13 kw=c"},
       {"x @3:4 ann3:7", "z @5:4 ann5:7 call5:13 kw=c"}},
      {"    (p): int\n", {"p @3:5 ann3:9"}, {"p @3:5 ann3:9"}},
      {"    x += 1\n    x = y = 1\n    a, b = 1, 2\n    self.s: int = 1\n"
       "    if TYPE_CHECKING:\n        t: int\n    def m(self):\n        u = 1\n"
       "    class N:\n        v = 1\n",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const FileRecords parsed = extract(std::string(kImport) + "@features\nclass C:\n" + c.body);
    ASSERT_FALSE(parsed.feature_classes.empty());
    const FeatureClassAST& feature_class = parsed.feature_classes[0];
    Texts fields;
    // keys sorts the names, matching the table's order.
    for (const std::string& name : testing::keys(feature_class.fields())) {
      fields.push_back(describe(feature_class.fields().at(name)));
    }
    Texts annotations;
    for (const FeatureFieldAST& field : feature_class.annotations())
      annotations.push_back(describe(field));
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(annotations, c.annotations);
  }
}

// Past 16 field names (kMaxScannedNames) the names met so far are hashed;
// a merge finds its name on either side of the limit.
TEST(FeatureClasses, MergesStatementsOfManyNames) {
  // Cases exactly at the limit, one past it, and well past it.
  for (const int count : {16, 17, 40}) {
    SCOPED_TRACE(count);
    std::string body;
    for (int i = 0; i < count; ++i) body += "    f" + std::to_string(i) + ": int\n";
    // Assignments come in reverse order, so each merge looks up a name declared far from the
    // latest one.
    for (int i = count - 1; i >= 0; --i) body += "    f" + std::to_string(i) + " = feature()\n";
    const FileRecords parsed = extract(std::string(kImport) + "@features\nclass C:\n" + body);
    ASSERT_FALSE(parsed.feature_classes.empty());
    const FeatureClassAST& feature_class = parsed.feature_classes[0];
    EXPECT_EQ(feature_class.fields().size(), static_cast<size_t>(count));
    EXPECT_EQ(feature_class.annotations().size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i);
      const FeatureFieldAST& field = feature_class.fields().at(name);
      const auto line = static_cast<uint32_t>(3 + i);
      EXPECT_EQ(field.field_name_location.range.start.line, line) << name;
      ASSERT_TRUE(field.feature_call.has_value()) << name;
      EXPECT_EQ(field.feature_call->range.start.line, static_cast<uint32_t>(3 + 2 * count - 1 - i))
          << name;
      // Annotated records keep no call, and annotations() follows source order, so index i is
      // f{i}.
      EXPECT_FALSE(feature_class.annotations()[i].feature_call.has_value()) << name;
    }
  }
}

TEST(FeatureClasses, DefinitionLineIsTheWholeLineOfTheName) {
  struct Case {
    std::string source;
    Span line;
  };
  const Case cases[] = {
      // The carriage return of "\r\n" lies inside the line.
      {"from nolra.features import features\r\nif t:\r\n    @features\r\n    class A: pass\r\n",
       {3, 0, 3, 18}},
      {std::string(kImport) + "@features\nclass A(\n    Base): pass\n", {2, 0, 2, 8}},
      {std::string(kImport) + "@features\nclass \xC3\xA9t\xC3\xA9: pass", {2, 0, 2, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const FileRecords parsed = extract(c.source);
    ASSERT_EQ(parsed.feature_classes.size(), 1u);
    EXPECT_EQ(span(parsed.feature_classes[0].class_definition_location), c.line);
  }
}

TEST(FeatureClasses, SourceEndsLinesAsPythonDoesAndLeavesOutTheMark) {
  const FileRecords lone_cr = extract(
      "from nolra.features import features\r@features\rclass A:\r    x: int\r@features\rclass B: "
      "pass\r");
  ASSERT_EQ(lone_cr.feature_classes.size(), 2u);
  EXPECT_EQ(lone_cr.feature_classes[0].source, "@features\rclass A:\r    x: int\r");
  EXPECT_EQ(span(lone_cr.feature_classes[0].class_definition_location), (Span{2, 0, 2, 8}));
  EXPECT_EQ(lone_cr.feature_classes[1].source, "@features\rclass B: pass\r");
  EXPECT_EQ(span(lone_cr.feature_classes[1].class_definition_location), (Span{5, 0, 5, 13}));

  const FileRecords marked =
      extract("\xEF\xBB\xBF@features\nclass A: pass\nfrom nolra.features import features\n");
  ASSERT_EQ(marked.feature_classes.size(), 1u);
  // The mark is left out of the source.
  EXPECT_EQ(marked.feature_classes[0].source, "@features\nclass A: pass\n");
}

TEST(FeatureClasses, PathWithoutLocationGivesNoClasses) {
  const std::string source = std::string(kImport) + "@features\nclass A:\n    x: int\n";
  // An unresolvable relative path gives no URI and so no classes.
  EXPECT_TRUE(extract(source, "no/such/dir/m.py").feature_classes.empty());
}

TEST(FeatureClasses, RelativePathIsResolvedFromTheWorkingDirectory) {
  const testing::TempDir dir;
  const std::string source = std::string(kImport) + "@features\nclass A: pass\n";
  dir.write("pkg/m.py", source);
  const testing::ScopedWorkingDirectory cwd(dir.path());
  const FileRecords parsed = extract(source, "pkg/m.py");
  ASSERT_EQ(parsed.feature_classes.size(), 1u);
  EXPECT_EQ(parsed.feature_classes[0].decorator_location.uri, "file://" + dir.path() + "/pkg/m.py");
}

TEST(FeatureClasses, LostLocationsSkipTheClassOrBreakAnInvariant) {
  const std::string source = std::string(kImport) +  // line 0
                             "@features\n"           // line 1
                             "class A:\n"            // line 2
                             "    x: int\n"          // line 3
                             "@features\n"           // line 4
                             "class B: pass\n";      // line 5
  // The decorator has no location: that class alone is left out.
  EXPECT_EQ(class_names(testing::extract_losing_lines(source, {1})), std::vector<std::string>{"B"});
  // The class name has one and its field name none: the path stopped
  // resolving midway, which ends the whole extraction.
  try {
    testing::extract_losing_lines(source, {3});
    ADD_FAILURE() << "no invariant failure";
  } catch (const nolra_utils::InvariantFailure& failure) {
    EXPECT_EQ(failure.message(), "field name location should exist");
  }
  // Fields are placed before the decorator is matched: an undecorated class
  // breaks the invariant too, once the file imports the decorator.
  EXPECT_THROW(testing::extract_losing_lines(std::string(kImport) + "class A:\n    x = 1\n", {2}),
               nolra_utils::InvariantFailure);
  // Without the import no class is examined for fields, so losing the field's line throws nothing.
  EXPECT_NO_THROW(testing::extract_losing_lines("class A:\n    x = 1\n", {1}));
}

}  // namespace
}  // namespace nolra_ast
