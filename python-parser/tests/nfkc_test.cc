// NFKC of names, in pieces cut at normalization boundaries.
#include <gtest/gtest.h>

#include <string>

#include "src/unicode.h"

namespace pyparser::internal {
namespace {

// Texts whose normal form depends on neighbours: a composing acute, Hangul
// jamo that compose to one syllable (L V T, three bytes each, with no
// boundary before V or T), marks reordered by combining class, compatibility
// ligatures and a squared word that expand, and a decomposing mark.
struct Normalized {
  std::string text;
  std::string expected;
};

const Normalized kCases[] = {
    {"e\u0301", "\u00E9"},
    {"\u1100\u1161\u11A8", "\uAC01"},
    {"a\u0301\u0328", "\u0105\u0301"},
    {"\uFB01x", "fix"},
    {"\u3300", "\u30A2\u30D1\u30FC\u30C8"},
    {"x\u0344", "\u1E8D\u0301"},
    {"e\u0301x\u1100\u1161\u11A8y\uFB01\u3300a\u0301\u0328z\u212B",
     "\u00E9x\uAC01yfi\u30A2\u30D1\u30FC\u30C8\u0105\u0301z\u00C5"},
};

// Every piece size that nfkc_fits() allows gives the one-pass result; the
// longest stretch without a boundary is the jamo syllable's nine bytes.
TEST(Nfkc, PiecesCutAtBoundariesAgreeWithOnePass) {
  for (const Normalized& c : kCases) {
    EXPECT_EQ(nfkc(c.text), c.expected) << "text: " << c.text;
    for (size_t piece = 9; piece <= c.text.size(); ++piece) {
      EXPECT_TRUE(nfkc_fits(c.text, piece)) << "text: " << c.text << " piece bytes: " << piece;
      EXPECT_EQ(nfkc(c.text, piece), c.expected) << "text: " << c.text << " piece bytes: " << piece;
    }
  }
}

TEST(Nfkc, FitsOnlyWhenNoStretchOutgrowsAPiece) {
  struct Case {
    std::string text;
    size_t piece_bytes;
    bool fits;
  };
  const Case cases[] = {
      {"", 1, true},
      {"abc", 1, true},
      {"\u00E9\u00E9", 2, true},
      {"e\u0301", 2, false},  // "e" and its acute make one stretch of 3 bytes
      {"e\u0301", 3, true},
      {"xe\u0301", 3, true},
      {"\u1100\u1161\u11A8z", 8, false},
      {"\u1100\u1161\u11A8z", 9, true},
      {"a\u0301\u0301\u0301b", 6, false},
      {"a\u0301\u0301\u0301b", 7, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nfkc_fits(c.text, c.piece_bytes), c.fits)
        << "text: " << c.text << " piece bytes: " << c.piece_bytes;
  }
}

}  // namespace
}  // namespace pyparser::internal
