// String literals and the literal text of f-strings.
#include <string>

#include "escapes.h"
#include "scans.h"
#include "tokenizer.h"

namespace pyparser::internal {
namespace {

// Bytes at which the literal text of an f-string needs a look.
constexpr auto kFStringStop = make_byte_table([](unsigned char c) {
  return c == '"' || c == '\'' || c == '\\' || c == '\n' || c == '\r' || c == '{' || c == '}';
});

}  // namespace

bool TokenizerState::lex_string(uint32_t start, uint8_t flags) {
  char q = at(pos_);
  bool triple = at(pos_ + 1) == q && at(pos_ + 2) == q;
  if (triple) flags |= kStrTriple;
  uint32_t qlen = triple ? 3 : 1;
  if (flags & kStrFormat) {
    if (fstring_depth_ + 1 >= kMaxFStringNesting)
      return fail("too many nested f-strings", start, pos_ + qlen);
    pos_ += qlen;
    emit(TokenKind::kFStringStart, start, pos_, flags);
    modes_.push_back(Mode{ModeKind::kFString, static_cast<uint8_t>(q), triple,
                          (flags & kStrRaw) != 0, start, 0});
    ++fstring_depth_;
    return true;
  }
  uint32_t p = pos_ + qlen;
  uint32_t content_start = p;
  bool is_bytes = (flags & kStrBytes) != 0;
  bool has_escapes = false;
  for (;;) {
    p = find_string_stop(bytes_, p, n_, static_cast<unsigned char>(q), triple, is_bytes);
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
      has_escapes = true;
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
  // Escape sequences need checking only where there is a backslash.
  if (has_escapes && !(flags & kStrRaw)) {
    EscapeProblem problem;
    if (!check_escapes(src_.substr(content_start, content_end - content_start), is_bytes,
                       &problem)) {
      uint32_t s = content_start + static_cast<uint32_t>(problem.offset);
      return fail(problem.message, s, s + static_cast<uint32_t>(problem.length));
    }
  }
  emit(TokenKind::kString, start, pos_, flags);
  return true;
}

bool TokenizerState::lex_fstring_literal() {
  bool spec = modes_.back().kind == ModeKind::kSpec;
  // Quote and raw-ness come from the f-string (the spec's, for a spec).
  const Mode* fs = innermost_fstring();
  char q = static_cast<char>(fs->quote);
  bool triple = fs->triple;
  bool raw = fs->raw;
  uint32_t start = pos_;
  uint32_t p = pos_;
  // The text of a format spec has its escapes decoded even in a raw
  // f-string (where "\N{" still starts a field: the "{" is not part of it).
  bool decoded = !raw || spec;
  uint8_t mflags = static_cast<uint8_t>((decoded ? 0 : kStrRaw) | (spec ? kMiddleInFormatSpec : 0));
  bool has_escapes = false;
  auto emit_middle = [&]() {
    if (p > start) {
      if (has_escapes && decoded) {
        EscapeProblem problem;
        if (!check_escapes(src_.substr(start, p - start), false, &problem)) {
          uint32_t s = start + static_cast<uint32_t>(problem.offset);
          return fail(problem.message, s, s + static_cast<uint32_t>(problem.length));
        }
      }
      emit(TokenKind::kFStringMiddle, start, p, mflags);
    }
    return true;
  };
  for (;;) {
    while (p < n_ && !kFStringStop[byte(p)]) ++p;
    if (p >= n_) {
      return fail(
          triple ? "unterminated triple-quoted f-string literal" : "unterminated f-string literal",
          fs->start, n_);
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
      has_escapes = true;
      char d = at(p + 1);
      if (!raw && d == 'N' && at(p + 2) == '{') {
        uint32_t e = p + 3;
        while (e < n_ && src_[e] != '}' && src_[e] != q && src_[e] != '\n' && src_[e] != '\r') ++e;
        p = (at(e) == '}') ? e + 1 : p + 2;
        continue;
      }
      if (d == '{' || d == '}') {
        ++p;
        continue;
      }
      if (p + 1 >= n_) {
        ++p;
        continue;
      }
      p += (d == '\r' && at(p + 2) == '\n') ? 3 : 2;
      continue;
    }
    if (c == '{') {
      // "{{" is an escaped brace, also in a format spec once a replacement
      // field has closed since its ":".
      if ((!spec || !spec_line_break_ends_) && at(p + 1) == '{') {
        p += 2;
        continue;
      }
      if (!emit_middle()) return false;
      if (!open_bracket('{', p)) return false;
      emit(TokenKind::kLBrace, p, p + 1);
      modes_.push_back(Mode{ModeKind::kField, 0, false, false, p, level_});
      pos_ = p + 1;
      return true;
    }
    if (c == '}') {
      if (!spec) {
        if (at(p + 1) == '}') {
          p += 2;
          continue;
        }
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

}  // namespace pyparser::internal
