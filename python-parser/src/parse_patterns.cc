// The patterns of match statements.
#include "parser_impl.h"

namespace pyparser {

// Checks one token ahead without consuming anything. It accepts only a NAME other than "_" whose
// next token is not '.', '(' or '='. So after "as", a target like "x.y", "f(" or "x=" is refused.
bool Parser::capture_target_ok() const {
  // NAME that is not "_" and not followed by '.', '(' or '='.
  if (!at(TK::kName) || text(tok()) == "_") return false;
  TK n = peek_kind();
  return n != TK::kDot && n != TK::kLPar && n != TK::kEqual;
}

// Parses the whole pattern after "case". A single item comes back unwrapped. A following comma
// makes it an open sequence pattern, e.g. "case 1, *rest:" gives a MatchSequence of two items. A
// lone star item such as "case *x:" is rejected, because it can only stand inside a sequence.
Pattern* Parser::parse_patterns() {
  uint32_t st = pos_;
  Pattern* first = parse_sequence_item();
  if (!first) return nullptr;
  if (!at(TK::kComma)) {
    if (first->kind == NK::kMatchStar)
      return fail_at("star pattern outside a sequence pattern", first->range());
    return first;
  }
  // Items are gathered on the shared scratch stack above depth m, and take_seq(m) turns everything
  // pushed since m into the node's sequence. This relies on nested parses leaving the stack as
  // they found it.
  size_t m = ptrs().size();
  ptrs().push_back(first);
  // The first callback stops the item list at ':' or 'if', where the case's guard or block begins.
  // The second callback parses one item, so star items are allowed anywhere in the list.
  if (!push_comma_items([this] { return at(TK::kColon) || at(TK::kIf); },
                        [this] { return parse_sequence_item(); })) {
    return nullptr;
  }
  auto* s = make<MatchSequence>(NK::kMatchSequence, start_of(st), prev_end());
  s->patterns = take_seq<Pattern>(m);
  return s;
}

// An item of a sequence pattern: a star pattern or any other.
Pattern* Parser::parse_sequence_item() {
  return at(TK::kStar) ? parse_star_pattern() : parse_pattern();
}

// Builds a MatchAs node of kind kMatchStar that spans from '*' to the name. "*_" leaves the name
// empty, which is the wildcard form, while "*rest" captures into rest. Anything but a NAME after
// '*' is an error.
Pattern* Parser::parse_star_pattern() {
  uint32_t start = tok().start;
  advance();  // *
  if (!at(TK::kName)) return expected("a name after '*' in pattern");
  Identifier name;
  if (text(tok()) != "_") name = ident(tok());
  advance();
  auto* p = make<MatchAs>(NK::kMatchStar, start, prev_end());
  p->name = name;
  return p;
}

Pattern* Parser::parse_pattern() {
  // The guard caps recursion depth for nested patterns. Once the limit is hit it tests false and
  // parsing stops with null.
  Nest nest(*this);
  if (!nest) return nullptr;
  uint32_t st = pos_;
  Pattern* p = parse_or_pattern();
  if (!p) return nullptr;
  // Without "as", the or-pattern is the result. With "as", e.g. "[a, b] as pair", it is wrapped in
  // a MatchAs that holds both the pattern and the name.
  if (!at(TK::kAs)) return p;
  advance();
  if (!at(TK::kName)) return expected("a name after 'as'");
  // "_" gets its own message before the general target check, since capture_target_ok also refuses
  // it.
  if (text(tok()) == "_") return fail("cannot use '_' as a target");
  if (!capture_target_ok()) return fail("invalid pattern target");
  // The end is taken from the name token before advance() moves past it.
  auto* a = make<MatchAs>(NK::kMatchAs, start_of(st), tok().end);
  a->pattern = p;
  a->name = ident(tok());
  advance();
  return a;
}

// Closed patterns joined by '|' are collected into a MatchSequence node of kind kMatchOr: "1 | 2 |
// 3" gives three alternatives. A single closed pattern with no '|' is returned unwrapped.
Pattern* Parser::parse_or_pattern() {
  uint32_t st = pos_;
  Pattern* first = parse_closed_pattern();
  if (!first || !at(TK::kVBar)) return first;
  size_t m = ptrs().size();
  ptrs().push_back(first);
  while (eat(TK::kVBar)) {
    Pattern* p = parse_closed_pattern();
    if (!p) return nullptr;
    ptrs().push_back(p);
  }
  auto* o = make<MatchSequence>(NK::kMatchOr, start_of(st), prev_end());
  o->patterns = take_seq<Pattern>(m);
  return o;
}

// A leading '-' may only precede a NUMBER, so "-x" fails. For "-5", the constant is wrapped in a
// UnaryOp USub whose range runs from the '-' to the end of the number.
Expr* Parser::parse_signed_number() {
  uint32_t start = tok().start;
  bool neg = eat(TK::kMinus);
  if (!at(TK::kNumber)) return expected("a number");
  Expr* n = parse_atom();
  if (!neg) return n;
  auto* u = make<UnaryOp>(NK::kUnaryOp, start, n->end);
  u->aux = static_cast<uint16_t>(UnaryOpKind::kUSub);
  u->operand = n;
  return u;
}

// A literal (number, complex, string, None/True/False are handled by the
// caller) or a dotted value name. *is_value is set for names.
Expr* Parser::parse_literal_or_value_expr(bool* is_value) {
  *is_value = false;
  uint32_t st = pos_;
  if (at(TK::kString) || at(TK::kFStringStart)) return parse_strings();
  if (at(TK::kNumber) || at(TK::kMinus)) {
    Expr* real = parse_signed_number();
    if (!real) return nullptr;
    // A '+' or '-' after a real number can only continue a complex literal. Otherwise the number
    // alone is the value.
    if (!at(TK::kPlus) && !at(TK::kMinus)) return real;
    // A complex literal: real part +/- imaginary part.
    const Constant* rc = dyn_cast<Constant>(
        real->kind == NK::kUnaryOp ? static_cast<UnaryOp*>(real)->operand : real);
    if (rc == nullptr || rc->value_kind() == ConstantKind::kComplex) {
      return fail_at("real number required in complex literal", real->range());
    }
    bool minus = at(TK::kMinus);
    advance();
    if (!at(TK::kNumber)) return expected("an imaginary number");
    Expr* imag = parse_atom();
    // The part after the sign must be imaginary, so "1 + 2" is refused. For "-1 + 2j" the result
    // is a BinOp Add of UnaryOp(-1) and 2j, spanning the whole text.
    if (static_cast<Constant*>(imag)->value_kind() != ConstantKind::kComplex) {
      return fail_at("imaginary number required in complex literal", imag->range());
    }
    auto* b = make<BinOp>(NK::kBinOp, start_of(st), prev_end());
    b->left = real;
    b->right = imag;
    b->aux = static_cast<uint16_t>(minus ? Operator::kSub : Operator::kAdd);
    return b;
  }
  // "a.b.c" becomes Attribute(Attribute(Name a, b), c), with each level starting at the first
  // name. *is_value is set even for a plain name, so callers can tell names apart from literals.
  if (at(TK::kName)) {
    Expr* e = make_name(tok());
    advance();
    while (at(TK::kDot)) {
      advance();
      if (!at(TK::kName)) return expected("a name after '.'");
      auto* a = make<Attribute>(NK::kAttribute, start_of(st), tok().end);
      a->value = e;
      a->attr = ident(tok());
      advance();
      e = a;
    }
    *is_value = true;
    return e;
  }
  return expected("a pattern");
}

Pattern* Parser::parse_closed_pattern() {
  uint32_t st = pos_;
  const Token& t = tok();
  // Dispatches on the first token of the pattern. Names and literals that do not match an earlier
  // case all end in the default branch.
  switch (t.kind) {
    case TK::kNone:
    case TK::kTrue:
    case TK::kFalse: {
      // Singletons keep the constant's kind in aux, with no expression node under them.
      auto* p = make<MatchSingleton>(NK::kMatchSingleton, t.start, t.end);
      p->aux = static_cast<uint16_t>(t.kind == TK::kNone   ? ConstantKind::kNone
                                     : t.kind == TK::kTrue ? ConstantKind::kTrue
                                                           : ConstantKind::kFalse);
      advance();
      return p;
    }
    // Parentheses give three shapes. "()" is an empty sequence, "(p)" is just a group that returns
    // p itself, and "(p,)" or "(p, q)" is a sequence. A star item alone in a group is rejected.
    case TK::kLPar: {
      Nest nest(*this);
      if (!nest) return nullptr;
      advance();
      if (eat(TK::kRPar)) {
        return make<MatchSequence>(NK::kMatchSequence, start_of(st), prev_end());
      }
      Pattern* first = parse_sequence_item();
      if (!first) return nullptr;
      if (at(TK::kRPar)) {
        if (first->kind == NK::kMatchStar)
          return fail_at("star pattern outside a sequence pattern", first->range());
        advance();
        return first;  // a group
      }
      if (!at(TK::kComma)) return expected("')'");
      size_t m = ptrs().size();
      ptrs().push_back(first);
      if (!push_comma_items([this] { return at(TK::kRPar); },
                            [this] { return parse_sequence_item(); })) {
        return nullptr;
      }
      if (!eat(TK::kRPar)) return expected("')'");
      auto* s = make<MatchSequence>(NK::kMatchSequence, start_of(st), prev_end());
      s->patterns = take_seq<Pattern>(m);
      return s;
    }
    // Brackets always make a sequence, even "[p]". "[]" is empty, and a trailing comma as in "[a,
    // b,]" is accepted because the loop re-tests for ']' after each comma.
    case TK::kLSqb: {
      Nest nest(*this);
      if (!nest) return nullptr;
      advance();
      size_t m = ptrs().size();
      while (!at(TK::kRSqb)) {
        Pattern* p = parse_sequence_item();
        if (!p) return nullptr;
        ptrs().push_back(p);
        if (!eat(TK::kComma)) break;
      }
      if (!eat(TK::kRSqb)) return expected("']'");
      auto* s = make<MatchSequence>(NK::kMatchSequence, start_of(st), prev_end());
      s->patterns = take_seq<Pattern>(m);
      return s;
    }
    case TK::kLBrace: {
      Nest nest(*this);
      if (!nest) return nullptr;
      return parse_mapping_pattern();
    }
    case TK::kName:
      // Any other name not followed by '.' or '(' is a capture. A name followed by '=' (keyword
      // syntax) is only valid inside a class pattern, so it fails here.
      if (text(t) == "_") {  // always the wildcard here, even before '.' or '('
        advance();
        return make<MatchAs>(NK::kMatchAs, t.start, t.end);
      }
      if (peek_kind() != TK::kDot && peek_kind() != TK::kLPar) {
        if (peek_kind() == TK::kEqual) return fail("invalid pattern");
        auto* a = make<MatchAs>(NK::kMatchAs, t.start, t.end);
        a->name = ident(t);
        advance();
        return a;
      }
      // Dotted names and names before '(' continue as values or class patterns.
      [[fallthrough]];
    default: {
      bool is_value = false;
      Expr* e = parse_literal_or_value_expr(&is_value);
      if (!e) return nullptr;
      // A value name followed by '(' starts a class pattern; the start position is passed on so
      // the node covers the class name.
      if (is_value && at(TK::kLPar)) return parse_class_pattern(e, st);
      if (is_value && e->kind == NK::kName) return unexpected();
      // Any literal or dotted name becomes a MatchValue with the same range as its expression.
      auto* v = make<MatchValue>(NK::kMatchValue, e->start, e->end);
      v->value = e;
      return v;
    }
  }
}

// Parses "{key: pattern, ..., **rest}". Keys are literals, dotted names or None/True/False.
// "**rest" must come last and may have one trailing comma after it, while "**_" is refused.
Pattern* Parser::parse_mapping_pattern() {
  uint32_t open = pos_;
  advance();  // {
  size_t km = ptrs().size();
  Identifier rest;
  // Keys and patterns alternate on the scratch stack.
  while (!at(TK::kRBrace)) {
    if (at(TK::kDoubleStar)) {
      advance();
      if (!at(TK::kName) || text(tok()) == "_") return expected("a name after '**'");
      rest = ident(tok());
      advance();
      eat(TK::kComma);
      if (!at(TK::kRBrace)) return expected("'}' after '**' pattern");
      break;
    }
    Expr* key;
    // Unlike in closed patterns, None/True/False keys become Constant expressions, because keys
    // are stored as expressions.
    if (at(TK::kNone) || at(TK::kTrue) || at(TK::kFalse)) {
      const Token& t = tok();
      auto* c = make<Constant>(NK::kConstant, t.start, t.end);
      c->aux = static_cast<uint16_t>(t.kind == TK::kNone   ? ConstantKind::kNone
                                     : t.kind == TK::kTrue ? ConstantKind::kTrue
                                                           : ConstantKind::kFalse);
      advance();
      key = c;
    } else {
      bool is_value = false;
      key = parse_literal_or_value_expr(&is_value);
      if (!key) return nullptr;
      // A bare name key like "{x: 1}" would look like a capture, so it is refused. Only dotted
      // names pass.
      if (is_value && key->kind == NK::kName)
        return fail_at("mapping pattern keys may only match literals and attribute lookups",
                       key->range());
    }
    if (!eat(TK::kColon)) return expected("':'");
    Pattern* p = parse_pattern();
    if (!p) return nullptr;
    // The key and the pattern are pushed only after both have parsed, so the pairs stay adjacent
    // on the stack.
    ptrs().push_back(key);
    ptrs().push_back(p);
    if (!eat(TK::kComma)) break;
  }
  if (!eat(TK::kRBrace)) return expected("'}'");
  // The stack holds k0,p0,k1,p1 from km. The keys and then the patterns are re-pushed above base,
  // giving k0,k1,p0,p1, and copied as two runs. The whole region is then cut back to km. With two
  // pairs, n is (4)/2 = 2.
  auto* mp = make<MatchMapping>(NK::kMatchMapping, toks_[open].start, prev_end());
  size_t n = (ptrs().size() - km) / 2;
  size_t base = ptrs().size();
  for (size_t i = 0; i < n; ++i) ptrs().push_back(ptrs()[km + 2 * i]);
  for (size_t i = 0; i < n; ++i) ptrs().push_back(ptrs()[km + 2 * i + 1]);
  mp->keys = Seq<Expr*>::copy_of(arena_, reinterpret_cast<Expr* const*>(ptrs().data() + base), n);
  mp->patterns = Seq<Pattern*>::copy_of(
      arena_, reinterpret_cast<Pattern* const*>(ptrs().data() + base + n), n);
  ptrs().truncate(km);
  mp->rest = rest;
  return mp;
}

// Parses the argument list of a class pattern, e.g. "Point(0, y=1)". Positional patterns go on the
// pointer stack first, then keyword patterns; keyword names go on the identifier stack. Any
// positional pattern after a keyword pattern is rejected.
Pattern* Parser::parse_class_pattern(Expr* cls, uint32_t start_tok) {
  Nest nest(*this);
  if (!nest) return nullptr;
  advance();  // (
  size_t m = ptrs().size();
  size_t im = ids().size();
  size_t positional = 0;
  bool seen_keyword = false;
  while (!at(TK::kRPar)) {
    // A NAME directly before '=' is a keyword. The two advances skip the name and the '='.
    if (at(TK::kName) && peek_kind() == TK::kEqual) {
      ids().push_back(ident(tok()));
      advance();
      advance();
      Pattern* p = parse_pattern();
      if (!p) return nullptr;
      ptrs().push_back(p);
      seen_keyword = true;
    } else {
      if (seen_keyword) return fail("positional patterns follow keyword patterns");
      Pattern* p = parse_pattern();
      if (!p) return nullptr;
      ptrs().push_back(p);
      ++positional;
    }
    // Without a comma the list must end, so "Point(a b)" fails at the ')' check. A trailing comma
    // is allowed.
    if (!eat(TK::kComma)) break;
  }
  if (!eat(TK::kRPar)) return expected("')'");
  auto* c = make<MatchClass>(NK::kMatchClass, start_of(start_tok), prev_end());
  c->cls = cls;
  c->kwd_attrs = Seq<Identifier>::copy_of(arena_, ids().data() + im, ids().size() - im);
  ids().truncate(im);
  // The order matters: the keyword patterns sit on top and are taken first, from m + positional.
  // For "Point(0, y=1)" the stack is [P0, P1], so kwd_patterns gets [P1] and patterns then gets
  // [P0].
  c->kwd_patterns = take_seq<Pattern>(m + positional);
  c->patterns = take_seq<Pattern>(m);
  return c;
}

}  // namespace pyparser
