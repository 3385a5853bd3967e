// The entry of the tokenizer, and every token but strings (lex_strings.cc).
#include "pyparser/lexer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "scans.h"
#include "tokenizer.h"
#include "unicode.h"

namespace pyparser::internal {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_xdigit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Every byte of 0x80 or above counts as a name byte. Whether the non-ASCII character is valid in a
// name is decided later, in lex_non_ascii_name.
constexpr bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
constexpr bool is_ident_char(unsigned char c) {
  return is_ident_start(c) || is_digit(static_cast<char>(c));
}

// ---- Byte tables --------------------------------------------------------------

// What a byte can start; one lookup picks the path for each token.
enum ByteClass : uint8_t {
  kOperatorByte,  // an operator or delimiter, or a character no token starts with
  kSpaceByte,     // ' ', '\t', '\f'
  kNameByte,      // a letter, '_' or a byte of a non-ASCII character
  kPrefixByte,    // a letter that may begin a string prefix: b, r, u, f in either case
  kDigitByte,
  kDotByte,
  kQuoteByte,
  kHashByte,
  kLineBreakByte,  // '\n', '\r'
  kBackslashByte,
  kOpenBracketByte,   // '(', '[', '{'
  kCloseBracketByte,  // ')', ']', '}'
};

// The prefix letters b, r, u and f are matched before the generic letter test, so they get
// kPrefixByte rather than kNameByte. Any other byte that is not a digit or name byte becomes
// kOperatorByte, including bytes no token uses, which lex_operator then rejects.
constexpr ByteClass byte_class(unsigned char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\f':
      return kSpaceByte;
    case 'b':
    case 'B':
    case 'r':
    case 'R':
    case 'u':
    case 'U':
    case 'f':
    case 'F':
      return kPrefixByte;
    case '.':
      return kDotByte;
    case '"':
    case '\'':
      return kQuoteByte;
    case '#':
      return kHashByte;
    case '\n':
    case '\r':
      return kLineBreakByte;
    case '\\':
      return kBackslashByte;
    case '(':
    case '[':
    case '{':
      return kOpenBracketByte;
    case ')':
    case ']':
    case '}':
      return kCloseBracketByte;
    default:
      break;
  }
  if (is_digit(static_cast<char>(c))) return kDigitByte;
  if (is_ident_start(c)) return kNameByte;
  return kOperatorByte;
}

// Built at compile time with one entry per byte value, so it is indexed by an unsigned char.
constexpr auto kByteClass = make_byte_table(byte_class);
// The tokens an operator character starts: alone, followed by "=", doubled
// ("**", "//", "<<", ">>") and doubled then "=". kEndMarker where there is
// no such token. Brackets, "->", "..." and "<>" are handled apart.
struct OperatorForms {
  TokenKind single = TokenKind::kEndMarker;
  TokenKind equal = TokenKind::kEndMarker;
  TokenKind doubled = TokenKind::kEndMarker;
  TokenKind doubled_equal = TokenKind::kEndMarker;
};

// For example, '*' fills all four forms: "*", "*=", "**" and "**=". Bytes not set here keep single
// = kEndMarker, which operator_at returns to mean that no operator starts there.
constexpr std::array<OperatorForms, 256> make_operator_forms() {
  using K = TokenKind;
  std::array<OperatorForms, 256> t{};
  auto set = [&](char c, OperatorForms f) { t[static_cast<unsigned char>(c)] = f; };
  set(':', {K::kColon, K::kColonEqual});
  set(',', {K::kComma});
  set(';', {K::kSemi});
  set('~', {K::kTilde});
  set('.', {K::kDot});
  set('+', {K::kPlus, K::kPlusEqual});
  set('-', {K::kMinus, K::kMinusEqual});
  set('*', {K::kStar, K::kStarEqual, K::kDoubleStar, K::kDoubleStarEqual});
  set('/', {K::kSlash, K::kSlashEqual, K::kDoubleSlash, K::kDoubleSlashEqual});
  set('%', {K::kPercent, K::kPercentEqual});
  set('|', {K::kVBar, K::kVBarEqual});
  set('&', {K::kAmper, K::kAmperEqual});
  set('^', {K::kCircumflex, K::kCircumflexEqual});
  set('@', {K::kAt, K::kAtEqual});
  set('=', {K::kEqual, K::kEqEqual});
  set('!', {K::kExclamation, K::kNotEqual});
  set('<', {K::kLess, K::kLessEqual, K::kLeftShift, K::kLeftShiftEqual});
  set('>', {K::kGreater, K::kGreaterEqual, K::kRightShift, K::kRightShiftEqual});
  return t;
}
constexpr auto kOperatorForms = make_operator_forms();

