#include "pyparser/lexer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pyparser {
namespace {

std::vector<TokenKind> kinds(std::string_view source) {
  std::vector<Token> tokens;
  std::vector<TextRange> comments;
  auto err = tokenize(source, tokens, comments);
  EXPECT_FALSE(err.has_value()) << err->to_string();
  std::vector<TokenKind> out;
  for (const Token& t : tokens) out.push_back(t.kind);
  return out;
}

using K = TokenKind;

TEST(Lexer, IndentationMakesIndentAndDedentTokens) {
  EXPECT_EQ(kinds("if x:\n    y\n# c\n\n  \nz\n"),
            (std::vector<K>{K::kIf, K::kName, K::kColon, K::kNewline, K::kIndent, K::kName,
                            K::kNewline, K::kDedent, K::kName, K::kNewline, K::kEndMarker}));
}

TEST(Lexer, BracketsJoinLinesAndLastLineNeedsNoNewline) {
  EXPECT_EQ(kinds("f(a,\n  b)"), (std::vector<K>{K::kName, K::kLPar, K::kName, K::kComma, K::kName,
                                                 K::kRPar, K::kNewline, K::kEndMarker}));
  EXPECT_EQ(kinds("x = 1 + \\\n 2\n"), (std::vector<K>{K::kName, K::kEqual, K::kNumber, K::kPlus,
                                                       K::kNumber, K::kNewline, K::kEndMarker}));
}

TEST(Lexer, FStringsAreSplitIntoStartMiddleFieldsAndEnd) {
  EXPECT_EQ(
      kinds("f'a{x!r:>{w}}b'"),
      (std::vector<K>{K::kFStringStart, K::kFStringMiddle, K::kLBrace, K::kName, K::kExclamation,
                      K::kName, K::kColon, K::kFStringMiddle, K::kLBrace, K::kName, K::kRBrace,
                      K::kRBrace, K::kFStringMiddle, K::kFStringEnd, K::kNewline, K::kEndMarker}));
  // Nested quotes of the same kind (3.12+), and "{{" as literal text.
  EXPECT_EQ(kinds("f\"{\"a\"}{{\""),
            (std::vector<K>{K::kFStringStart, K::kLBrace, K::kString, K::kRBrace, K::kFStringMiddle,
                            K::kFStringEnd, K::kNewline, K::kEndMarker}));
}

// The text of a raw f-string is taken as written, the text of its format
// specs is decoded; once a field has closed in a spec, "{{" there is text.
TEST(Lexer, FStringMiddleFlagsAndEscapedBracesInSpecs) {
  std::string_view src = "rf'\\d{x:\\t{y}{{z}'";
  std::vector<Token> tokens;
  std::vector<TextRange> comments;
  auto err = tokenize(src, tokens, comments);
  ASSERT_FALSE(err.has_value()) << err->to_string();
  std::vector<std::pair<std::string, uint8_t>> middles;
  for (const Token& t : tokens) {
    if (t.kind == K::kFStringMiddle)
      middles.emplace_back(std::string(src.substr(t.start, t.end - t.start)), t.flags);
  }
  std::vector<std::pair<std::string, uint8_t>> expected = {
      {"\\d", kStrRaw}, {"\\t", kMiddleInFormatSpec}, {"{{z", kMiddleInFormatSpec}};
  EXPECT_EQ(middles, expected);
}

TEST(Lexer, NumberLiteralKinds) {
  struct Case {
    const char* text;
    uint8_t flags;
  } cases[] = {
      {"0", kNumInt},      {"00", kNumInt},        {"1_000", kNumInt},    {"0x_Ff", kNumInt},
      {"0o17", kNumInt},   {"0b1_0", kNumInt},     {"1.", kNumFloat},     {".5", kNumFloat},
      {"1e-5", kNumFloat}, {"01.5", kNumFloat},    {"1j", kNumImaginary}, {"1.5J", kNumImaginary},
      {"0e0", kNumFloat},  {"09j", kNumImaginary},
  };
  for (const Case& c : cases) {
    std::vector<Token> tokens;
    std::vector<TextRange> comments;
    auto err = tokenize(c.text, tokens, comments);
    ASSERT_FALSE(err.has_value()) << c.text << ": " << err->to_string();
    ASSERT_EQ(tokens[0].kind, K::kNumber) << c.text;
    EXPECT_EQ(tokens[0].flags, c.flags) << c.text;
    EXPECT_EQ(tokens[0].end, std::string_view(c.text).size()) << c.text;
  }
}

TEST(Lexer, CommentsAreRecordedWithoutTheLineBreak) {
  std::vector<Token> tokens;
  std::vector<TextRange> comments;
  ASSERT_FALSE(tokenize("x = 1  # one\r\n# two\n(a, # three\n b)", tokens, comments));
  ASSERT_EQ(comments.size(), 3u);
  EXPECT_EQ(comments[0], (TextRange{7, 12}));
  EXPECT_EQ(comments[1], (TextRange{14, 19}));
  EXPECT_EQ(comments[2], (TextRange{24, 31}));
}

TEST(Lexer, ByteOrderMarkIsSkippedButOffsetsCountIt) {
  std::vector<Token> tokens;
  std::vector<TextRange> comments;
  ASSERT_FALSE(tokenize("\xEF\xBB\xBFx", tokens, comments));
  EXPECT_EQ(tokens[0].kind, K::kName);
  EXPECT_EQ(tokens[0].start, 3u);
}

TEST(Lexer, LexicalErrors) {
  struct Case {
    std::string_view source;
    const char* message;
    TextRange range;
  } cases[] = {
      {"'abc", "unterminated string literal", {0, 4}},
      {"'''abc", "unterminated triple-quoted string literal", {0, 6}},
      {"'abc\\", "unterminated string literal", {0, 5}},
      {"b'''\\", "unterminated triple-quoted string literal", {0, 5}},
      {"x = f'{x", "unterminated f-string literal", {4, 8}},
      {"1_", "invalid decimal literal", {0, 2}},
      {"0b12", "invalid digit '2' in binary literal", {0, 4}},
      {"0o", "invalid octal literal", {0, 2}},
      {"012", "leading zeros in decimal integer literals are not permitted", {0, 1}},
      {"1abc", "invalid decimal literal", {0, 2}},
      {"a = $", "invalid character '$' (U+0024)", {4, 5}},
      {"\xE2\x82\xAC = 1", "invalid character '\xE2\x82\xAC' (U+20AC)", {0, 3}},
      {"x\xC2\xA0= 1", "invalid non-printable character U+00A0", {1, 3}},
      // U+200C continues a name but cannot start one; U+2FFC is printable since Unicode 15.1.
      {"\xE2\x80\x8C = 1", "invalid non-printable character U+200C", {0, 3}},
      {"a\xE2\xBF\xBC = 1", "invalid character '\xE2\xBF\xBC' (U+2FFC)", {1, 4}},
      {"b'\xC3\xA9'", "bytes can only contain ASCII literal characters", {0, 3}},
      {"'\\x4'", "truncated \\xXX escape", {1, 3}},
      {"'\\N{no such name}'", "unknown Unicode character name", {1, 17}},
      {"x = (1]", "closing parenthesis ']' does not match opening parenthesis '('", {6, 7}},
      {"x)", "unmatched ')'", {1, 2}},
      {std::string_view("a\0b", 3), "source text cannot contain NUL bytes", {1, 2}},
      {"x = \\ 1", "unexpected character after line continuation character", {4, 5}},
      // The same errors where a continuation begins a line's indentation.
      {"x\n  \\ y", "unexpected character after line continuation character", {4, 5}},
      {"x\n  \\", "unexpected end of file after line continuation", {4, 5}},
      {"x\n  \\\r\n", "unexpected end of file after line continuation", {4, 7}},
      {"if x:\n        a\n    b\n",
       "unindent does not match any outer indentation level",
       {20, 20}},
      {"if x:\n\ta\n        b\n", "inconsistent use of tabs and spaces in indentation", {17, 17}},
      {"x = 1 <> 2", "'<>'", {6, 8}},
      {"\xFF", "not valid UTF-8", {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<Token> tokens;
    std::vector<TextRange> comments;
    auto err = tokenize(c.source, tokens, comments);
    ASSERT_TRUE(err.has_value()) << c.source;
    EXPECT_NE(err->message.find(c.message), std::string::npos) << c.source << ": " << err->message;
    EXPECT_EQ(err->range, c.range) << c.source << ": " << err->to_string();
  }
}

// Names, strings, comments and indentation are scanned eight bytes at a time
// away from the end of the text and byte by byte near it; keywords are told
// apart by their packed bytes. Each case runs at the very end of the text and
// again followed by a long comment.
TEST(Lexer, WordScansAgreeNearAndAwayFromTheEndOfTheText) {
  struct Case {
    std::string_view source;
    std::vector<K> leading;  // the kinds of the tokens before the last line break
    uint32_t last_end;       // where the last of them ends
  } cases[] = {
      {"nonlocal", {K::kNonlocal}, 8},
      {"continue", {K::kContinue}, 8},
      {"nonlocals Nonlocal iff i _ Falsey fals el", std::vector<K>(8, K::kName), 41},
      {"is in if as or", {K::kIs, K::kIn, K::kIf, K::kAs, K::kOr}, 14},
      {"abcdefgh_ijklmnop.q7", {K::kName, K::kDot, K::kName}, 20},
      {"a\xC3\xA9"
       "bcdefghij \xC3\xA9",
       {K::kName, K::kName},
       15},
      {"'abcdefg\\'hij' + b'abcdefgh\\x41'", {K::kString, K::kPlus, K::kString}, 32},
      {"'''ab\ncdefghijkl'''", {K::kString}, 19},
      {"f'abcdefgh{x}ijklmnop{{'",
       {K::kFStringStart, K::kFStringMiddle, K::kLBrace, K::kName, K::kRBrace, K::kFStringMiddle,
        K::kFStringEnd},
       24},
      {"if x:\n          y", {K::kIf, K::kName, K::kColon, K::kNewline, K::kIndent, K::kName}, 17},
      {"x  # abcdefghijklmnop", {K::kName}, 1},
  };
  for (const Case& c : cases) {
    for (std::string_view tail : {"", "  # a comment longer than a word\n"}) {
      std::string text = std::string(c.source) + std::string(tail);
      std::vector<Token> tokens;
      std::vector<TextRange> comments;
      auto err = tokenize(text, tokens, comments);
      ASSERT_FALSE(err.has_value()) << text << ": " << err->to_string();
      ASSERT_GT(tokens.size(), c.leading.size()) << text;
      for (size_t i = 0; i < c.leading.size(); ++i)
        EXPECT_EQ(tokens[i].kind, c.leading[i]) << text << " #" << i;
      EXPECT_EQ(tokens[c.leading.size() - 1].end, c.last_end) << text;
      EXPECT_EQ(tokens[c.leading.size()].kind, K::kNewline) << text;
    }
  }
}

// The scans take sixteen bytes at a time where they can, then eight, then
// one: each stop is tried in every lane of a vector and of a word, at the
// end of the text and with more text after it.
TEST(Lexer, ScansStopInEveryLaneOfAVectorAndAWord) {
  struct Lexed {
    std::vector<Token> tokens;
    std::vector<TextRange> comments;
    std::optional<SyntaxError> error;
  };
  auto lex = [](const std::string& text) {
    Lexed out;
    out.error = tokenize(text, out.tokens, out.comments);
    return out;
  };
  for (uint32_t n = 1; n <= 40; ++n) {
    const std::string run(n, 'a');
    for (const std::string tail : {"", "\n# a comment longer than two vectors of bytes\n"}) {
      const std::string at = "n=" + std::to_string(n) + " tail=" + std::to_string(tail.size());

      // Names: ASCII, then a non-ASCII letter just inside or just past the end.
      Lexed r = lex("x" + run + tail);
      ASSERT_FALSE(r.error) << at;
      EXPECT_EQ(r.tokens[0].end, n + 1) << at;
      EXPECT_EQ(r.tokens[0].flags & kNameNonAscii, 0) << at;
      r = lex("x" + run + "\xC3\xA9" + tail);
      ASSERT_FALSE(r.error) << at;
      EXPECT_EQ(r.tokens[0].end, n + 3) << at;
      EXPECT_NE(r.tokens[0].flags & kNameNonAscii, 0) << at;
      r = lex("x" + run + " \xC3\xA9" + tail);
      ASSERT_FALSE(r.error) << at;
      EXPECT_EQ(r.tokens[0].flags & kNameNonAscii, 0) << at;
      EXPECT_NE(r.tokens[1].flags & kNameNonAscii, 0) << at;
      r = lex("x" + run + "0_Z=" + tail);
      ASSERT_FALSE(r.error) << at;
      EXPECT_EQ(r.tokens[0].end, n + 4) << at;

      // Strings stop at their quote, past an escape, at a line break; a
      // bytes literal at its first non-ASCII byte.
      r = lex("'" + run + "'" + tail);
      ASSERT_FALSE(r.error) << at;
      EXPECT_EQ(r.tokens[0].end, n + 2) << at;
      r = lex("'" + run + "\\''" + tail);
      ASSERT_FALSE(r.error) << at;
      EXPECT_EQ(r.tokens[0].end, n + 4) << at;
      r = lex("'''" + run + "\n'''" + tail);
      ASSERT_FALSE(r.error) << at;
      EXPECT_EQ(r.tokens[0].end, n + 7) << at;
      r = lex("'" + run + "\n'" + tail);
      ASSERT_TRUE(r.error) << at;
      EXPECT_EQ(r.error->message, "unterminated string literal") << at;
      EXPECT_EQ(r.error->range, (TextRange{0, n + 1})) << at;
      r = lex("b'" + run + "\xC3\xA9'" + tail);
      ASSERT_TRUE(r.error) << at;
      EXPECT_EQ(r.error->range, (TextRange{0, n + 3})) << at;

      // Comments end at the line break; indentation at the first other byte.
      r = lex("#" + run + "\r\n" + tail);
      ASSERT_FALSE(r.error) << at;
      EXPECT_EQ(r.comments[0], (TextRange{0, n + 1})) << at;
      r = lex("if x:\n" + std::string(n, ' ') + "y" + tail);
      ASSERT_FALSE(r.error) << at;
      ASSERT_EQ(r.tokens[4].kind, K::kIndent) << at;
      EXPECT_EQ(r.tokens[4].start, n + 6) << at;
    }
  }
}

// Names, operators and brackets are lexed in a loop of their own, which
// hands over where a string, a number or a longer operator begins.
TEST(Lexer, PlainCodeHandsOverWhereStringsAndNumbersBegin) {
  struct Case {
    std::string_view source;
    std::vector<K> kinds;  // before the final NEWLINE and ENDMARKER
  } cases[] = {
      {"rb'x' + Rb\"y\"", {K::kString, K::kPlus, K::kString}},
      {"bx'y' ur'z' abc'w'", {K::kName, K::kString, K::kName, K::kString, K::kName, K::kString}},
      {"(fr'{x}')",
       {K::kLPar, K::kFStringStart, K::kLBrace, K::kName, K::kRBrace, K::kFStringEnd, K::kRPar}},
      {"x.5 + a...b", {K::kName, K::kNumber, K::kPlus, K::kName, K::kEllipsis, K::kName}},
      {"f()->g[0]",
       {K::kName, K::kLPar, K::kRPar, K::kArrow, K::kName, K::kLSqb, K::kNumber, K::kRSqb}},
      {"a**=b//c>>=d!=e",
       {K::kName, K::kDoubleStarEqual, K::kName, K::kDoubleSlash, K::kName, K::kRightShiftEqual,
        K::kName, K::kNotEqual, K::kName}},
  };
  for (const Case& c : cases) {
    std::vector<K> expected = c.kinds;
    expected.insert(expected.end(), {K::kNewline, K::kEndMarker});
    EXPECT_EQ(kinds(c.source), expected) << c.source;
  }
}

TEST(Lexer, KeywordLikeSuffixAfterNumberIsAccepted) {
  // "1if x else 2" is valid (with a warning in CPython), "1for" too.
  EXPECT_EQ(kinds("1if x else 2"), (std::vector<K>{K::kNumber, K::kIf, K::kName, K::kElse,
                                                   K::kNumber, K::kNewline, K::kEndMarker}));
}

}  // namespace
}  // namespace pyparser
