// The tokenizer of Python 3.13 source text.
//
// tokenize() turns a whole UTF-8 text into tokens in one pass, following the
// rules of CPython's tokenizer: indentation (INDENT/DEDENT, tab consistency,
// at most kMaxIndentLevels levels), implicit and explicit line joining,
// bracket matching (at most kMaxBracketDepth open brackets), number, string
// and f-string literals (f-strings are split into start/middle/end tokens with
// the replacement fields tokenized in between, as in Python 3.12 and later),
// comments and identifiers (checked against XID_Start/XID_Continue).
//
// Thread-safety: tokenize() is reentrant; it keeps no state between calls.
#ifndef PYPARSER_LEXER_H_
#define PYPARSER_LEXER_H_

#include <optional>
#include <string_view>
#include <vector>

#include "pyparser/error.h"
#include "pyparser/token.h"
#include "pyparser/utf8.h"

namespace pyparser {

// Limits, the same as CPython's.
inline constexpr int kMaxBracketDepth = 200;    // open (, [ and { at once
inline constexpr int kMaxIndentLevels = 100;    // indentation stack, the base level included
inline constexpr int kMaxFStringNesting = 150;  // f-string levels, the text around them counted
inline constexpr uint32_t kMaxIntDigits =
    4300;  // digits of a decimal int literal (CPython's conversion limit)

// Largest text accepted: offsets are 32-bit.
inline constexpr size_t kMaxSourceSize = 0xFFFFFFF0u;

// Tokenizes `source`. On success fills `tokens` (ending with kEndMarker) and
// `comments` (the range of each comment, "#" to the end of its line without
// the line break, in order) and returns nullopt. On the first lexical error
// returns it; the vectors then hold what was produced before the error.
// A leading UTF-8 byte-order mark is skipped. Offsets count from the start of
// `source`, mark included. With Utf8::kValid the caller vouches for the
// text's UTF-8, which is then not checked again.
std::optional<SyntaxError> tokenize(std::string_view source, std::vector<Token>& tokens,
                                    std::vector<TextRange>& comments, Utf8 utf8 = Utf8::kUnchecked);

}  // namespace pyparser

#endif  // PYPARSER_LEXER_H_
