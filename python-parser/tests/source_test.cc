#include "pyparser/source.h"

#include <gtest/gtest.h>

#include "pyparser/parser.h"

namespace pyparser {
namespace {

TEST(LineIndex, LinesAndCharacters) {
  // "é" (2 bytes) and an emoji (4 bytes) count as one character each.
  const std::string text = "a\r\nb\rc\n\r\xC3\xA9\xF0\x9F\x98\x80x";
  LineIndex index = LineIndex::from_source_text(text);
  struct Case {
    uint32_t offset;
    LinePosition pos;
  } cases[] = {
      {0, {0, 0}}, {1, {0, 1}}, {3, {1, 0}}, {5, {2, 0}},  // "\r\n", then a lone "\r"
      {7, {3, 0}},                                           // "\n" then "\r" are two breaks
      {8, {4, 0}}, {10, {4, 1}}, {14, {4, 2}}, {15, {4, 3}},
      {100, {4, 3}},  // clamped to the end
  };
  for (const Case& c : cases) EXPECT_EQ(index.position(c.offset), c.pos) << c.offset;
  EXPECT_EQ(index.line_count(), 5u);
}

TEST(LineIndex, ByteOrderMarkIsNotCountedOnTheFirstLine) {
  const std::string text = "\xEF\xBB\xBFx = 1\ny";
  LineIndex index = LineIndex::from_source_text(text);
  EXPECT_EQ(index.position(3), (LinePosition{0, 0}));
  EXPECT_EQ(index.position(4), (LinePosition{0, 1}));
  EXPECT_EQ(index.position(0), (LinePosition{0, 0}));
  EXPECT_EQ(index.position(9), (LinePosition{1, 0}));
}

TEST(CommentRanges, QueriesOverAParsedModule) {
  const std::string text =
      "class A:\n"
      "    # own line\n"
      "    x: int = 1  # trailing\n"
      "\t\f# tabbed\n"
      "# after\n";
  ParseResult r = parse_module(text);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  const CommentRanges& comments = r.module().comments();
  ASSERT_EQ(comments.size(), 4u);
  EXPECT_EQ(r.module().slice(comments.all()[0]), "# own line");
  const Stmt* cls = r.module().body()[0];
  auto inside = comments.comments_in_range(cls->range());
  ASSERT_EQ(inside.size(), 1u);  // the class ends at "1": its trailing comment lies outside
  EXPECT_TRUE(CommentRanges::is_own_line(inside[0], text));
  EXPECT_FALSE(CommentRanges::is_own_line(comments.all()[1], text));
  EXPECT_TRUE(CommentRanges::is_own_line(comments.all()[2], text));
  EXPECT_TRUE(CommentRanges::is_own_line(comments.all()[3], text));
  EXPECT_EQ(comments.comments_in_range({0, 0}).size(), 0u);
  EXPECT_EQ(comments.comments_in_range({0, static_cast<uint32_t>(text.size())}).size(), 4u);
}

}  // namespace
}  // namespace pyparser
