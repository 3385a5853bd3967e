/*
 * Tests how comment blocks in a decorated Python class become field metadata. clean_comment_text
 * strips the leading hashes and surrounding white space from each comment line. metadata_of_block
 * turns the cleaned lines of one block into a comment text, a description and the :owner: and
 * :tags: values. The end-to-end cases run whole sources through testing::extract to check which
 * field a block attaches to. The helper field_comments wraps a class body in an import, a
 * decorator and a class header, so each case gives only the body.
 */
#include "extract/field_comments.h"

#include <gtest/gtest.h>

#include "extract/extraction_test_support.h"

namespace nolra_ast {
namespace {

using Lines = std::vector<std::string_view>;
using Tags = std::vector<std::string>;

// All leading hashes go first, then white space at both ends. A hash after a space stays, so "# #
// :owner: a" keeps "# :owner: a", and its marker no longer starts the line.
TEST(FieldComments, CleaningDropsLeadingHashesAndWhiteSpace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"# Age", "Age"},      {"##  Title  ", "Title"},         {"#", ""},
      {"#: x", ": x"},       {"# # :owner: a", "# :owner: a"}, {"##:owner: a", ":owner: a"},
      {"#\xC2\xA0x\t", "x"},  // U+00A0 is white space
  };
  // Each raw comment line is compared with its cleaned form.
  for (const auto& [comment, cleaned] : cases) EXPECT_EQ(clean_comment_text(comment), cleaned);
}

