#include "lower_case.h"

#include <gtest/gtest.h>

#include <string>

#include "nolra_utils/invariant.h"

namespace nolra_utils::internal {
namespace {

// "\u03A3" is the capital sigma, "\u03C3" the small and "\u03C2" the final
// one. "'", ".", U+0301 (combining acute) and U+02B0 (modifier small h, also
// cased) are case-ignorable; "1" and U+4E2D (a CJK ideograph) are neither
// cased nor case-ignorable.
struct Lowered {
  std::string text;
  std::string expected;
};

const Lowered kContextCases[] = {
    {"\u0391\u03A3", "\u03B1\u03C2"},
    {"\u03A3\u0391", "\u03C3\u03B1"},
    {"\u03A3\u03A3\u03A3", "\u03C3\u03C3\u03C2"},
    {"\u03A3.\u03A3.\u03A3", "\u03C3.\u03C3.\u03C2"},
    {"a\u03A3", "a\u03C2"},
    {"a\u03A3b", "a\u03C3b"},
    {"\u0391\u03A3''''\u0391", "\u03B1\u03C3''''\u03B1"},
    {"\u0391\u03A3''''1", "\u03B1\u03C2''''1"},
    {"1''\u03A3", "1''\u03C3"},
    {"\u0391\u0301\u0301\u03A3\u0301\u0301", "\u03B1\u0301\u0301\u03C2\u0301\u0301"},
    {"\u0391\u0301\u0301\u03A3\u0301\u0301B", "\u03B1\u0301\u0301\u03C3\u0301\u0301b"},
    {"\u0391\u03A3 \u0391", "\u03B1\u03C2 \u03B1"},
    // Case-ignorable comes first: a character that is also cased is skipped.
    {"\u02B0\u03A3", "\u02B0\u03C3"},
    {"\u0391\u03A3\u02B0", "\u03B1\u03C2\u02B0"},
    {"\u0391\u03A3\u02B0\u0391", "\u03B1\u03C3\u02B0\u03B1"},
    {"\u0391\u03A3\u0345", "\u03B1\u03C2\u0345"},
    // Growing and multi-character mappings beside a sigma.
    {"\u0130\u03A3", "i\u0307\u03C2"},
    {"\u03A3\u023A", "\u03C3\u2C65"},
    {"\u023A\u03A3", "\u2C65\u03C2"},
    {"\U00010400\u03A3", "\U00010428\u03C2"},
    {"\U00010400''\u03A3''\U00010400", "\U00010428''\u03C3''\U00010428"},
    {"\u4E2D\u03A3", "\u4E2D\u03C3"},
    {"\u03A3\u4E2D\u03A3", "\u03C3\u4E2D\u03C3"},
    {"\u00C9\u0130\u023A\u03A3\u0130\u03A3''\u023A\u03A3.",
     "\u00E9i\u0307\u2C65\u03C3i\u0307\u03C3''\u2C65\u03C2."},
};

TEST(UnicodeLower, OneCallGivesTheUnicodeMapping) {
  for (const Lowered& c : kContextCases) {
    EXPECT_EQ(unicode_lower(c.text), c.expected) << "text: " << c.text;
  }
}

// Every piece size from one byte (a cut at every code point) to the whole
// text: the result never depends on where the cuts fall.
TEST(UnicodeLower, PiecesAgreeWithOneCall) {
  for (const Lowered& c : kContextCases) {
    for (size_t piece = 1; piece <= c.text.size(); ++piece) {
      EXPECT_EQ(unicode_lower(c.text, piece), c.expected)
          << "text: " << c.text << " piece bytes: " << piece;
    }
  }
}

// Runs of case-ignorable characters longer than a piece: the nearest cased
// neighbour lies several cuts away on either side.
TEST(UnicodeLower, IgnorableRunsSpanningSeveralPieces) {
  const size_t kPieces[] = {1, 2, 3, 5, 7, 16, 33};
  std::string run;
  for (int i = 0; i < 40; ++i) run += "\u0301";
  const Lowered cases[] = {
      {"\u0391" + run + "\u03A3" + run, "\u03B1" + run + "\u03C2" + run},
      {"\u0391" + run + "\u03A3" + run + "B", "\u03B1" + run + "\u03C3" + run + "b"},
      {"1" + run + "\u03A3" + run, "1" + run + "\u03C3" + run},
      {run + "\u03A3" + run + "\u03A3" + run, run + "\u03C3" + run + "\u03C2" + run},
      {"A" + run + "\u03A3" + run + "\u03A3" + run, "a" + run + "\u03C3" + run + "\u03C2" + run},
  };
  for (const Lowered& c : cases) {
    ASSERT_EQ(unicode_lower(c.text), c.expected);
    for (const size_t piece : kPieces) {
      EXPECT_EQ(unicode_lower(c.text, piece), c.expected) << "piece bytes: " << piece;
    }
  }
}

TEST(UnicodeLower, PieceSizeBounds) {
  EXPECT_EQ(unicode_lower("\u00C9", kLowerCasePieceBytes), "\u00E9");
  EXPECT_THROW(unicode_lower("\u00C9", kLowerCasePieceBytes + 1), InvariantFailure);
  EXPECT_THROW(unicode_lower("\u00C9", 0), InvariantFailure);
}

// Texts just longer than the default piece, with a sigma on each side of
// the first cut. Compared whole but reported by their ends: a failure
// message of 64 MiB helps no one.
TEST(UnicodeLower, TextLongerThanOnePiece) {
  constexpr size_t kPiece = kLowerCasePieceBytes;
  const auto expect_lowered = [](const std::string& text, const std::string& expected) {
    const std::string lowered = unicode_lower(text);
    EXPECT_TRUE(lowered == expected) << "ends in: " << lowered.substr(lowered.size() - 8);
  };
  // The cut falls before the sigma, which follows a cased letter.
  expect_lowered("\u00C9" + std::string(kPiece - 3, 'a') + "\u03A3.",
                 "\u00E9" + std::string(kPiece - 3, 'a') + "\u03C2.");
  // The cut falls after the sigma, which precedes a cased letter.
  expect_lowered("\u00C9" + std::string(kPiece - 4, 'a') + "\u03A3b",
                 "\u00E9" + std::string(kPiece - 4, 'a') + "\u03C3b");
}

}  // namespace
}  // namespace nolra_utils::internal
