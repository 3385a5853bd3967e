// The tokenizer's state, its helpers and its lexing of strings, shared by
// the files that lex each kind of token (internal):
//
//   lexer.cc        the entry (tokenize), indentation, lines, comments,
//                   names, numbers, operators and brackets
//   lex_strings.cc  string literals and the text of f-strings
//   scans.h         the scans of byte runs that both use
#ifndef PYPARSER_SRC_TOKENIZER_H_
#define PYPARSER_SRC_TOKENIZER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyparser/lexer.h"

namespace pyparser::internal {

// A table of a byte property, for lookups in loops over bytes.
template <class F>
constexpr std::array<uint8_t, 256> make_byte_table(F f) {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(f(static_cast<unsigned char>(c)));
  return table;
}

// What the tokenizer is inside of, innermost last.
enum class ModeKind : uint8_t {
  kFString,  // the literal text of an f-string
  kSpec,     // the literal text of a format spec
  kField,    // the expression of a replacement field
};

struct Mode {
  ModeKind kind;
  uint8_t quote;
  bool triple;
  bool raw;
  uint32_t start;     // start of the f-string (kFString), of the field's "{" (kField)
  int bracket_level;  // kField: the bracket depth just after its "{"
};

struct Bracket {
  char c;
  uint32_t pos;
};

constexpr char closing_bracket(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

// The state of one run of the tokenizer and what lexes strings in it. The
// tokenizer of lexer.cc, which lexes everything else, extends it there, so
// that its own functions stay local to that file (and inline into its
// loops).
class TokenizerState {
 protected:
  TokenizerState(std::string_view src, std::vector<Token>& tokens, std::vector<TextRange>& comments)
      : src_(src),
        bytes_(reinterpret_cast<const unsigned char*>(src.data())),
        n_(static_cast<uint32_t>(src.size())),
        tokens_(tokens),
        comments_(comments) {}

  char at(uint32_t p) const { return p < n_ ? src_[p] : '\0'; }
  unsigned char byte(uint32_t p) const { return bytes_[p]; }
  void emit(TokenKind kind, uint32_t start, uint32_t end, uint8_t flags = 0) {
    tokens_.push_back(Token{kind, flags, start, end});
    line_has_tokens_ = true;
  }
  bool fail(std::string message, uint32_t start, uint32_t end) {
    if (!error_) error_ = SyntaxError{std::move(message), {start, end < start ? start : end}};
    return false;
  }
  bool in_fstring_literal() const {
    return !modes_.empty() && modes_.back().kind != ModeKind::kField;
  }
  // Inside a replacement field, at the bracket level of its "{".
  bool at_field_top() const {
    return !modes_.empty() && modes_.back().kind == ModeKind::kField &&
           modes_.back().bracket_level == level_;
  }
  // The innermost f-string (not a spec or field) being lexed, or null.
  const Mode* innermost_fstring() const {
    for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) {
      if (it->kind == ModeKind::kFString) return &*it;
    }
    return nullptr;
  }
  bool open_bracket(char c, uint32_t p) {
    if (level_ >= kMaxBracketDepth) return fail("too many nested parentheses", p, p + 1);
    brackets_[level_++] = Bracket{c, p};
    return true;
  }
  bool close_bracket(char c, uint32_t p) {
    if (level_ == 0) return fail(std::string("unmatched '") + c + "'", p, p + 1);
    char open = brackets_[level_ - 1].c;
    if (c != closing_bracket(open)) {
      return fail(std::string("closing parenthesis '") + c +
                      "' does not match opening parenthesis '" + open + "'",
                  p, p + 1);
    }
    --level_;
    return true;
  }

  // At the quote of a string literal (after its prefix, from `start`): the
  // literal, or the start of an f-string.
  bool lex_string(uint32_t start, uint8_t flags);
  // In the literal text of an f-string or format spec: up to the next
  // token.
  bool lex_fstring_literal();

  std::string_view src_;
  const unsigned char* bytes_;
  uint32_t n_;
  uint32_t pos_ = 0;
  bool done_ = false;  // the end marker is out
  std::vector<Token>& tokens_;
  std::vector<TextRange>& comments_;
  std::optional<SyntaxError> error_;

  bool atbol_ = true;
  bool line_has_tokens_ = false;
  int indent_ = 0;
  int indstack_[kMaxIndentLevels] = {0};
  int altindstack_[kMaxIndentLevels] = {0};
  Bracket brackets_[kMaxBracketDepth];
  int level_ = 0;
  std::vector<Mode> modes_;
  int fstring_depth_ = 0;
  // Set by the ":" that starts a format spec, cleared when a replacement
  // field closes: only until then does a line break end a single-quoted
  // f-string's format spec (the rest of the field is then lexed as code).
  bool spec_line_break_ends_ = false;
};

}  // namespace pyparser::internal

#endif  // PYPARSER_SRC_TOKENIZER_H_
