#include "pyparser/lexer.h"

#include <cstring>
#include <string>

#include "strings.h"
#include "unicode.h"

namespace pyparser {
namespace {

using internal::decode_utf8;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_xdigit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
constexpr bool is_ident_char(unsigned char c) { return is_ident_start(c) || is_digit(static_cast<char>(c)); }

struct IdentTable {
  bool v[256];
  constexpr IdentTable() : v() {
    for (int c = 0; c < 256; ++c) v[c] = is_ident_char(static_cast<unsigned char>(c));
  }
};
constexpr IdentTable kIdentChar;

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
  uint32_t start;        // start of the f-string (kFString), of the field's "{" (kField)
  int bracket_level;     // kField: the bracket depth just after its "{"
};

struct Bracket {
  char c;
  uint32_t pos;
};

class Tokenizer {
 public:
  Tokenizer(std::string_view src, std::vector<Token>& tokens, std::vector<TextRange>& comments)
      : src_(src), n_(static_cast<uint32_t>(src.size())), tokens_(tokens), comments_(comments) {}

  std::optional<SyntaxError> run();

 private:
  char at(uint32_t p) const { return p < n_ ? src_[p] : '\0'; }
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

  bool at_line_start();
  bool next_token();
  bool lex_name();
  bool lex_number();
  bool lex_string(uint32_t start, uint8_t flags);
  bool lex_fstring_literal();
  bool lex_operator();
  bool verify_end_of_number(uint32_t p, const char* kind);
  bool decimal_tail(uint32_t* p);
  bool open_bracket(char c, uint32_t p);
  bool close_bracket(char c, uint32_t p);
  bool end_of_input();

