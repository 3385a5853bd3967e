// String literals and f-strings.
#include "escapes.h"
#include "parser_impl.h"

namespace pyparser {

namespace {

// Whether the content of a literal decodes to the empty string.
bool decodes_empty(std::string_view content, bool raw) {
  if (raw) return content.empty();
  size_t i = 0;
  while (i < content.size()) {
    if (content[i] != '\\' || i + 1 >= content.size()) return false;
    char c = content[i + 1];
    if (c == '\n')
      i += 2;
    else if (c == '\r')
      i += (i + 2 < content.size() && content[i + 2] == '\n') ? 3 : 2;
    else
      return false;
  }
  return true;
}

// At a backslash src[i] (i + 1 < end) of f-string text: the offset after
// the escape as the tokenizer skips it. The brace of "\{" or "\}" is read
// as a character of its own; a "\N{...}" goes whole (then *named is set);
// any other escape is two bytes.
uint32_t skip_escape(std::string_view src, uint32_t i, uint32_t end, bool* named = nullptr) {
  char d = src[i + 1];
  if (d == '{' || d == '}') return i + 1;
  if (d == 'N' && i + 2 < end && src[i + 2] == '{') {
    i += 3;
    while (i < end && src[i] != '}') ++i;
    if (named != nullptr) *named = true;
    return i + 1;
  }
  return i + 2;
}

// End of the range that f-string text [start, end) counts for. The
// tokenizer of the Python we follow splits the text after each "\N{...}"
// escape and each escaped "{{" or "}}"; a last piece that decodes to nothing
// is left out.
uint32_t middle_range_end(std::string_view src, uint32_t start, uint32_t end) {
  // Only a backslash-newline decodes to nothing.
  if (src.substr(start, end - start).find('\\') == std::string_view::npos) return end;
  uint32_t split = 0;
  for (uint32_t i = start; i < end;) {
    char c = src[i];
    if (c == '\\' && i + 1 < end) {
      bool named = false;
      i = skip_escape(src, i, end, &named);
      if (named) split = i;
    } else if ((c == '{' || c == '}') && i + 1 < end && src[i + 1] == c) {
      i += 2;
      split = i;
    } else {
      ++i;
    }
  }
  if (split != 0 && split < end && decodes_empty(src.substr(split, end - split), false))
    return split;
  return end;
}

// Whether the text of a format spec has a "\N{...}" escape with text after
// it that decodes to something: the tokenizer of the Python we follow splits
// the text there, and a spec of text alone in more than one piece becomes a
// bare Constant.
bool spec_text_splits(std::string_view src, uint32_t start, uint32_t end) {
  for (uint32_t i = start; i + 2 < end;) {
    if (src[i] != '\\') {
      ++i;
      continue;
    }
    if (src[i + 1] != 'N' || src[i + 2] != '{') {
      i += 2;
      continue;
    }
    uint32_t close = i + 3;
    while (close < end && src[close] != '}') ++close;
    return close + 1 < end && !decodes_empty(src.substr(close + 1, end - close - 1), false);
  }
  return false;
}

// Offset just past the first "{" of the last escaped "{{" in the text of a
// format spec, 0 when there is none. Backslashes are skipped as the tokenizer
// skips them ("\N{...}" whole, the brace of "\{" not at all).
uint32_t last_spec_brace_escape(std::string_view src, uint32_t start, uint32_t end) {
  uint32_t found = 0;
  for (uint32_t i = start; i < end;) {
    char c = src[i];
    if (c == '\\' && i + 1 < end) {
      i = skip_escape(src, i, end);
    } else if (c == '{') {
      found = i + 1;
      i += 2;
    } else {
      ++i;
    }
  }
  return found;
}

}  // namespace

Expr* Parser::parse_strings() {
  uint32_t first_tok = pos_;
  size_t part_mark = parts().size();
  size_t piece_mark = pieces().size();
  bool has_f = false, has_bytes = false, has_str = false;
  while (at(TK::kString) || at(TK::kFStringStart)) {
    const Token& t = tok();
    if (t.flags & kStrBytes)
      has_bytes = true;
    else
      has_str = true;
    if (t.kind == TK::kString) {
      StringPart p{t.start, t.end, t.flags};
      parts().push_back(p);
      if (has_f) push_literal_piece(p);
      advance();
    } else {
      // Pieces matter only to a concatenation with an f-string: from its
      // first f-string on, the plain literals before it get theirs too.
      if (!has_f) {
        for (size_t i = part_mark; i < parts().size(); ++i) push_literal_piece(parts()[i]);
      }
      has_f = true;
      parts().push_back(StringPart{t.start, t.end, t.flags});
      if (!parse_fstring(parts().size() - 1)) return nullptr;
    }
  }
  if (has_bytes && has_str)
    return fail_at("cannot mix bytes and nonbytes literals", {toks_[first_tok].start, prev_end()});
  uint32_t start = toks_[first_tok].start;
  uint32_t end = prev_end();
  Seq<StringPart> written =
      Seq<StringPart>::copy_of(arena_, parts().data() + part_mark, parts().size() - part_mark);
  parts().truncate(part_mark);
  if (!has_f) {
    auto* c = make<Constant>(NK::kConstant, start, end);
    c->aux = static_cast<uint16_t>(has_bytes ? ConstantKind::kBytes : ConstantKind::kStr);
    c->parts = written;
    if (src_[written[0].start] == 'u') c->flags |= Constant::kUKind;
    pieces().truncate(piece_mark);
    return c;
  }
  size_t m = ptrs().size();
  push_joined_values(piece_mark);
  auto* js = make<JoinedStr>(NK::kJoinedStr, start, end);
  js->values = take_seq<Expr>(m);
  js->parts = written;
  pieces().truncate(piece_mark);
  return js;
}

// Pushes the values of a JoinedStr made of the pieces from `piece_mark` on:
// each replacement field, and each run of literal pieces merged into a
// Constant (none when the run decodes to nothing).
void Parser::push_joined_values(size_t piece_mark) {
  size_t i = piece_mark;
  while (i < pieces().size()) {
    if (pieces()[i].expr) {
      ptrs().push_back(pieces()[i].expr);
      ++i;
      continue;
    }
    size_t j = i;
    bool all_empty = true;
    while (j < pieces().size() && !pieces()[j].expr) {
      if (!pieces()[j].empty) all_empty = false;
      ++j;
    }
    if (!all_empty) ptrs().push_back(make_string_constant(i, j));
    i = j;
  }
}

void Parser::push_literal_piece(const StringPart& p) {
  TextRange c = p.content_range();
  pieces().push_back(Piece{nullptr, p.start, p.end, p,
                           decodes_empty(src_.substr(c.start, c.length()), p.is_raw())});
}

// A Constant for the literal pieces [first, last).
Expr* Parser::make_string_constant(size_t first, size_t last) {
  size_t sm = parts().size();
  for (size_t k = first; k < last; ++k) {
    if (!pieces()[k].empty) parts().push_back(pieces()[k].seg);
  }
  // f-string text that decodes to nothing does not count for the range;
  // an empty string literal does.
  auto counts = [&](size_t k) { return !(pieces()[k].empty && pieces()[k].seg.is_middle()); };
  size_t lo = first, hi = last - 1;
  while (lo < hi && !counts(lo)) ++lo;
  while (hi > lo && !counts(hi)) --hi;
  auto* c = make<Constant>(NK::kConstant, pieces()[lo].start, pieces()[hi].end);
  c->aux = static_cast<uint16_t>(ConstantKind::kStr);
  c->parts = Seq<StringPart>::copy_of(arena_, parts().data() + sm, parts().size() - sm);
  const StringPart& s0 = pieces()[lo].seg;
  if (!s0.is_middle() && src_[s0.start] == 'u') c->flags |= Constant::kUKind;
  parts().truncate(sm);
  return c;
}

// At an f-string's start token: its middles and replacement fields, up to
// and including its end token. parts()[part_index] gets the whole range.
bool Parser::parse_fstring(size_t part_index) {
  uint8_t raw = (tok().flags & kStrRaw) ? kStrRaw : 0;
  struct Restore {
    DebugText& d;
    bool& top_debug;
    DebugText saved;
    bool saved_top_debug;
    ~Restore() {
      d = saved;
      top_debug = saved_top_debug;
    }
  } restore{debug_text_, top_field_debug_, debug_text_, top_field_debug_};
  advance();
  for (;;) {
    const Token& t = tok();
    if (t.kind == TK::kFStringMiddle) {
      StringPart seg{t.start, t.end, static_cast<uint8_t>(raw | StringPart::kPartMiddle)};
      uint32_t end = raw ? t.end : middle_range_end(src_, t.start, t.end);
      pieces().push_back(Piece{nullptr, t.start, end, seg, decodes_empty(text(t), raw != 0)});
      advance();
    } else if (t.kind == TK::kLBrace) {
      FormattedValue* fv = parse_replacement_field(0, raw);
      if (!fv) return false;
    } else if (t.kind == TK::kFStringEnd) {
      parts()[part_index].end = t.end;
      advance();
      return true;
    } else {
      return fail("f-string: expecting '}'"), false;
    }
  }
}

// The start of the first "!", "!=", ":" or "}" of the replacement field
// whose "{" is toks_[open], outside brackets within it.
uint32_t Parser::first_field_stop(uint32_t open) const {
  int depth = 0;
  for (size_t i = open + 1;; ++i) {  // the tokens end with kEndMarker
    switch (toks_[i].kind) {
      case TK::kLPar:
      case TK::kLSqb:
      case TK::kLBrace:
        ++depth;
        break;
      case TK::kRPar:
      case TK::kRSqb:
      case TK::kRBrace:
        if (depth == 0) return toks_[i].start;
        --depth;
        break;
      case TK::kExclamation:
      case TK::kNotEqual:
      case TK::kColon:
        if (depth == 0) return toks_[i].start;
        break;
      case TK::kEndMarker:
        return toks_[i].start;
      default:
        break;
    }
  }
}

// At "{": one replacement field. Pushes its pieces (the "=" text, if any,
// then the FormattedValue) and returns the FormattedValue. `after_field`:
// in a format spec, another replacement field has closed since its ":".
// `in_code`: the field was read as code, a line break having ended the text
// of an enclosing spec.
FormattedValue* Parser::parse_replacement_field(int spec_depth, uint8_t raw, bool after_field,
                                                bool in_code) {
  Nest nest(*this);
  if (!nest) return nullptr;
  InAllowed in(*this);
  uint32_t open = pos_;
  start_debug_text(open, spec_depth, after_field);
  advance();
  if (at(TK::kRBrace)) return fail("f-string: valid expression required before '}'");
  if (at(TK::kExclamation) || at(TK::kColon) || at(TK::kEqual)) {
    return fail("f-string: valid expression required before '" + std::string(text(tok())) + "'");
  }
  Expr* value = at(TK::kYield) ? parse_yield() : parse_star_expressions();
  if (!value) return nullptr;
  const bool debug = eat(TK::kEqual);
  uint32_t debug_end = 0;
  DebugText shown;
  if (debug) {
    debug_end = tok().start;
    shown = end_debug_text(open, spec_depth, debug_end);
  }
  int conversion = -1;
  if (at(TK::kExclamation) && !parse_conversion(&conversion)) return nullptr;
  Expr* spec = nullptr;
  if (at(TK::kColon) && !parse_format_spec(spec_depth, raw, in_code, debug, &spec)) return nullptr;
  if (!at(TK::kRBrace)) {
    if (at(TK::kFStringEnd) || at(TK::kEndMarker)) return fail("f-string: expecting '}'");
    return fail("f-string: expecting '=', or '!', or ':', or '}'");
  }
  advance();
  if (debug) {
    // Before a spec that is a bare Constant (see parse_format_spec) the
    // text's range runs on to the Constant, past the ":".
    bool bare_spec = spec != nullptr && spec->kind == NK::kConstant && conversion == -1;
    uint32_t range_end = bare_spec ? spec->start : debug_end;
    if (!push_debug_text(shown, toks_[open].end, range_end, raw != 0 || spec_depth > 0))
      return nullptr;
    if (conversion == -1 && spec == nullptr) conversion = 'r';
  }
  last_field_debug_ = debug;
  auto* fv = make<FormattedValue>(NK::kFormattedValue, toks_[open].start, prev_end());
  fv->value = value;
  fv->format_spec = spec;
  fv->aux = static_cast<uint16_t>(static_cast<int16_t>(conversion));
  pieces().push_back(Piece{fv, fv->start, fv->end, StringPart{}, false});
  return fv;
}

// At the "{" toks_[open] of a replacement field: where the text that an "="
// shows starts now, as the tokenizer of the Python we follow sets it.
void Parser::start_debug_text(uint32_t open, int spec_depth, bool after_field) {
  if (spec_depth == 0) {
    debug_text_ = {toks_[open].end, first_field_stop(open), true};
    top_field_debug_ = false;
    return;
  }
  if (toks_[open - 1].end != toks_[open].start) return;
  // Right after text of a spec (at any depth), or first in a top-level
  // field's spec. After a line break ended the spec, or right after another
  // field, the text stays; so it does after text ending in an escaped "{{"
  // (which set it) or, once a field has closed in the spec, in a "\N{...}".
  if (toks_[open - 1].kind == TK::kFStringMiddle) {
    char last = src_[toks_[open - 1].end - 1];
    bool stays = last == '{' || (after_field && last == '}');
    if (stays) {
      // The text set by the escape stays, or the earlier one.
    } else if (spec_depth == 1 && !after_field && top_field_debug_) {
      // In the spec of a top-level field with "=", before any field has
      // closed there: the text ends at this field's first "!", ":" or "}".
      debug_text_ = {toks_[open].end, first_field_stop(open), true};
    } else {
      debug_text_ = {toks_[open].end, 0, false};
    }
  } else if (toks_[open - 1].kind == TK::kColon) {
    // First in a spec and opening with a "{" of its own (a dict or set): the
    // text runs on to a later "=", except first in the spec of a top-level
    // field that has "=" itself.
    bool brace_next =
        toks_[open + 1].kind == TK::kLBrace && toks_[open + 1].start == toks_[open].end;
    if (brace_next && (spec_depth >= 2 || !top_field_debug_)) {
      debug_text_ = {toks_[open].end, 0, false};
    } else if (spec_depth == 1) {
      debug_text_ = {toks_[open].end, first_field_stop(open), true};
    }
  }
}

// Just after the "=" of the replacement field at toks_[open], which ends at
// `debug_end`: the text the field shows.
Parser::DebugText Parser::end_debug_text(uint32_t open, int spec_depth, uint32_t debug_end) {
  if (spec_depth == 0) top_field_debug_ = true;
  if (spec_depth >= 2) return {toks_[open].end, debug_end, true};
  if (!debug_text_.ended) debug_text_ = {debug_text_.start, debug_end, true};
  return debug_text_;
}

// At "!": the conversion character ('s', 'r' or 'a') of a replacement field.
bool Parser::parse_conversion(int* conversion) {
  uint32_t bang_end = tok().end;
  advance();
  if (!at(TK::kName) || !(tok().flags == 0)) {
    return fail("f-string: missing conversion character"), false;
  }
  if (tok().start != bang_end) {
    return fail("f-string: conversion type must come right after the exclamation mark"), false;
  }
  std::string_view c = text(tok());
  if (c != "s" && c != "r" && c != "a") {
    return fail("f-string: invalid conversion character '" + std::string(c) +
                "': expected 's', 'r', or 'a'"),
           false;
  }
  *conversion = c[0];
  advance();
  return true;
}

// At the ":" of a replacement field: its format spec, text and nested
// fields up to (not including) the field's closing "}". `debug`: the field
// has "=".
bool Parser::parse_format_spec(int spec_depth, uint8_t raw, bool in_code, bool debug, Expr** spec) {
  uint32_t colon_start = tok().start;
  advance();
  size_t piece_mark = pieces().size();
  bool after_field = false;
  // A line break ended the spec's text (the rest of the field is code);
  // from then on a field after one with "=" (the top-level field counts)
  // shows its own text.
  bool line_ended = in_code;
  bool debug_seen = debug;
  bool text_splits = false;
  for (;;) {
    const Token& t = tok();
    if (t.start != prev_end()) line_ended = true;
    if (t.kind == TK::kFStringMiddle) {
      // Once a field has closed in the spec, "{{" is an escaped brace; the
      // text a later "=" shows then starts at its second "{".
      if (after_field) {
        if (uint32_t e = last_spec_brace_escape(src_, t.start, t.end)) debug_text_ = {e, 0, false};
      }
      text_splits = text_splits || spec_text_splits(src_, t.start, t.end);
      StringPart seg{t.start, t.end,
                     static_cast<uint8_t>((t.flags & kStrRaw) | StringPart::kPartMiddle)};
      pieces().push_back(Piece{nullptr, t.start, middle_range_end(src_, t.start, t.end), seg,
                               decodes_empty(text(t), (t.flags & kStrRaw) != 0)});
      advance();
    } else if (t.kind == TK::kLBrace) {
      // A third level of format spec may hold text, not fields (fields in
      // the code after a line break are fine). The error is at the token
      // before the field.
      if (spec_depth >= 2 && !line_ended) {
        return fail_at("f-string: expressions nested too deeply", toks_[pos_ - 1].range()), false;
      }
      if (spec_depth == 0 && line_ended && debug_seen) debug_text_ = {t.end, 0, false};
      if (!parse_replacement_field(spec_depth + 1, raw, after_field, line_ended)) return false;
      after_field = true;
      debug_seen = debug_seen || last_field_debug_;
    } else {
      break;
    }
  }
  uint32_t spec_end = prev_end();
  size_t m = ptrs().size();
  push_joined_values(piece_mark);
  pieces().truncate(piece_mark);
  // A spec of text alone that the tokenizer splits (see spec_text_splits)
  // is a bare Constant, as in the trees of the Python we follow.
  if (!after_field && text_splits && ptrs().size() == m + 1) {
    *spec = static_cast<Expr*>(ptrs().back());
    ptrs().truncate(m);
    return true;
  }
  auto* js = make<JoinedStr>(NK::kJoinedStr, colon_start, spec_end);
  js->values = take_seq<Expr>(m);
  *spec = js;
  return true;
}

// After a replacement field with "=": pushes the pieces of the text it
// shows, comments left out, with its range running from `range_start` to
// `range_end` whatever it shows. `verbatim`: its escapes are not decoded
// (in a raw f-string or a format spec); otherwise they are decoded like the
// f-string's own text (a backslash-newline drops out).
bool Parser::push_debug_text(DebugText shown, uint32_t range_start, uint32_t range_end,
                             bool verbatim) {
  const auto kFlags = static_cast<uint8_t>((verbatim ? kStrRaw : 0) | StringPart::kPartMiddle |
                                           StringPart::kPartVerbatim);
  auto add_segment = [&](uint32_t from, uint32_t to) {
    std::string_view seg = src_.substr(from, to - from);
    if (!verbatim) {
      internal::EscapeProblem problem;
      if (!internal::check_escapes(seg, false, &problem)) {
        uint32_t at = from + static_cast<uint32_t>(problem.offset);
        fail_at(std::string("(unicode error) 'unicodeescape' codec can't decode bytes: ") +
                    problem.message,
                {at, at + static_cast<uint32_t>(problem.length)});
        return false;
      }
    }
    pieces().push_back(Piece{nullptr, from, to, StringPart{from, to, kFlags}, to == from});
    return true;
  };
  size_t first_piece = pieces().size();
  // Every "#" starts a comment here, up to the line break, even one in a
  // string literal of the expression.
  uint32_t seg_start = shown.start;
  for (uint32_t h = shown.start; h < shown.end; ++h) {
    if (src_[h] != '#') continue;
    if (h > seg_start && !add_segment(seg_start, h)) return false;
    while (h < shown.end && src_[h] != '\n' && src_[h] != '\r') ++h;
    seg_start = h;
  }
  if (!add_segment(seg_start, shown.end)) return false;
  pieces()[first_piece].start = range_start;
  pieces().back().end = range_end;
  for (size_t k = first_piece; k < pieces().size(); ++k) pieces()[k].empty = false;
  return true;
}

}  // namespace pyparser
