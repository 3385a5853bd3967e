// Tokens of Python source text.
//
// A Token is a plain value: its kind, a few flag bits and the byte range it
// covers in the source, whose bytes are its text (never copied). tokenize()
// (lexer.h) makes them.
#ifndef PYPARSER_TOKEN_H_
#define PYPARSER_TOKEN_H_

#include <cstdint>

namespace pyparser {

// A half-open byte range [start, end) into the source text.
struct TextRange {
  uint32_t start = 0;
  uint32_t end = 0;

  constexpr uint32_t length() const { return end - start; }
  friend constexpr bool operator==(TextRange a, TextRange b) {
    return a.start == b.start && a.end == b.end;
  }
};

enum class TokenKind : uint8_t {
  kEndMarker,
  kName,
  kNumber,
  kString,         // a complete string or bytes literal, prefix and quotes included
  kFStringStart,   // f-string prefix and opening quote
  kFStringMiddle,  // literal text of an f-string (or of a format spec)
  kFStringEnd,     // closing quote of an f-string
  kNewline,
  kIndent,
  kDedent,
  // Operators and delimiters.
  kLPar,
  kRPar,
  kLSqb,
  kRSqb,
  kLBrace,
  kRBrace,
  kColon,
  kComma,
  kSemi,
  kDot,
  kEllipsis,
  kArrow,
  kColonEqual,
  kAt,
  kAtEqual,
  kPlus,
  kMinus,
  kStar,
  kSlash,
  kDoubleSlash,
  kPercent,
  kDoubleStar,
  kVBar,
  kAmper,
  kCircumflex,
  kTilde,
  kLeftShift,
  kRightShift,
  kLess,
  kGreater,
  kEqual,
  kEqEqual,
  kNotEqual,
  kLessEqual,
  kGreaterEqual,
  kExclamation,
  kPlusEqual,
  kMinusEqual,
  kStarEqual,
  kSlashEqual,
  kDoubleSlashEqual,
  kPercentEqual,
  kDoubleStarEqual,
  kVBarEqual,
  kAmperEqual,
  kCircumflexEqual,
  kLeftShiftEqual,
  kRightShiftEqual,
  // Hard keywords.
  kFalse,
  kNone,
  kTrue,
  kAnd,
  kAs,
  kAssert,
  kAsync,
  kAwait,
  kBreak,
  kClass,
  kContinue,
  kDef,
  kDel,
  kElif,
  kElse,
  kExcept,
  kFinally,
  kFor,
  kFrom,
  kGlobal,
  kIf,
  kImport,
  kIn,
  kIs,
  kLambda,
  kNonlocal,
  kNot,
  kOr,
  kPass,
  kRaise,
  kReturn,
  kTry,
  kWhile,
  kWith,
  kYield,
};

// Flag bits of a token.
enum TokenFlags : uint8_t {
  // kString / kFStringStart: the prefix letters present, and whether the
  // quotes are tripled.
  kStrRaw = 1 << 0,
  kStrBytes = 1 << 1,
  kStrUnicode = 1 << 2,  // the "u" prefix
  kStrFormat = 1 << 3,
  kStrTriple = 1 << 4,
  // kName: the identifier holds non-ASCII characters.
  kNameNonAscii = 1 << 0,
  // kNumber: kind of number literal.
  kNumInt = 1 << 0,
  kNumFloat = 1 << 1,
  kNumImaginary = 1 << 2,
  // kFStringMiddle: literal text of a format spec (inside a replacement field).
  // A middle also has kStrRaw when its escapes are taken as written: text of
  // a raw f-string outside format specs (a spec's text is always decoded).
  kMiddleInFormatSpec = 1 << 6,
};

// Number of prefix letters (0 to 2) of a string token with the given flags.
constexpr uint32_t string_prefix_length(uint8_t flags) {
  return ((flags & kStrRaw) ? 1u : 0u) + ((flags & kStrBytes) ? 1u : 0u) +
         ((flags & kStrUnicode) ? 1u : 0u) + ((flags & kStrFormat) ? 1u : 0u);
}
constexpr uint32_t string_quote_length(uint8_t flags) { return (flags & kStrTriple) ? 3u : 1u; }

struct Token {
  TokenKind kind = TokenKind::kEndMarker;
  uint8_t flags = 0;
  uint32_t start = 0;
  uint32_t end = 0;

  constexpr TextRange range() const { return {start, end}; }
};

}  // namespace pyparser

#endif  // PYPARSER_TOKEN_H_