// ---- Keywords -----------------------------------------------------------------------
//
// Every hard keyword has at most eight letters, so a keyword test is one
// compare of the name's bytes packed into a word.

struct Keyword {
  std::string_view text;
  TokenKind kind;
};

// Used only to build kKeywordTable. Names that do not appear here, such as match or case, are
// lexed as kName.
constexpr Keyword kKeywords[] = {
    {"False", TokenKind::kFalse},
    {"None", TokenKind::kNone},
    {"True", TokenKind::kTrue},
    {"and", TokenKind::kAnd},
    {"as", TokenKind::kAs},
    {"assert", TokenKind::kAssert},
    {"async", TokenKind::kAsync},
    {"await", TokenKind::kAwait},
    {"break", TokenKind::kBreak},
    {"class", TokenKind::kClass},
    {"continue", TokenKind::kContinue},
    {"def", TokenKind::kDef},
    {"del", TokenKind::kDel},
    {"elif", TokenKind::kElif},
    {"else", TokenKind::kElse},
    {"except", TokenKind::kExcept},
    {"finally", TokenKind::kFinally},
    {"for", TokenKind::kFor},
    {"from", TokenKind::kFrom},
    {"global", TokenKind::kGlobal},
    {"if", TokenKind::kIf},
    {"import", TokenKind::kImport},
    {"in", TokenKind::kIn},
    {"is", TokenKind::kIs},
    {"lambda", TokenKind::kLambda},
    {"nonlocal", TokenKind::kNonlocal},
    {"not", TokenKind::kNot},
    {"or", TokenKind::kOr},
    {"pass", TokenKind::kPass},
    {"raise", TokenKind::kRaise},
    {"return", TokenKind::kReturn},
    {"try", TokenKind::kTry},
    {"while", TokenKind::kWhile},
    {"with", TokenKind::kWith},
    {"yield", TokenKind::kYield},
};
// Together with kMaxKeywordLength, this bounds the lengths that lookup will hash. Eight is the
// number of bytes in the uint64_t word.
constexpr size_t kMinKeywordLength = 2;
constexpr size_t kMaxKeywordLength = 8;

// First letter, last letter and length tell the keywords apart; this sum
// of them gives each its own slot (checked when the table is built).
constexpr uint32_t keyword_slot(uint64_t word, size_t length) {
  // The first letter sits in the word's low byte.
  uint32_t first = word & 0xFF;
  // The last letter is length-1 bytes above the first.
  uint32_t last = (word >> (8 * (length - 1))) & 0xFF;
  // For example, "if" gives 105 + 102*11 + 2 = 1229, and 1229 & 127 = 77.
  return (first + last * 11u + static_cast<uint32_t>(length)) & 127u;
}

// Maps a packed keyword to its token kind through 128 slots, filled in at compile time.
struct KeywordTable {
  struct Slot {
    uint64_t word = 0;  // the keyword's letters; 0 for an empty slot
    TokenKind kind = TokenKind::kName;
  };
  Slot slots[128];
  bool collision_free = true;
  constexpr KeywordTable() {
    for (const Keyword& k : kKeywords) {
      uint64_t word = pack_bytes(k.text);
      Slot& slot = slots[keyword_slot(word, k.text.size())];
      // A slot that is already filled marks a collision, which the static_assert below turns into
      // a compile error.
      if (slot.word != 0) collision_free = false;
      slot = Slot{word, k.kind};
    }
  }
  // `word` holds the name's bytes and zeros above them, so a keyword's
  // letters match only a name of the keyword's own length.
  constexpr TokenKind lookup(uint64_t word, size_t length) const {
    // Checked before keyword_slot, whose shift needs a length from 1 to 8.
    if (length < kMinKeywordLength || length > kMaxKeywordLength) return TokenKind::kName;
    const Slot& slot = slots[keyword_slot(word, length)];
    // The whole word is compared, so a name that hashes to a keyword's slot but differs in any
    // letter stays kName. An empty slot's 0 cannot match, because run() rejects NUL bytes.
    return slot.word == word ? slot.kind : TokenKind::kName;
  }
};
constexpr KeywordTable kKeywordTable;
static_assert(kKeywordTable.collision_free, "two keywords share a slot: change keyword_slot()");
static_assert(kKeywordTable.lookup(pack_bytes("nonlocal"), 8) == TokenKind::kNonlocal);
static_assert(kKeywordTable.lookup(pack_bytes("i"), 1) == TokenKind::kName);