// The comment is the cleaned lines joined with "\n", kept whole even when it holds only markers.
// The owner is the text after the last :owner: marker, trimmed, so ":owner:a" gives "a" and
// ":owner:" gives "". Tags split at commas and any white space, drop empty pieces and keep repeats
// across lines in order. In these cases the description is left out when only empty or blank lines
// remain beside the markers.
TEST(FieldComments, BlockBecomesMetadata) {
  // One block's cleaned lines with the four values expected from them; std::nullopt marks a value
  // that must be absent.
  struct Case {
    Lines cleaned;
    std::optional<std::string> comment;
    std::optional<std::string> description;
    std::optional<std::string> owner;
    Tags tags;
  };
  // The first case is the full example: three lines give the whole text as comment, the first line
  // as description, "growth-team" as owner and two tags split at the comma.
  const Case cases[] = {
      {{"Age of the user in years.", ":owner: growth-team", ":tags: pii, core"},
       "Age of the user in years.\n:owner: growth-team\n:tags: pii, core",
       "Age of the user in years.",
       "growth-team",
       {"pii", "core"}},
      {{""}, "", std::nullopt, std::nullopt, {}},
      {{"A", "", "B"}, "A\n\nB", "A\n\nB", std::nullopt, {}},
      {{"", "A"}, "\nA", "\nA", std::nullopt, {}},
      // A final empty line goes; the lines before it stay.
      {{"A", ""}, "A\n", "A", std::nullopt, {}},
      {{"A", "", ""}, "A\n\n", "A\n", std::nullopt, {}},
      {{":owner: a", ":tags: x"}, ":owner: a\n:tags: x", std::nullopt, "a", {"x"}},
      {{":owner:"}, ":owner:", std::nullopt, "", {}},
      {{":owner: a", ":owner: b"}, ":owner: a\n:owner: b", std::nullopt, "b", {}},
      // Markers are case-sensitive and must start the line.
      {{":Owner: a"}, ":Owner: a", ":Owner: a", std::nullopt, {}},
      {{":owner:a"}, ":owner:a", std::nullopt, "a", {}},
      {{"x :owner: a"}, "x :owner: a", "x :owner: a", std::nullopt, {}},
      {{":tags: a, b  c,,d"},
       ":tags: a, b  c,,d",
       std::nullopt,
       std::nullopt,
       {"a", "b", "c", "d"}},
      {{":tags: a", ":tags: a, b"},
       ":tags: a\n:tags: a, b",
       std::nullopt,
       std::nullopt,
       {"a", "a", "b"}},
      {{":tags:"}, ":tags:", std::nullopt, std::nullopt, {}},
      {{"", ":tags: x", "  "}, "\n:tags: x\n  ", std::nullopt, std::nullopt, {"x"}},
      // U+3000 and U+00A0 separate tags like any other white space.
      {{":tags: p,\xE3\x80\x80q\xC2\xA0r"},
       ":tags: p,\xE3\x80\x80q\xC2\xA0r",
       std::nullopt,
       std::nullopt,
       {"p", "q", "r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment.value_or("<none>"));
    // metadata_of_block takes already cleaned lines, so these cases never go through
    // clean_comment_text.
    const FieldCommentMetadata metadata = metadata_of_block(c.cleaned);
    EXPECT_EQ(metadata.comment, c.comment);
    EXPECT_EQ(metadata.description, c.description);
    EXPECT_EQ(metadata.owner, c.owner);
    EXPECT_EQ(metadata.tags, c.tags);
  }
}

// The `comment` of every field of the file's one feature class, by name;
// "<none>" for a field without a block.
std::map<std::string, std::string> field_comments(std::string_view class_body) {
  // The prefix imports features and decorates class C with it, so the extractor sees one feature
  // class. Each class_body is indented four spaces to fall inside it.
  const std::string source =
      "from nolra.features import features\n\n@features\nclass C:\n" + std::string(class_body);
  const FileRecords parsed = testing::extract(source);
  std::map<std::string, std::string> comments;
  // With no class or several, the failure is recorded and an empty map returned, so the caller's
  // comparison fails too rather than indexing feature_classes[0].
  if (parsed.feature_classes.size() != 1) {
    ADD_FAILURE() << "expected one feature class";
    return comments;
  }
  for (const auto& [name, field] : parsed.feature_classes[0].fields()) {
    comments[name] = field.comment.value_or("<none>");
  }
  return comments;
}

// A block is the run of comment-only lines directly above a field's first line, whatever their
// indentation. A blank line starts a new run, and any code line ends it. When a name is assigned
// twice, the later statement's block replaces the earlier one only if it has one.
TEST(FieldComments, BlockBelongsToTheFieldRightBelowIt) {
  using Comments = std::map<std::string, std::string>;
  // Maps are compared whole, so each case must list every field the class body defines, not only
  // those with a block.
  struct Case {
    const char* name;
    const char* class_body;
    Comments expected;
  };
  const Case cases[] = {
      {"block right above", "    # A\n    # B\n    x: int\n", {{"x", "A\nB"}}},
      {"no block", "    y = 0\n    x: int\n", {{"y", "<none>"}, {"x", "<none>"}}},
      {"blank line before the field", "    # A\n\n    x: int\n", {{"x", "<none>"}}},
      {"blank line inside the block", "    # A\n\n    # B\n    x: int\n", {{"x", "B"}}},
      {"code between", "    # A\n    pass\n    x: int\n", {{"x", "<none>"}}},
      {"a block is not offered to a later field",
       "    # A\n\n    x: int\n    y: int\n",
       {{"x", "<none>"}, {"y", "<none>"}}},
      // A comment behind code neither joins nor breaks a block.
      {"trailing comments",
       "    x = 1  # note\n    y = 2  # other\n    z: int\n",
       {{"x", "<none>"}, {"y", "<none>"}, {"z", "<none>"}}},
      {"a comment behind the field itself",
       "    # A\n    # B\n    x = (  # t\n    1)\n",
       {{"x", "A\nB"}}},
      {"two fields on one line", "    # A\n    x: int; y: int\n", {{"x", "A"}, {"y", "<none>"}}},
      {"inside a nested block",
       "    if T:\n        # A\n        pass\n    # B\n    x: int\n",
       {{"x", "B"}}},
      {"nested comment right above",
       "    if T:\n        pass\n        # A\n    x: int\n",
       {{"x", "A"}}},
      {"in a method",
       "    def m(self):\n        # A\n        pass\n        # B\n    x = 1\n",
       {{"x", "B"}}},
      // A comment inside a multi-line statement is after its first line.
      {"inside the statement's parentheses",
       "    x = f(\n        # A\n        1)\n    # B\n    y: int\n",
       {{"x", "<none>"}, {"y", "B"}}},
      {"inside the statement, then the next field",
       "    x = f(\n        1)\n    # A\n    y = g(\n        # B\n    )\n    z: int\n",
       {{"x", "<none>"}, {"y", "A"}, {"z", "<none>"}}},
      {"the last block of a name counts",
       "    # A\n    x: int\n    # B\n    x: str\n",
       {{"x", "B"}}},
      {"an earlier block stays", "    # A\n    x: int\n    x: str\n", {{"x", "A"}}},
      {"indented differently", "    # A\n# B\n        # C\n    x: int\n", {{"x", "A\nB\nC"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(field_comments(c.class_body), c.expected);
  }
}

// Each ending builds the same eleven-line source. x takes the two-line block with its owner, y
// gets nothing because an empty line sits between "# B" and it, and z takes "C".
TEST(FieldComments, LinesEndAtCarriageReturnsToo) {
  // Lines are counted as Python counts them: "\r\n" and a lone "\r" end a
  // line just as "\n" does, so blocks attach and break the same way.
  const std::pair<const char*, const char*> endings[] = {
      {"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
  for (const auto& [name, eol] : endings) {
    SCOPED_TRACE(name);
    std::string source;
    for (const char* line :
         {"from nolra.features import features", "@features", "class C:", "    # A",
          "    # :owner: o", "    x: int", "    # B", "", "    y: int", "    # C", "    z = 1"}) {
      source += line;
      source += eol;
    }
    const FileRecords parsed = testing::extract(source);
    ASSERT_EQ(parsed.feature_classes.size(), 1u);
    const auto& fields = parsed.feature_classes[0].fields();
    // The joined comment uses "\n" whatever the source's line ending was, so the expected text is
    // the same in all three runs.
    EXPECT_EQ(fields.at("x").comment, "A\n:owner: o");
    EXPECT_EQ(fields.at("x").description, "A");
    EXPECT_EQ(fields.at("x").owner, "o");
    EXPECT_FALSE(fields.at("y").comment.has_value());
    EXPECT_EQ(fields.at("z").comment, "C");
  }
}

// "# outside" sits directly above the decorator, outside the class body, so the class's first
// field x still gets no block.
TEST(FieldComments, CommentsOutsideTheClassDoNotCount) {
  const FileRecords parsed = testing::extract(
      "from nolra.features import features\n# outside\n@features\nclass C:\n    x: int\n");
  ASSERT_EQ(parsed.feature_classes.size(), 1u);
  EXPECT_FALSE(parsed.feature_classes[0].fields().at("x").comment.has_value());
}

// The annotation "age: int" and the assignment "age = feature()" give one entry in fields() and
// one in annotations(). Both get the full metadata, though the block sits above the annotation
// only.
TEST(FieldComments, MetadataReachesEveryRecordOfTheName) {
  const FileRecords parsed = testing::extract(
      "from nolra.features import features\n@features\nclass C:\n"
      "    # Age of the user in years.\n    # :owner: growth-team\n    # :tags: pii, core\n"
      "    age: int\n    age = feature()\n");
  ASSERT_EQ(parsed.feature_classes.size(), 1u);
  const FeatureClassAST& feature_class = parsed.feature_classes[0];
  ASSERT_EQ(feature_class.annotations().size(), 1u);
  // Pointers let one loop body check the fields() entry and the annotations() entry alike.
  for (const FeatureFieldAST* field :
       {&feature_class.fields().at("age"), &feature_class.annotations()[0]}) {
    EXPECT_EQ(field->comment, "Age of the user in years.\n:owner: growth-team\n:tags: pii, core");
    EXPECT_EQ(field->description, "Age of the user in years.");
    EXPECT_EQ(field->owner, "growth-team");
    EXPECT_EQ(field->tags, (Tags{"pii", "core"}));
  }
}

}  // namespace
}  // namespace nolra_ast