  std::string_view src_;
  uint32_t n_;
  uint32_t pos_ = 0;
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

std::optional<SyntaxError> Tokenizer::run() {
  if (src_.size() > kMaxSourceSize) {
    return SyntaxError{"source text is too large", {0, 0}};
  }
  size_t bad = internal::find_invalid_utf8(src_);
  if (bad != std::string_view::npos) {
    return SyntaxError{"source text is not valid UTF-8", {static_cast<uint32_t>(bad), static_cast<uint32_t>(bad + 1)}};
  }
  const void* nul = std::memchr(src_.data(), 0, src_.size());
  if (nul != nullptr) {
    auto p = static_cast<uint32_t>(static_cast<const char*>(nul) - src_.data());
    return SyntaxError{"source text cannot contain NUL bytes", {p, p + 1}};
  }
  if (n_ >= 3 && static_cast<unsigned char>(src_[0]) == 0xEF && static_cast<unsigned char>(src_[1]) == 0xBB &&
      static_cast<unsigned char>(src_[2]) == 0xBF) {
    pos_ = 3;
  }
  tokens_.reserve(tokens_.size() + n_ / 4 + 16);
  for (;;) {
    if (!next_token()) break;
    if (!tokens_.empty() && tokens_.back().kind == TokenKind::kEndMarker) break;
  }
  return error_;
}

// Indentation at the start of a logical line; also skips blank lines.
bool Tokenizer::at_line_start() {
  atbol_ = false;
  int col = 0, altcol = 0, cont_line_col = 0;
  for (;;) {
    char c = at(pos_);
    if (pos_ >= n_) break;
    if (c == ' ') {
      ++col; ++altcol; ++pos_;
    } else if (c == '\t') {
      col = (col / 8 + 1) * 8;
      altcol = altcol + 1;
      ++pos_;
    } else if (c == '\f') {
      col = altcol = 0;
      ++pos_;
    } else if (c == '\\') {
      cont_line_col = cont_line_col ? cont_line_col : col;
      char d = at(pos_ + 1);
      uint32_t bs = pos_;
      if (d == '\n') pos_ += 2;
      else if (d == '\r') pos_ += at(pos_ + 2) == '\n' ? 3 : 2;
      else if (pos_ + 1 >= n_) return fail("unexpected end of file after line continuation", pos_, pos_ + 1);
      else return fail("unexpected character after line continuation character", pos_, pos_ + 1);
      if (pos_ >= n_) return fail("unexpected end of file after line continuation", bs, pos_);
    } else {
      break;
    }
  }
  char c = at(pos_);
  if (pos_ >= n_ || c == '#' || c == '\n' || c == '\r') return true;  // blank line
  if (level_ != 0) return true;
  if (cont_line_col) {
    col = cont_line_col;
    altcol = cont_line_col;
  }
  if (col == indstack_[indent_]) {
    if (altcol != altindstack_[indent_]) return fail("inconsistent use of tabs and spaces in indentation", pos_, pos_);
  } else if (col > indstack_[indent_]) {
    if (indent_ + 1 >= kMaxIndentLevels) return fail("too many levels of indentation", pos_, pos_);
    if (altcol <= altindstack_[indent_]) return fail("inconsistent use of tabs and spaces in indentation", pos_, pos_);
    ++indent_;
    indstack_[indent_] = col;
    altindstack_[indent_] = altcol;
    emit(TokenKind::kIndent, pos_, pos_);
  } else {
    while (indent_ > 0 && col < indstack_[indent_]) {
      --indent_;
      emit(TokenKind::kDedent, pos_, pos_);
    }
    if (col != indstack_[indent_]) return fail("unindent does not match any outer indentation level", pos_, pos_);
    if (altcol != altindstack_[indent_]) return fail("inconsistent use of tabs and spaces in indentation", pos_, pos_);
  }
  line_has_tokens_ = false;
  return true;
}

bool Tokenizer::end_of_input() {
  if (!modes_.empty()) {
    const Mode* fs = nullptr;
    for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) {
      if (it->kind == ModeKind::kFString) { fs = &*it; break; }
    }
    uint32_t s = fs ? fs->start : pos_;
    return fail(fs && fs->triple ? "unterminated triple-quoted f-string literal" : "unterminated f-string literal", s, n_);
  }
  if (level_ > 0) {
    const Bracket& b = brackets_[level_ - 1];
    return fail(std::string("'") + b.c + "' was never closed", b.pos, b.pos + 1);
  }
  if (line_has_tokens_ && !tokens_.empty() && tokens_.back().kind != TokenKind::kNewline) {
    emit(TokenKind::kNewline, n_, n_);
  }
  while (indent_ > 0) {
    --indent_;
    emit(TokenKind::kDedent, n_, n_);
  }
  emit(TokenKind::kEndMarker, n_, n_);
  return true;
}

bool Tokenizer::next_token() {
  if (in_fstring_literal()) return lex_fstring_literal();
  if (atbol_ && modes_.empty()) {
    if (!at_line_start()) return false;
  }
  // Skip spaces.
  for (;;) {
    char c = at(pos_);
    if (c == ' ' || c == '\t' || c == '\f') {
      ++pos_;
    } else {
      break;
    }
  }
  if (pos_ >= n_) return end_of_input();
  uint32_t start = pos_;
  char c = src_[pos_];
  if (c == '#') {
    const char* base = src_.data();
    const void* nl = std::memchr(base + pos_, '\n', n_ - pos_);
    uint32_t e = nl ? static_cast<uint32_t>(static_cast<const char*>(nl) - base) : n_;
    const void* cr = std::memchr(base + pos_, '\r', e - pos_);
    if (cr) e = static_cast<uint32_t>(static_cast<const char*>(cr) - base);
    comments_.push_back({pos_, e});
    pos_ = e;
    return true;
  }
  if (c == '\n' || c == '\r') {
    pos_ += (c == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
    if (level_ > 0 || !modes_.empty()) return true;  // implicit line joining
    if (line_has_tokens_) {
      emit(TokenKind::kNewline, start, pos_);
      line_has_tokens_ = false;
    }
    atbol_ = true;
    return true;
  }
  if (c == '\\') {
    char d = at(pos_ + 1);
    if (d == '\n') { pos_ += 2; }
    else if (d == '\r') { pos_ += at(pos_ + 2) == '\n' ? 3 : 2; }
    else if (pos_ + 1 >= n_) return fail("unexpected end of file after line continuation", pos_, pos_ + 1);
    else return fail("unexpected character after line continuation character", pos_, pos_ + 1);
    if (pos_ >= n_) return fail("unexpected end of file after line continuation", start, pos_);
    return true;
  }
  if (is_ident_start(static_cast<unsigned char>(c))) return lex_name();
  if (is_digit(c) || (c == '.' && is_digit(at(pos_ + 1)))) return lex_number();
  if (c == '"' || c == '\'') return lex_string(start, 0);
  return lex_operator();
}

bool Tokenizer::lex_name() {
  uint32_t start = pos_;
  // String prefixes.
  bool saw_b = false, saw_r = false, saw_u = false, saw_f = false;
  for (;;) {
    char c = at(pos_);
    if (!(saw_b || saw_u || saw_f) && (c == 'b' || c == 'B')) saw_b = true;
    else if (!(saw_b || saw_u || saw_r || saw_f) && (c == 'u' || c == 'U')) saw_u = true;
    else if (!(saw_r || saw_u) && (c == 'r' || c == 'R')) saw_r = true;
    else if (!(saw_f || saw_b || saw_u) && (c == 'f' || c == 'F')) saw_f = true;
    else break;
    ++pos_;
    char q = at(pos_);
    if (q == '"' || q == '\'') {
      uint8_t flags = (saw_b ? kStrBytes : 0) | (saw_r ? kStrRaw : 0) | (saw_u ? kStrUnicode : 0) | (saw_f ? kStrFormat : 0);
      return lex_string(start, flags);
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(src_.data());
  uint32_t p = pos_;
  unsigned char high = 0;
  while (p < n_ && kIdentChar.v[bytes[p]]) {
    high |= bytes[p];
    ++p;
  }
  pos_ = p;
  bool non_ascii = (high & 0x80) != 0;
  if (non_ascii) {
    uint32_t p = start;
    bool first = true;
    while (p < pos_) {
      uint32_t cp;
      int len = decode_utf8(src_, p, &cp);
      bool ok = first ? (cp == '_' || internal::is_xid_start(cp)) : internal::is_xid_continue(cp);
      if (!ok) {
        char buf[64];
        if (internal::is_printable(cp)) {
          std::string ch(src_.substr(p, len));
          std::snprintf(buf, sizeof buf, "' (U+%04X)", cp);
          return fail("invalid character '" + ch + buf, p, p + len);
        }
        std::snprintf(buf, sizeof buf, "invalid non-printable character U+%04X", cp);
        return fail(buf, p, p + len);
      }
      first = false;
      p += len;
    }
    emit(TokenKind::kName, start, pos_, kNameNonAscii);
    return true;
  }
  std::string_view text = src_.substr(start, pos_ - start);
  emit(keyword_kind(text), start, pos_);
  return true;
}

// After a number: a letter, digit or underscore is an error, except the start
// of a keyword that can follow a number in valid code ("1if x else y").
bool Tokenizer::verify_end_of_number(uint32_t p, const char* kind) {
  char c = at(p);
  bool keyword_like = false;
  auto looking_at = [&](const char* s) { return src_.substr(p + 1, std::strlen(s)) == s; };
  switch (c) {
    case 'a': keyword_like = looking_at("nd"); break;
    case 'e': keyword_like = looking_at("lse"); break;
    case 'f': keyword_like = looking_at("or"); break;
    case 'i': keyword_like = at(p + 1) == 'f' || at(p + 1) == 'n' || at(p + 1) == 's'; break;
    case 'o': keyword_like = looking_at("r"); break;
    case 'n': keyword_like = looking_at("ot"); break;
    default: break;
  }
  if (keyword_like) return true;
  if (p < n_ && static_cast<unsigned char>(c) < 0x80 && is_ident_char(static_cast<unsigned char>(c))) {
    return fail(std::string("invalid ") + kind + " literal", pos_, p + 1);
  }
  return true;
}

// Digits with single underscores between them; *p is on the first digit.
bool Tokenizer::decimal_tail(uint32_t* p) {
  for (;;) {
    while (is_digit(at(*p))) ++*p;
    if (at(*p) != '_') return true;
    ++*p;
    if (!is_digit(at(*p))) return fail("invalid decimal literal", pos_, *p);
  }
}

bool Tokenizer::lex_number() {
  uint32_t start = pos_;
  uint32_t p = pos_;
  uint8_t kind = kNumInt;
  auto finish = [&](uint32_t end) {
    emit(TokenKind::kNumber, start, end, kind);
    pos_ = end;
    return true;
  };
  auto radix = [&](const char* name, auto is_ok_digit) -> bool {
    p += 2;
    char c = at(p);
    do {
      if (c == '_') c = at(++p);
      if (!is_ok_digit(c)) {
        if (is_digit(c)) return fail(std::string("invalid digit '") + c + "' in " + name + " literal", start, p + 1);
        return fail(std::string("invalid ") + name + " literal", start, p);
      }
      do { c = at(++p); } while (is_ok_digit(c));
    } while (c == '_');
    if (is_digit(c)) return fail(std::string("invalid digit '") + c + "' in " + name + " literal", start, p + 1);
    if (!verify_end_of_number(p, name)) return false;
    return finish(p);
  };
  char c = at(p);
  bool fraction = false, exponent = false, imaginary = false;
  if (c == '.') {
    ++p;
    fraction = true;
  } else if (c == '0') {
    char x = at(p + 1);
    if (x == 'x' || x == 'X') return radix("hexadecimal", [](char d) { return is_xdigit(d); });
    if (x == 'o' || x == 'O') return radix("octal", [](char d) { return d >= '0' && d <= '7'; });
    if (x == 'b' || x == 'B') return radix("binary", [](char d) { return d == '0' || d == '1'; });
    ++p;
    bool nonzero = false;
    for (;;) {
      if (at(p) == '_') {
        ++p;
        if (!is_digit(at(p))) return fail("invalid decimal literal", start, p);
      }
      if (at(p) != '0') break;
      ++p;
    }
    uint32_t zeros_end = p;
    if (is_digit(at(p))) {
      nonzero = true;
      if (!decimal_tail(&p)) return false;
    }
    c = at(p);
    if (c == '.') { ++p; fraction = true; }
    else if (c == 'e' || c == 'E') exponent = true;
    else if (c == 'j' || c == 'J') imaginary = true;
    else if (nonzero) {
      return fail("leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers",
                  start, zeros_end);
    }
  } else {
    if (!decimal_tail(&p)) return false;
    if (at(p) == '.') { ++p; fraction = true; }
    else if (at(p) == 'e' || at(p) == 'E') exponent = true;
    else if (at(p) == 'j' || at(p) == 'J') imaginary = true;
  }
  if (fraction) {
    kind = kNumFloat;
    if (is_digit(at(p)) && !decimal_tail(&p)) return false;
    if (at(p) == 'e' || at(p) == 'E') exponent = true;
    else if (at(p) == 'j' || at(p) == 'J') imaginary = true;
  }
  if (exponent) {
    uint32_t e = p;
    ++p;
    if (at(p) == '+' || at(p) == '-') {
      ++p;
      if (!is_digit(at(p))) return fail("invalid decimal literal", start, p);
    } else if (!is_digit(at(p))) {
      // "1else": the number ends before the "e".
      if (!verify_end_of_number(e, "decimal")) return false;
      return finish(e);
    }
    kind = kNumFloat;
    if (!decimal_tail(&p)) return false;
    if (at(p) == 'j' || at(p) == 'J') imaginary = true;
  }
  if (imaginary) {
    kind = kNumImaginary;
    ++p;
    if (!verify_end_of_number(p, "imaginary")) return false;
    return finish(p);
  }
  if (!verify_end_of_number(p, "decimal")) return false;
  if (kind == kNumInt) {
    uint32_t digits = 0;
    for (uint32_t i = start; i < p; ++i) digits += src_[i] != '_';
    if (digits > kMaxIntDigits) {
      return fail("decimal integer literal has more than " + std::to_string(kMaxIntDigits) + " digits", start, p);
    }
  }
  return finish(p);
}

bool Tokenizer::lex_string(uint32_t start, uint8_t flags) {
  char q = at(pos_);
  bool triple = at(pos_ + 1) == q && at(pos_ + 2) == q;
  if (triple) flags |= kStrTriple;
  if (q == '"') flags |= kStrDoubleQuote;
  uint32_t qlen = triple ? 3 : 1;
  if (flags & kStrFormat) {
    if (fstring_depth_ + 1 >= kMaxFStringNesting) return fail("too many nested f-strings", start, pos_ + qlen);
    pos_ += qlen;
    emit(TokenKind::kFStringStart, start, pos_, flags);
    modes_.push_back(Mode{ModeKind::kFString, static_cast<uint8_t>(q), triple, (flags & kStrRaw) != 0, start, 0});
    ++fstring_depth_;
    return true;
  }
  uint32_t p = pos_ + qlen;
  uint32_t content_start = p;
  bool is_bytes = (flags & kStrBytes) != 0;
  // Bytes that need a look: the quote, backslashes, line breaks and, in
  // bytes literals, anything not ASCII.
  const auto* text = reinterpret_cast<const unsigned char*>(src_.data());
  const auto quote_byte = static_cast<unsigned char>(q);
  for (;;) {
    while (p < n_) {
      unsigned char b = text[p];
      if (b == quote_byte || b == '\\' || b == '\n' || b == '\r' || (b >= 0x80 && is_bytes)) break;
      ++p;
    }
    if (p >= n_) {
      if (triple) return fail("unterminated triple-quoted string literal", start, n_);
      return fail("unterminated string literal", start, n_);
    }
    char c = src_[p];
    if (c == q && (!triple || (at(p + 1) == q && at(p + 2) == q))) break;
    if (c == '\\') {
      if (p + 1 >= n_) {  // a backslash at the very end: unterminated
        p = n_;
        continue;
      }
      p += (at(p + 1) == '\r' && at(p + 2) == '\n') ? 3 : 2;
      continue;
    }
    if ((c == '\n' || c == '\r') && !triple) return fail("unterminated string literal", start, p);
    if (is_bytes && static_cast<unsigned char>(c) >= 0x80) {
      return fail("bytes can only contain ASCII literal characters", start, p + 1);
    }
    ++p;
  }
  uint32_t content_end = p;
  pos_ = p + qlen;
  if (!(flags & kStrRaw)) {
    internal::EscapeProblem problem;
    if (!internal::check_escapes(src_.substr(content_start, content_end - content_start), is_bytes, &problem)) {
      uint32_t s = content_start + static_cast<uint32_t>(problem.offset);
      return fail(problem.message, s, s + static_cast<uint32_t>(problem.length));
    }
  }
  emit(TokenKind::kString, start, pos_, flags);
  return true;
}

bool Tokenizer::lex_fstring_literal() {
  Mode& m = modes_.back();
  bool spec = m.kind == ModeKind::kSpec;
  // Quote and raw-ness come from the enclosing f-string.
  const Mode* fs = &m;
  if (spec) {
    for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) {
      if (it->kind == ModeKind::kFString) { fs = &*it; break; }
    }
  }
  char q = static_cast<char>(fs->quote);
  bool triple = fs->triple;
  bool raw = fs->raw;
  uint32_t start = pos_;
  uint32_t p = pos_;
  uint8_t mflags = static_cast<uint8_t>((raw ? kStrRaw : 0) | (spec ? kMiddleInFormatSpec : 0));
  auto emit_middle = [&]() {
    if (p > start) {
      if (!raw) {
        internal::EscapeProblem problem;
        if (!internal::check_escapes(src_.substr(start, p - start), false, &problem)) {
          uint32_t s = start + static_cast<uint32_t>(problem.offset);
          return fail(problem.message, s, s + static_cast<uint32_t>(problem.length));
        }
      }
      emit(TokenKind::kFStringMiddle, start, p, mflags);
    }
    return true;
  };
  for (;;) {
    if (p >= n_) {
      return fail(triple ? "unterminated triple-quoted f-string literal" : "unterminated f-string literal", fs->start, n_);
    }
    char c = src_[p];
    if (c == q && (!triple || (at(p + 1) == q && at(p + 2) == q))) {
      if (spec) return fail("f-string: expecting '}'", p, p + 1);
      if (!emit_middle()) return false;
      uint32_t qlen = triple ? 3 : 1;
      emit(TokenKind::kFStringEnd, p, p + qlen);
      pos_ = p + qlen;
      modes_.pop_back();
      --fstring_depth_;
      return true;
    }
    if ((c == '\n' || c == '\r') && !triple) {
      if (spec && spec_line_break_ends_) {
        // The line break ends the format spec; the field goes on as code,
        // where the break is only whitespace.
        if (!emit_middle()) return false;
        spec_line_break_ends_ = false;
        modes_.pop_back();
        pos_ = p;
        return true;
      }
      return fail("unterminated f-string literal", fs->start, p);
    }
    if (c == '\\') {
      char d = at(p + 1);
      if (!raw && d == 'N' && at(p + 2) == '{') {
        uint32_t e = p + 3;
        while (e < n_ && src_[e] != '}' && src_[e] != q && src_[e] != '\n' && src_[e] != '\r') ++e;
        p = (at(e) == '}') ? e + 1 : p + 2;
        continue;
      }
      if (d == '{' || d == '}') { ++p; continue; }
      if (p + 1 >= n_) { ++p; continue; }
      p += (d == '\r' && at(p + 2) == '\n') ? 3 : 2;
      continue;
    }
    if (c == '{') {
      if (!spec && at(p + 1) == '{') { p += 2; continue; }
      if (!emit_middle()) return false;
      if (!open_bracket('{', p)) return false;
      emit(TokenKind::kLBrace, p, p + 1);
      modes_.push_back(Mode{ModeKind::kField, 0, false, false, p, level_});
      pos_ = p + 1;
      return true;
    }
    if (c == '}') {
      if (!spec) {
        if (at(p + 1) == '}') { p += 2; continue; }
        return fail("f-string: single '}' is not allowed", p, p + 1);
      }
      if (!emit_middle()) return false;
      // The "}" ends the format spec and its replacement field.
      spec_line_break_ends_ = false;
      modes_.pop_back();
      if (!close_bracket('}', p)) return false;
      emit(TokenKind::kRBrace, p, p + 1);
      modes_.pop_back();
      pos_ = p + 1;
      return true;
    }
    ++p;
  }
}

bool Tokenizer::open_bracket(char c, uint32_t p) {
  if (level_ >= kMaxBracketDepth) return fail("too many nested parentheses", p, p + 1);
  brackets_[level_++] = Bracket{c, p};
  return true;
}

bool Tokenizer::close_bracket(char c, uint32_t p) {
  if (level_ == 0) return fail(std::string("unmatched '") + c + "'", p, p + 1);
  char open = brackets_[level_ - 1].c;
  char expect = open == '(' ? ')' : open == '[' ? ']' : '}';
  if (c != expect) {
    return fail(std::string("closing parenthesis '") + c + "' does not match opening parenthesis '" + open + "'", p,
                p + 1);
  }
  --level_;
  return true;
}

bool Tokenizer::lex_operator() {
  uint32_t p = pos_;
  char c = src_[p];
  char c1 = at(p + 1);
  char c2 = at(p + 2);
  TokenKind kind;
  uint32_t len = 1;
  bool field_top = !modes_.empty() && modes_.back().kind == ModeKind::kField && modes_.back().bracket_level == level_;
  switch (c) {
    case '(': case '[': case '{':
      if (!open_bracket(c, p)) return false;
      kind = c == '(' ? TokenKind::kLPar : c == '[' ? TokenKind::kLSqb : TokenKind::kLBrace;
      break;
    case ')': case ']': case '}':
      if (!close_bracket(c, p)) return false;
      kind = c == ')' ? TokenKind::kRPar : c == ']' ? TokenKind::kRSqb : TokenKind::kRBrace;
      if (c == '}' && field_top) {
        spec_line_break_ends_ = false;
        emit(kind, p, p + 1);
        pos_ = p + 1;
        modes_.pop_back();
        return true;
      }
      break;
    case ':':
      if (field_top) {
        emit(TokenKind::kColon, p, p + 1);
        pos_ = p + 1;
        modes_.push_back(Mode{ModeKind::kSpec, 0, false, false, p, level_});
        spec_line_break_ends_ = true;
        return true;
      }
      if (c1 == '=') { kind = TokenKind::kColonEqual; len = 2; }
      else kind = TokenKind::kColon;
      break;
    case ',': kind = TokenKind::kComma; break;
    case ';': kind = TokenKind::kSemi; break;
    case '~': kind = TokenKind::kTilde; break;
    case '.':
      if (c1 == '.' && c2 == '.') { kind = TokenKind::kEllipsis; len = 3; }
      else kind = TokenKind::kDot;
      break;
    case '+': if (c1 == '=') { kind = TokenKind::kPlusEqual; len = 2; } else kind = TokenKind::kPlus; break;
    case '-':
      if (c1 == '=') { kind = TokenKind::kMinusEqual; len = 2; }
      else if (c1 == '>') { kind = TokenKind::kArrow; len = 2; }
      else kind = TokenKind::kMinus;
      break;
    case '*':
      if (c1 == '*') {
        if (c2 == '=') { kind = TokenKind::kDoubleStarEqual; len = 3; }
        else { kind = TokenKind::kDoubleStar; len = 2; }
      } else if (c1 == '=') { kind = TokenKind::kStarEqual; len = 2; }
      else kind = TokenKind::kStar;
      break;
    case '/':
      if (c1 == '/') {
        if (c2 == '=') { kind = TokenKind::kDoubleSlashEqual; len = 3; }
        else { kind = TokenKind::kDoubleSlash; len = 2; }
      } else if (c1 == '=') { kind = TokenKind::kSlashEqual; len = 2; }
      else kind = TokenKind::kSlash;
      break;
    case '%': if (c1 == '=') { kind = TokenKind::kPercentEqual; len = 2; } else kind = TokenKind::kPercent; break;
    case '|': if (c1 == '=') { kind = TokenKind::kVBarEqual; len = 2; } else kind = TokenKind::kVBar; break;
    case '&': if (c1 == '=') { kind = TokenKind::kAmperEqual; len = 2; } else kind = TokenKind::kAmper; break;
    case '^': if (c1 == '=') { kind = TokenKind::kCircumflexEqual; len = 2; } else kind = TokenKind::kCircumflex; break;
    case '@': if (c1 == '=') { kind = TokenKind::kAtEqual; len = 2; } else kind = TokenKind::kAt; break;
    case '=': if (c1 == '=') { kind = TokenKind::kEqEqual; len = 2; } else kind = TokenKind::kEqual; break;
    case '!': if (c1 == '=') { kind = TokenKind::kNotEqual; len = 2; } else kind = TokenKind::kExclamation; break;
    case '<':
      if (c1 == '<') {
        if (c2 == '=') { kind = TokenKind::kLeftShiftEqual; len = 3; }
        else { kind = TokenKind::kLeftShift; len = 2; }
      } else if (c1 == '=') { kind = TokenKind::kLessEqual; len = 2; }
      else if (c1 == '>') { return fail("the '<>' operator is not supported; use '!='", p, p + 2); }
      else kind = TokenKind::kLess;
      break;
    case '>':
      if (c1 == '>') {
        if (c2 == '=') { kind = TokenKind::kRightShiftEqual; len = 3; }
        else { kind = TokenKind::kRightShift; len = 2; }
      } else if (c1 == '=') { kind = TokenKind::kGreaterEqual; len = 2; }
      else kind = TokenKind::kGreater;
      break;
    default: {
      uint32_t cp;
      int l = decode_utf8(src_, p, &cp);
      char buf[48];
      std::snprintf(buf, sizeof buf, "' (U+%04X)", cp);
      if (internal::is_printable(cp)) return fail("invalid character '" + std::string(src_.substr(p, l)) + buf, p, p + l);
      std::snprintf(buf, sizeof buf, "invalid non-printable character U+%04X", cp);
      return fail(buf, p, p + l);
    }
  }
  emit(kind, p, p + len);
  pos_ = p + len;
  return true;
}

}  // namespace

std::optional<SyntaxError> tokenize(std::string_view source, std::vector<Token>& tokens,
                                    std::vector<TextRange>& comments) {
  Tokenizer t(source, tokens, comments);
  return t.run();
}

TokenKind keyword_kind(std::string_view t) {
  if (t.size() < 2 || t.size() > 8) return TokenKind::kName;
  switch (t[0]) {
    case 'F': if (t == "False") return TokenKind::kFalse; break;
    case 'N': if (t == "None") return TokenKind::kNone; break;
    case 'T': if (t == "True") return TokenKind::kTrue; break;
    case 'a':
      if (t == "and") return TokenKind::kAnd;
      if (t == "as") return TokenKind::kAs;
      if (t == "assert") return TokenKind::kAssert;
      if (t == "async") return TokenKind::kAsync;
      if (t == "await") return TokenKind::kAwait;
      break;
    case 'b': if (t == "break") return TokenKind::kBreak; break;
    case 'c':
      if (t == "class") return TokenKind::kClass;
      if (t == "continue") return TokenKind::kContinue;
      break;
    case 'd':
      if (t == "def") return TokenKind::kDef;
      if (t == "del") return TokenKind::kDel;
      break;
    case 'e':
      if (t == "elif") return TokenKind::kElif;
      if (t == "else") return TokenKind::kElse;
      if (t == "except") return TokenKind::kExcept;
      break;
    case 'f':
      if (t == "finally") return TokenKind::kFinally;
      if (t == "for") return TokenKind::kFor;
      if (t == "from") return TokenKind::kFrom;
      break;
    case 'g': if (t == "global") return TokenKind::kGlobal; break;
    case 'i':
      if (t == "if") return TokenKind::kIf;
      if (t == "import") return TokenKind::kImport;
      if (t == "in") return TokenKind::kIn;
      if (t == "is") return TokenKind::kIs;
      break;
    case 'l': if (t == "lambda") return TokenKind::kLambda; break;
    case 'n':
      if (t == "nonlocal") return TokenKind::kNonlocal;
      if (t == "not") return TokenKind::kNot;
      break;
    case 'o': if (t == "or") return TokenKind::kOr; break;
    case 'p': if (t == "pass") return TokenKind::kPass; break;
    case 'r':
      if (t == "raise") return TokenKind::kRaise;
      if (t == "return") return TokenKind::kReturn;
      break;
    case 't': if (t == "try") return TokenKind::kTry; break;
    case 'w':
      if (t == "while") return TokenKind::kWhile;
      if (t == "with") return TokenKind::kWith;
      break;
    case 'y': if (t == "yield") return TokenKind::kYield; break;
    default: break;
  }
  return TokenKind::kName;
}

std::string_view token_kind_name(TokenKind kind) {
  static constexpr std::string_view kNames[] = {
      "end of file", "name", "number", "string", "f-string start", "f-string text", "f-string end",
      "newline", "indent", "dedent",
      "'('", "')'", "'['", "']'", "'{'", "'}'", "':'", "','", "';'", "'.'", "'...'", "'->'", "':='", "'@'", "'@='",
      "'+'", "'-'", "'*'", "'/'", "'//'", "'%'", "'**'", "'|'", "'&'", "'^'", "'~'", "'<<'", "'>>'",
      "'<'", "'>'", "'='", "'=='", "'!='", "'<='", "'>='", "'!'",
      "'+='", "'-='", "'*='", "'/='", "'//='", "'%='", "'**='", "'|='", "'&='", "'^='", "'<<='", "'>>='",
      "'False'", "'None'", "'True'", "'and'", "'as'", "'assert'", "'async'", "'await'", "'break'", "'class'",
      "'continue'", "'def'", "'del'", "'elif'", "'else'", "'except'", "'finally'", "'for'", "'from'", "'global'",
      "'if'", "'import'", "'in'", "'is'", "'lambda'", "'nonlocal'", "'not'", "'or'", "'pass'", "'raise'",
      "'return'", "'try'", "'while'", "'with'", "'yield'",
  };
  auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : std::string_view("token");
}

std::string SyntaxError::to_string() const {
  return message + " at byte range " + std::to_string(range.start) + ".." + std::to_string(range.end);
}

}  // namespace pyparser