// Callers pass only the six bracket bytes, so '}' is left to the default case.
constexpr TokenKind bracket_kind(unsigned char c) {
  switch (c) {
    case '(':
      return TokenKind::kLPar;
    case ')':
      return TokenKind::kRPar;
    case '[':
      return TokenKind::kLSqb;
    case ']':
      return TokenKind::kRSqb;
    case '{':
      return TokenKind::kLBrace;
    default:
      return TokenKind::kRBrace;
  }
}

struct OperatorToken {
  TokenKind kind;  // kEndMarker for none
  uint32_t length;
};

// The tokenizer: indentation, lines, comments, names, numbers, operators
// and brackets here, strings in TokenizerState (lex_strings.cc).
class Tokenizer : public TokenizerState {
 public:
  Tokenizer(std::string_view src, std::vector<Token>& tokens, std::vector<TextRange>& comments)
      : TokenizerState(src, tokens, comments) {}

  std::optional<SyntaxError> run(Utf8 utf8);

 private:
  bool at_line_start();
  bool next_token();
  uint32_t skip_spaces(uint32_t p) const;
  bool lex_comment();
  bool lex_line_break();
  bool lex_line_continuation();
  bool lex_name_or_prefixed_string();
  bool lex_name();
  // Inlined into both the plain run and the general path.
  [[gnu::always_inline]] inline TokenKind keyword_or_name(uint32_t start, uint32_t end) const;
  bool lex_number();
  void lex_plain_run();
  [[gnu::always_inline]] inline OperatorToken operator_at(uint32_t p, unsigned char c) const;
  bool lex_operator();
  bool emit_operator(TokenKind kind, uint32_t length);
  bool lex_open_bracket(unsigned char c);
  bool lex_close_bracket(unsigned char c);
  bool lex_non_ascii_name(uint32_t start);
  bool fail_invalid_character(uint32_t p);
  bool verify_end_of_number(uint32_t p, const char* kind);
  bool decimal_tail(uint32_t* p);
  bool end_of_input();
};

// Checks the whole input before lexing: the size limit, UTF-8 validity and NUL bytes, each
// reported with a range of at most one byte. It then alternates the fast plain run with
// next_token. The loop stops when next_token returns false or end_of_input sets done_, and run
// returns error_.
std::optional<SyntaxError> Tokenizer::run(Utf8 utf8) {
  if (src_.size() > kMaxSourceSize) {
    return SyntaxError{"source text is too large", {0, 0}};
  }
  // Utf8::kValid skips the UTF-8 scan.
  size_t bad = utf8 == Utf8::kValid ? std::string_view::npos : find_invalid_utf8(src_);
  if (bad != std::string_view::npos) {
    return SyntaxError{"source text is not valid UTF-8",
                       {static_cast<uint32_t>(bad), static_cast<uint32_t>(bad + 1)}};
  }
  const void* nul = std::memchr(src_.data(), 0, src_.size());
  if (nul != nullptr) {
    auto p = static_cast<uint32_t>(static_cast<const char*>(nul) - src_.data());
    return SyntaxError{"source text cannot contain NUL bytes", {p, p + 1}};
  }
  // A UTF-8 byte order mark (EF BB BF) is skipped by starting lexing at byte 3. It produces no
  // token.
  if (n_ >= 3 && static_cast<unsigned char>(src_[0]) == 0xEF &&
      static_cast<unsigned char>(src_[1]) == 0xBB && static_cast<unsigned char>(src_[2]) == 0xBF) {
    pos_ = 3;
  }
  // Reserves about one token per four bytes plus 16, on top of any tokens already in the vector.
  tokens_.reserve(tokens_.size() + n_ / 4 + 16);
  while (!done_) {
    // The plain run is used only mid-line and outside any f-string. Line starts and f-string text
    // always go through next_token.
    if (!atbol_ && modes_.empty()) lex_plain_run();
    if (!next_token()) break;
  }
  return error_;
}

