#include "pyparser/source.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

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
      {0, {0, 0}}, {1, {0, 1}},  {3, {1, 0}},  {5, {2, 0}},  // "\r\n", then a lone "\r"
      {7, {3, 0}},                                           // "\n" then "\r" are two breaks
      {8, {4, 0}}, {10, {4, 1}}, {14, {4, 2}}, {15, {4, 3}}, {100, {4, 3}},  // clamped to the end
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

// The position of every offset 0..size, by the definition: one walk over
// the bytes that counts lines and the bytes that begin a character.
std::vector<LinePosition> positions_by_walking(std::string_view text) {
  std::vector<LinePosition> positions;
  LinePosition at;
  for (size_t i = 0;; ++i) {
    LinePosition shown = at;
    if (shown.line == 0 && text.starts_with("\xEF\xBB\xBF") && shown.character > 0)
      --shown.character;
    positions.push_back(shown);
    if (i == text.size()) return positions;
    const char c = text[i];
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (c == '\n' || (c == '\r' && !crlf)) {
      at = {at.line + 1, 0};
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++at.character;
    }
  }
}

// Random texts of ASCII, 2-, 3- and 4-byte characters, stray marks and all
// three line ends, some with a leading byte-order mark; line lengths range
// from a few bytes to many checkpoint strides.
TEST(LineIndex, AgreesWithTheDefinitionOnRandomTexts) {
  const char* const pieces[] = {
      "a",  " ",  "\t",  "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF",
      "\n", "\r", "\r\n"};
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::string text = random() % 4 == 0 ? "\xEF\xBB\xBF" : "";
    const size_t length = random() % 3000;
    const uint32_t break_odds = 1 + random() % 400;  // 1 in this many pieces ends a line
    const bool ascii_only = random() % 4 == 0;
    while (text.size() < length) {
      const uint32_t pick = random() % break_odds == 0 ? 7 + random() % 3 : random() % 7;
      if (ascii_only && pick >= 3 && pick < 7) continue;
      text += pieces[pick];
    }
    const LineIndex index = LineIndex::from_source_text(text);
    const std::vector<LinePosition> expected = positions_by_walking(text);
    for (uint32_t offset = 0; offset < expected.size(); ++offset) {
      ASSERT_EQ(index.position(offset), expected[offset])
          << "round " << round << " offset " << offset;
      ASSERT_EQ(index.line_of(offset), expected[offset].line);
    }
    ASSERT_EQ(index.line_count(), expected.back().line + 1);
    // The search starts from the line found last: ask backwards, and in
    // jumps near and far in both directions.
    for (uint32_t offset = static_cast<uint32_t>(expected.size()); offset-- > 0;) {
      ASSERT_EQ(index.position(offset), expected[offset])
          << "round " << round << " back " << offset;
    }
    for (int jump = 0; jump < 200; ++jump) {
      const uint32_t offset = random() % expected.size();
      ASSERT_EQ(index.position(offset), expected[offset]) << "round " << round << " at " << offset;
    }
  }
}

// A position reads the text only near its offset and near its line's
// start, however long the line: with the middle of one long line made
// unreadable, positions at both of its ends still come out (a scan from the
// line's start would fault).
TEST(LineIndex, PositionsOnALongLineReadOnlyNearby) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  for (const std::string_view letter : {std::string_view("a"), std::string_view("\xC3\xA9")}) {
    SCOPED_TRACE(letter);
    const size_t size = 4 * page;
    void* memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    char* bytes = static_cast<char*>(memory);
    // "x\n" then one line of letters and spaces, ending in "b".
    std::string text = "x\n";
    while (text.size() + letter.size() + 2 < size)
      text += text.size() % 7 == 0 ? std::string(" ") : std::string(letter);
    text += "b";
    std::memcpy(bytes, text.data(), text.size());
    const std::string_view view(bytes, text.size());
    const std::vector<LinePosition> expected = positions_by_walking(view);
    const LineIndex index = LineIndex::from_source_text(view);

    ASSERT_EQ(::mprotect(bytes + page, 2 * page, PROT_NONE), 0);
    const uint32_t near_end[] = {static_cast<uint32_t>(text.size() - 1),
                                 static_cast<uint32_t>(text.size()),
                                 static_cast<uint32_t>(3 * page + 1), 2, 3};
    for (const uint32_t offset : near_end)
      EXPECT_EQ(index.position(offset), expected[offset]) << offset;
    ::munmap(memory, size);
  }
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