// Indentation at the start of a logical line; also skips blank lines.
bool Tokenizer::at_line_start() {
  // col expands each tab to the next multiple of 8, while altcol counts a tab as one column.
  // Comparing both against their stacks catches indentation that agrees under one tab rule but not
  // the other. For example, "\t  x" gives col 10 and altcol 3.
  atbol_ = false;
  uint32_t spaces = count_spaces(bytes_, pos_, n_);
  pos_ += spaces;
  int col = static_cast<int>(spaces), altcol = col, cont_line_col = 0;
  for (;;) {
    char c = at(pos_);
    if (pos_ >= n_) break;
    if (c == ' ') {
      ++col;
      ++altcol;
      ++pos_;
    } else if (c == '\t') {
      // Moves to the next multiple of 8: col 3 becomes 8, and col 8 becomes 16.
      col = (col / 8 + 1) * 8;
      altcol = altcol + 1;
      ++pos_;
    } else if (c == '\f') {
      // A form feed resets both counts to zero.
      col = altcol = 0;
      ++pos_;
    } else if (c == '\\') {
      // A backslash continuation inside the indentation keeps the column reached before the first
      // one. That column then becomes the line's indentation.
      cont_line_col = cont_line_col ? cont_line_col : col;
      if (!lex_line_continuation()) return false;
    } else {
      break;
    }
  }
  char c = at(pos_);
  // Blank lines, comment-only lines and the end of input leave the indentation stacks unchanged
  // and emit no kIndent or kDedent.
  if (pos_ >= n_ || c == '#' || c == '\n' || c == '\r') return true;  // blank line
  // Indentation has no meaning inside brackets.
  if (level_ != 0) return true;
  if (cont_line_col) {
    col = cont_line_col;
    altcol = cont_line_col;
  }
  // An equal col with a different altcol means tabs and spaces disagree.
  if (col == indstack_[indent_]) {
    if (altcol != altindstack_[indent_])
      return fail("inconsistent use of tabs and spaces in indentation", pos_, pos_);
  } else if (col > indstack_[indent_]) {
    // A deeper line pushes one level and emits one kIndent. Its altcol must grow as well.
    if (indent_ + 1 >= kMaxIndentLevels) return fail("too many levels of indentation", pos_, pos_);
    if (altcol <= altindstack_[indent_])
      return fail("inconsistent use of tabs and spaces in indentation", pos_, pos_);
    ++indent_;
    indstack_[indent_] = col;
    altindstack_[indent_] = altcol;
    emit(TokenKind::kIndent, pos_, pos_);
  } else {
    // Pops each level deeper than col, emitting one kDedent for each. col must then equal a level
    // exactly. For example, with stack 0,4,8 and col 2, both 8 and 4 are popped, and 2 != 0 fails.
    while (indent_ > 0 && col < indstack_[indent_]) {
      --indent_;
      emit(TokenKind::kDedent, pos_, pos_);
    }
    if (col != indstack_[indent_])
      return fail("unindent does not match any outer indentation level", pos_, pos_);
    if (altcol != altindstack_[indent_])
      return fail("inconsistent use of tabs and spaces in indentation", pos_, pos_);
  }
  // lex_line_break and end_of_input test this flag before emitting kNewline.
  line_has_tokens_ = false;
  return true;
}

// Reports problems in a fixed order. An open f-string comes first, then the innermost open bracket
// (e.g. "(a" gives "'(' was never closed" over bytes 0..1). Otherwise it closes the last line with
// kNewline, emits one kDedent per open indent and finishes with kEndMarker.
bool Tokenizer::end_of_input() {
  if (!modes_.empty()) {
    const Mode* fs = innermost_fstring();
    // When no f-string is found, the error starts at pos_.
    uint32_t s = fs ? fs->start : pos_;
    return fail(fs && fs->triple ? "unterminated triple-quoted f-string literal"
                                 : "unterminated f-string literal",
                s, n_);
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
  done_ = true;
  return true;
}

bool Tokenizer::next_token() {
  // f-string text is handled before spaces are skipped, so spaces in the text are kept.
  if (in_fstring_literal()) return lex_fstring_literal();
  if (atbol_ && modes_.empty()) {
    if (!at_line_start()) return false;
  }
  pos_ = skip_spaces(pos_);
  if (pos_ >= n_) return end_of_input();
  // A '.' followed by a digit starts a number such as ".5".
  switch (kByteClass[byte(pos_)]) {
    case kNameByte:
      return lex_name();
    case kPrefixByte:
      return lex_name_or_prefixed_string();
    case kDigitByte:
      return lex_number();
    case kDotByte:
      return is_digit(at(pos_ + 1)) ? lex_number() : lex_operator();
    case kQuoteByte:
      return lex_string(pos_, 0);
    case kHashByte:
      return lex_comment();
    case kLineBreakByte:
      return lex_line_break();
    case kBackslashByte:
      return lex_line_continuation();
    case kOpenBracketByte:
      return lex_open_bracket(byte(pos_));
    case kCloseBracketByte:
      return lex_close_bracket(byte(pos_));
    default:
      return lex_operator();
  }
}

// Skips the same three bytes that byte_class marks kSpaceByte.
uint32_t Tokenizer::skip_spaces(uint32_t p) const {
  for (; p < n_; ++p) {
    const unsigned char c = byte(p);
    if (c != ' ' && c != '\t' && c != '\f') break;
  }
  return p;
}

// Records the comment as a range that ends before the line break and emits no token. pos_ stays on
// the break, so lex_line_break handles it next.
bool Tokenizer::lex_comment() {
  uint32_t e = find_line_break(bytes_, pos_, n_);
  comments_.push_back({pos_, e});
  pos_ = e;
  return true;
}

bool Tokenizer::lex_line_break() {
  uint32_t start = pos_;
  // "\r\n" counts as a single break.
  pos_ += (byte(pos_) == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
  // Inside brackets or f-string modes, the break is skipped without a token and without a new line
  // start.
  if (level_ > 0 || !modes_.empty()) return true;  // implicit line joining
  // A line with no tokens, such as a comment-only line, produces no kNewline.
  if (line_has_tokens_) {
    emit(TokenKind::kNewline, start, pos_);
    line_has_tokens_ = false;
  }
  atbol_ = true;
  return true;
}

// The backslash must be followed directly by a line break. atbol_ is not set, so the next line is
// joined with no kNewline and no indentation handling.
bool Tokenizer::lex_line_continuation() {
  uint32_t start = pos_;
  char d = at(pos_ + 1);
  if (d == '\n') {
    pos_ += 2;
  } else if (d == '\r') {
    pos_ += at(pos_ + 2) == '\n' ? 3 : 2;
  } else if (pos_ + 1 >= n_) {
    return fail("unexpected end of file after line continuation", pos_, pos_ + 1);
  } else {
    return fail("unexpected character after line continuation character", pos_, pos_ + 1);
  }
  // A continuation as the last thing in the input is also an error.
  if (pos_ >= n_) return fail("unexpected end of file after line continuation", start, pos_);
  return true;
}

// A name that starts with a letter of a string prefix, or the prefix of a
// string literal.
bool Tokenizer::lex_name_or_prefixed_string() {
  // Accepts u alone, or b, r and f in the combinations br and fr, in either order and either case.
  // After each accepted letter, it checks whether a quote follows. "rb'x'" becomes a raw bytes
  // string. "ub'x'" stops at b, and "bar" stops at a; both fall back to lex_name from start.
  uint32_t start = pos_;
  bool saw_b = false, saw_r = false, saw_u = false, saw_f = false;
  for (uint32_t p = pos_;; ++p) {
    char c = at(p);
    if (!(saw_b || saw_u || saw_f) && (c == 'b' || c == 'B'))
      saw_b = true;
    else if (!(saw_b || saw_u || saw_r || saw_f) && (c == 'u' || c == 'U'))
      saw_u = true;
    else if (!(saw_r || saw_u) && (c == 'r' || c == 'R'))
      saw_r = true;
    else if (!(saw_f || saw_b || saw_u) && (c == 'f' || c == 'F'))
      saw_f = true;
    else
      break;
    char q = at(p + 1);
    if (q == '"' || q == '\'') {
      pos_ = p + 1;
      uint8_t flags = (saw_b ? kStrBytes : 0) | (saw_r ? kStrRaw : 0) | (saw_u ? kStrUnicode : 0) |
                      (saw_f ? kStrFormat : 0);
      return lex_string(start, flags);
    }
  }
  // pos_ has not moved, so the whole word is lexed again as a name.
  return lex_name();
}

// A name longer than eight bytes cannot be a keyword. Eight bytes are loaded at once and trimmed
// to the name's length when they all lie within the input. Near the end of the input, the
// substring is packed instead.
TokenKind Tokenizer::keyword_or_name(uint32_t start, uint32_t end) const {
  uint32_t length = end - start;
  if (length > kMaxKeywordLength) return TokenKind::kName;
  uint64_t word = start + 8 <= n_ ? low_bytes(load_word(bytes_ + start), length)
                                  : pack_bytes(src_.substr(start, length));
  return kKeywordTable.lookup(word, length);
}

bool Tokenizer::lex_name() {
  uint32_t start = pos_;
  bool non_ascii;
  pos_ = scan_identifier(bytes_, pos_, n_, &non_ascii);
  // Non-ASCII names take the slower path, which validates each character and never treats the name
  // as a keyword.
  if (non_ascii) return lex_non_ascii_name(start);
  emit(keyword_or_name(start, pos_), start, pos_);
  return true;
}

// A name with non-ASCII characters, from `start` to pos_: each character
// must be XID_Start (the first) or XID_Continue (the others).
bool Tokenizer::lex_non_ascii_name(uint32_t start) {
  bool first = true;
  for (uint32_t p = start; p < pos_;) {
    uint32_t cp;
    int len = decode_utf8(src_, p, &cp);
    // Code points are decoded one by one. The first must be '_' or XID_Start, and the rest
    // XID_Continue. A failure points at the offending character's bytes.
    bool ok = first ? (cp == '_' || is_xid_start(cp)) : is_xid_continue(cp);
    if (!ok) return fail_invalid_character(p);
    first = false;
    p += len;
  }
  // Only a name longer than one piece of NFKC can hold a stretch too long
  // to normalise.
  if (pos_ - start > internal::kNfkcPieceBytes &&
      !internal::nfkc_fits(src_.substr(start, pos_ - start))) {
    return fail("identifier too long to normalize", start, pos_);
  }
  // kNameNonAscii marks names that contain non-ASCII bytes.
  emit(TokenKind::kName, start, pos_, kNameNonAscii);
  return true;
}

// A printable character is shown together with its code point, as "invalid character '<c>'
// (U+XXXX)". Otherwise only the code point is given. %04X pads it to at least four hex digits.
bool Tokenizer::fail_invalid_character(uint32_t p) {
  uint32_t cp;
  int len = decode_utf8(src_, p, &cp);
  char buf[64];
  if (is_printable(cp)) {
    std::snprintf(buf, sizeof buf, "' (U+%04X)", cp);
    return fail("invalid character '" + std::string(src_.substr(p, len)) + buf, p, p + len);
  }
  std::snprintf(buf, sizeof buf, "invalid non-printable character U+%04X", cp);
  return fail(buf, p, p + len);
}

// After a number: a letter, digit or underscore is an error, except the start
// of a keyword that can follow a number in valid code ("1if x else y").
bool Tokenizer::verify_end_of_number(uint32_t p, const char* kind) {
  // For "1if x else y", c is 'i' and the next byte is 'f', so the number ends cleanly. For "1x",
  // the ASCII 'x' gives "invalid decimal literal" over the range from the number's start through
  // the 'x'. Non-ASCII bytes pass here and are left to the next token.
  char c = at(p);
  bool keyword_like = false;
  auto looking_at = [&](const char* s) { return src_.substr(p + 1, std::strlen(s)) == s; };
  switch (c) {
    case 'a':
      keyword_like = looking_at("nd");
      break;
    case 'e':
      keyword_like = looking_at("lse");
      break;
    case 'f':
      keyword_like = looking_at("or");
      break;
    case 'i':
      keyword_like = at(p + 1) == 'f' || at(p + 1) == 'n' || at(p + 1) == 's';
      break;
    case 'o':
      keyword_like = looking_at("r");
      break;
    case 'n':
      keyword_like = looking_at("ot");
      break;
    default:
      break;
  }
  if (keyword_like) return true;
  if (p < n_ && static_cast<unsigned char>(c) < 0x80 &&
      is_ident_char(static_cast<unsigned char>(c))) {
    return fail(std::string("invalid ") + kind + " literal", pos_, p + 1);
  }
  return true;
}

// Digits with single underscores between them; *p is on the first digit.
bool Tokenizer::decimal_tail(uint32_t* p) {
  // "1_000" passes. "1__0" and a trailing "1_" fail, with a range from the number's start to the
  // offending position.
  for (;;) {
    while (is_digit(at(*p))) ++*p;
    if (at(*p) != '_') return true;
    ++*p;
    if (!is_digit(at(*p))) return fail("invalid decimal literal", pos_, *p);
  }
}

// Advances p over the literal and decides among int, float and imaginary. That choice is stored as
// the kNumber token's flag.
bool Tokenizer::lex_number() {
  uint32_t start = pos_;
  uint32_t p = pos_;
  uint8_t kind = kNumInt;
  auto finish = [&](uint32_t end) {
    emit(TokenKind::kNumber, start, end, kind);
    pos_ = end;
    return true;
  };
  // p += 2 skips the prefix. One underscore is allowed after the prefix and between digit groups,
  // and each must be followed by a valid digit. "0x_1F" passes, "0x" is an invalid hexadecimal
  // literal, and "0b12" reports invalid digit '2'.
  auto radix = [&](const char* name, auto is_ok_digit) -> bool {
    p += 2;
    char c = at(p);
    do {
      if (c == '_') c = at(++p);
      if (!is_ok_digit(c)) {
        if (is_digit(c))
          return fail(std::string("invalid digit '") + c + "' in " + name + " literal", start,
                      p + 1);
        return fail(std::string("invalid ") + name + " literal", start, p);
      }
      do {
        c = at(++p);
      } while (is_ok_digit(c));
    } while (c == '_');
    // A decimal digit the base rejects, right after the last group, is named in the error, as in
    // "0o78".
    if (is_digit(c))
      return fail(std::string("invalid digit '") + c + "' in " + name + " literal", start, p + 1);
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
    // After a leading 0, further zeros and underscores are skipped. A later nonzero digit is
    // allowed only if the literal turns out to be a float or imaginary. "012.5" and "00e1" pass,
    // but "012" fails with a range over the leading zeros.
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
    if (c == '.') {
      ++p;
      fraction = true;
    } else if (c == 'e' || c == 'E')
      exponent = true;
    else if (c == 'j' || c == 'J')
      imaginary = true;
    else if (nonzero) {
      return fail(
          "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal "
          "integers",
          start, zeros_end);
    }
  } else {
    if (!decimal_tail(&p)) return false;
    if (at(p) == '.') {
      ++p;
      fraction = true;
    } else if (at(p) == 'e' || at(p) == 'E')
      exponent = true;
    else if (at(p) == 'j' || at(p) == 'J')
      imaginary = true;
  }
  if (fraction) {
    kind = kNumFloat;
    if (is_digit(at(p)) && !decimal_tail(&p)) return false;
    if (at(p) == 'e' || at(p) == 'E')
      exponent = true;
    else if (at(p) == 'j' || at(p) == 'J')
      imaginary = true;
  }
  // "1e" followed by no sign and no digit is not an exponent. The number ends before the 'e',
  // which verify_end_of_number accepts only where "else" begins.
  if (exponent) {
    uint32_t e = p;
    ++p;
    if (at(p) == '+' || at(p) == '-') {
      ++p;
      // A sign must be followed by a digit, so "1e+" fails.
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
  // Only decimal ints reach this limit, because radix literals returned earlier. Underscores are
  // not counted as digits.
  if (kind == kNumInt) {
    uint32_t digits = 0;
    for (uint32_t i = start; i < p; ++i) digits += src_[i] != '_';
    if (digits > kMaxIntDigits) {
      return fail(
          "decimal integer literal has more than " + std::to_string(kMaxIntDigits) + " digits",
          start, p);
    }
  }
  return finish(p);
}

// The operator token at p, if one starts there, found by its first byte c:
// its kind and length, or kEndMarker. Tokens that depend on more than the
// text ("<>", ":" starting a format spec) are the caller's.
OperatorToken Tokenizer::operator_at(uint32_t p, unsigned char c) const {
  // "..." and "->" are checked first because the table cannot express them. The doubled form
  // applies only when the byte repeats and the table has one. So "<<=" is kLeftShiftEqual of
  // length 3, and "==" falls to the equal form kEqEqual. A byte with no table entry gives
  // kEndMarker with length 1.
  if (c == '.' && at(p + 1) == '.' && at(p + 2) == '.') return {TokenKind::kEllipsis, 3};
  if (c == '-' && at(p + 1) == '>') return {TokenKind::kArrow, 2};
  const OperatorForms& forms = kOperatorForms[c];
  const char c1 = at(p + 1);
  if (c1 == static_cast<char>(c) && forms.doubled != TokenKind::kEndMarker) {
    if (at(p + 2) == '=' && forms.doubled_equal != TokenKind::kEndMarker)
      return {forms.doubled_equal, 3};
    return {forms.doubled, 2};
  }
  if (c1 == '=' && forms.equal != TokenKind::kEndMarker) return {forms.equal, 2};
  return {forms.single, 1};
}

bool Tokenizer::lex_operator() {
  uint32_t p = pos_;
  unsigned char c = byte(p);
  // When at_field_top() holds, the ':' starts a format spec. A kSpec mode is pushed so that the
  // next call reads literal text, and spec_line_break_ends_ is set.
  if (c == ':' && at_field_top()) {
    emit(TokenKind::kColon, p, p + 1);
    pos_ = p + 1;
    modes_.push_back(Mode{ModeKind::kSpec, 0, false, false, p, level_});
    spec_line_break_ends_ = true;
    return true;
  }
  // "<>" is rejected here instead of being lexed as "<" followed by ">".
  if (c == '<' && at(p + 1) == '>') {
    return fail("the '<>' operator is not supported; use '!='", p, p + 2);
  }
  const OperatorToken op = operator_at(p, c);
  if (op.kind == TokenKind::kEndMarker) return fail_invalid_character(p);
  return emit_operator(op.kind, op.length);
}

// The tokens of plain code from pos_ on, in a loop of its own: names,
// operators and brackets with spaces between them, most of any text. Stops
// before whatever else comes (a line break, a string, a number, a comment,
// a non-ASCII name, an error), which next_token() then lexes.
void Tokenizer::lex_plain_run() {
  // Nothing fails in this loop. Each break leaves pos_ on a byte that next_token lexes on its
  // usual path, where errors are reported. It runs only when modes_ is empty, so ':' and '}' need
  // no f-string checks here.
  uint32_t p = pos_;
  for (;;) {
    p = skip_spaces(p);
    if (p >= n_) break;
    const unsigned char c = byte(p);
    const ByteClass cls = static_cast<ByteClass>(kByteClass[c]);
    if (cls == kNameByte || cls == kPrefixByte) {
      bool non_ascii;
      const uint32_t end = scan_identifier(bytes_, p, n_, &non_ascii);
      // p is not advanced, so next_token rescans the name and lex_non_ascii_name can validate it.
      if (non_ascii) break;
      // At most two letters before a quote may be a string prefix.
      if (cls == kPrefixByte && end - p <= 2 && end < n_ &&
          (byte(end) == '"' || byte(end) == '\'')) {
        break;
      }
      emit(keyword_or_name(p, end), p, end);
      p = end;
    } else if (cls == kOperatorByte || cls == kDotByte) {
      // "<>" and a number such as ".5" are left to next_token, for its error and number paths.
      if (c == '<' && at(p + 1) == '>') break;
      if (c == '.' && is_digit(at(p + 1))) break;
      const OperatorToken op = operator_at(p, c);
      if (op.kind == TokenKind::kEndMarker) break;
      emit(op.kind, p, p + op.length);
      p += op.length;
    } else if (cls == kOpenBracketByte) {
      // At the depth limit the run stops, and next_token's bracket path handles the bracket.
      if (level_ >= kMaxBracketDepth) break;
      brackets_[level_++] = Bracket{static_cast<char>(c), p};
      emit(bracket_kind(c), p, p + 1);
      ++p;
    } else if (cls == kCloseBracketByte) {
      // A closing bracket with no opener, or one that does not match the innermost opener, stops
      // the run so that lex_close_bracket can report it.
      if (level_ == 0 || static_cast<char>(c) != closing_bracket(brackets_[level_ - 1].c)) break;
      --level_;
      emit(bracket_kind(c), p, p + 1);
      ++p;
    } else {
      break;
    }
  }
  pos_ = p;
}

// The token starts at pos_, so callers must leave pos_ on its first byte.
bool Tokenizer::emit_operator(TokenKind kind, uint32_t length) {
  emit(kind, pos_, pos_ + length);
  pos_ += length;
  return true;
}

bool Tokenizer::lex_open_bracket(unsigned char c) {
  if (!open_bracket(static_cast<char>(c), pos_)) return false;
  return emit_operator(bracket_kind(c), 1);
}

bool Tokenizer::lex_close_bracket(unsigned char c) {
  // A "}" at the field's own bracket level ends a replacement field.
  bool ends_field = c == '}' && at_field_top();
  if (!close_bracket(static_cast<char>(c), pos_)) return false;
  emit_operator(bracket_kind(c), 1);
  if (ends_field) {
    spec_line_break_ends_ = false;
    modes_.pop_back();
  }
  return true;
}

}  // namespace
}  // namespace pyparser::internal

namespace pyparser {

// Tokens and comments are appended to the vectors passed in.
std::optional<SyntaxError> tokenize(std::string_view source, std::vector<Token>& tokens,
                                    std::vector<TextRange>& comments, Utf8 utf8) {
  internal::Tokenizer t(source, tokens, comments);
  return t.run(utf8);
}

// Produces, for example, "unterminated string literal at byte range 4..9".
std::string SyntaxError::to_string() const {
  return message + " at byte range " + std::to_string(range.start) + ".." +
         std::to_string(range.end);
}

}  // namespace pyparser
