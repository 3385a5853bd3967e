// Expressions, calls, displays, comprehensions and parameters.
#include "parser_impl.h"

namespace pyparser {

namespace {

// Tokens that can follow a primary within the same expression: the
// operators of power, factor, term... up to the conditional's "if".
bool continues_expression(TK k) {
  // Returns true only for tokens that can extend an expression past a lone primary: binary,
  // comparison and boolean operators, "**", "not" (which may begin "not in") and the "if" of a
  // conditional.
  switch (k) {
    case TK::kDoubleStar:
    case TK::kVBar:
    case TK::kCircumflex:
    case TK::kAmper:
    case TK::kLeftShift:
    case TK::kRightShift:
    case TK::kPlus:
    case TK::kMinus:
    case TK::kStar:
    case TK::kSlash:
    case TK::kDoubleSlash:
    case TK::kPercent:
    case TK::kAt:
    case TK::kEqEqual:
    case TK::kNotEqual:
    case TK::kLess:
    case TK::kLessEqual:
    case TK::kGreater:
    case TK::kGreaterEqual:
    case TK::kIn:
    case TK::kNot:
    case TK::kIs:
    case TK::kAnd:
    case TK::kOr:
    case TK::kIf:
      return true;
    default:
      return false;
  }
}

// Precedence runs from 1 for "|" up to 6 for the multiplicative operators; shifts share 4 and
// "+"/"-" share 5. "**" is absent because parse_power handles it. On false, *prec and *op are left
// unwritten.
bool binary_operator(TK k, int* prec, Operator* op) {
  switch (k) {
    case TK::kVBar:
      *prec = 1;
      *op = Operator::kBitOr;
      return true;
    case TK::kCircumflex:
      *prec = 2;
      *op = Operator::kBitXor;
      return true;
    case TK::kAmper:
      *prec = 3;
      *op = Operator::kBitAnd;
      return true;
    case TK::kLeftShift:
      *prec = 4;
      *op = Operator::kLShift;
      return true;
    case TK::kRightShift:
      *prec = 4;
      *op = Operator::kRShift;
      return true;
    case TK::kPlus:
      *prec = 5;
      *op = Operator::kAdd;
      return true;
    case TK::kMinus:
      *prec = 5;
      *op = Operator::kSub;
      return true;
    case TK::kStar:
      *prec = 6;
      *op = Operator::kMult;
      return true;
    case TK::kSlash:
      *prec = 6;
      *op = Operator::kDiv;
      return true;
    case TK::kDoubleSlash:
      *prec = 6;
      *op = Operator::kFloorDiv;
      return true;
    case TK::kPercent:
      *prec = 6;
      *op = Operator::kMod;
      return true;
    case TK::kAt:
      *prec = 6;
      *op = Operator::kMatMult;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Parses one star expression and, if a comma follows, gathers the rest into an unparenthesized
// tuple. For "a, *b," the elements are [a, Starred(b)]; the trailing comma is accepted because
// collection stops at a token that can't start an expression.
Expr* Parser::parse_star_expressions() {
  uint32_t st = pos_;
  Expr* e = parse_star_expression();
  // Without a comma the expression is returned as is, so "x" yields a Name while "x," yields a
  // one-element tuple.
  if (!e || !at(TK::kComma)) return e;
  // m records the scratch stack's height, so take_seq claims only the entries this call pushed and
  // leaves any caller's entries below it.
  size_t m = ptrs().size();
  ptrs().push_back(e);
  if (!push_comma_items([this] { return !starts_expression(kind()); },
                        [this] { return parse_star_expression(); })) {
    return nullptr;
  }
  auto* t = make<Sequence>(NK::kTuple, start_of(st), prev_end());
  t->elts = take_seq<Expr>(m);
  return t;
}

Expr* Parser::parse_star_expression() {
  // The starred operand is parsed at the bitwise-or level, so a comparison or boolean operator
  // after it is not part of the Starred node.
  if (at(TK::kStar)) {
    uint32_t start = tok().start;
    advance();
    Expr* v = parse_binary(1);
    if (!v) return nullptr;
    auto* s = make<ValueExpr>(NK::kStarred, start, prev_end());
    s->value = v;
    return s;
  }
  return parse_expression();
}

Expr* Parser::parse_star_named_expression() {
  if (at(TK::kStar)) return parse_star_expression();
  return parse_named_expression();
}

Expr* Parser::parse_named_expression() {
  // Two-token lookahead: only a bare name directly followed by ":=" is an assignment expression.
  // The two advances consume the name and ":=", and the name is built with the store context.
  if (at(TK::kName) && peek_kind() == TK::kColonEqual) {
    uint32_t start = tok().start;
    Name* target = make_name(tok(), ExprContext::kStore);
    advance();
    advance();
    Expr* value = parse_expression();
    if (!value) return nullptr;
    auto* n = make<NamedExpr>(NK::kNamedExpr, start, prev_end());
    n->target = target;
    n->value = value;
    return n;
  }
  Expr* e = parse_expression();
  // Any other expression followed by ":=" is reported using a description of that expression; "a.b
  // := 1" fails here.
  if (e && at(TK::kColonEqual)) {
    return fail_at(std::string("cannot use assignment expressions with ") + describe(e),
                   e->range());
  }
  return e;
}

Expr* Parser::parse_expression() {
  // The Nest guard counts this call toward the nesting limit; when it tests false the call fails
  // with nullptr.
  Nest nest(*this);
  if (!nest) return nullptr;
  if (at(TK::kLambda)) return parse_lambda();
  uint32_t st = pos_;
  Expr* e;
  // Fast path: a primary followed by no operator is returned directly. Otherwise it is handed down
  // as a Lead with its start token, so the lower levels resume from it instead of reparsing it.
  if (starts_primary(kind())) {
    // Most expressions are a lone primary (a name, a call, a literal...).
    Expr* primary = parse_primary();
    if (!primary || !continues_expression(kind())) return primary;
    e = parse_disjunction(Lead{primary, st});
  } else {
    e = parse_disjunction();
  }
  // The already-parsed disjunction becomes the body. The test is only a disjunction but the else
  // branch is a full expression, so "a if b else c if d else e" nests to the right as IfExp(a, b,
  // IfExp(c, d, e)).
  if (!e || !at(TK::kIf)) return e;
  advance();
  Expr* test = parse_disjunction();
  if (!test) return nullptr;
  if (!eat(TK::kElse)) return expected("'else' after 'if' expression");
  Expr* orelse = parse_expression();
  if (!orelse) return nullptr;
  auto* x = make<IfExp>(NK::kIfExp, start_of(st), prev_end());
  x->test = test;
  x->body = e;
  x->orelse = orelse;
  return x;
}

// Operands of the level below joined by "or" (by "and"): one BoolOp for the
// whole chain.
template <BoolOpKind op>
Expr* Parser::parse_bool_op(Lead lead) {
  // Or-chains take conjunctions as operands and and-chains take inversions, which makes "and" bind
  // tighter than "or".
  constexpr TK kOperator = op == BoolOpKind::kOr ? TK::kOr : TK::kAnd;
  auto operand = [this](Lead l) {
    return op == BoolOpKind::kOr ? parse_conjunction(l) : parse_inversion(l);
  };
  // With a lead, the node must start at the lead's token, which has already been consumed.
  uint32_t st = lead.expr ? lead.start_tok : pos_;
  Expr* e = operand(lead);
  if (!e || !at(kOperator)) return e;
  size_t m = ptrs().size();
  ptrs().push_back(e);
  while (eat(kOperator)) {
    // Only the first operand receives the lead. "a or b or c" yields one BoolOp with values [a, b,
    // c] rather than nested nodes.
    Expr* x = operand(Lead{});
    if (!x) return nullptr;
    ptrs().push_back(x);
  }
  auto* b = make<BoolOp>(NK::kBoolOp, start_of(st), prev_end());
  b->aux = static_cast<uint16_t>(op);
  b->values = take_seq<Expr>(m);
  return b;
}

Expr* Parser::parse_disjunction(Lead lead) { return parse_bool_op<BoolOpKind::kOr>(lead); }

Expr* Parser::parse_conjunction(Lead lead) { return parse_bool_op<BoolOpKind::kAnd>(lead); }

Expr* Parser::parse_inversion(Lead lead) {
  // A lead is an already-parsed primary, so no leading "not" can precede it.
  if (lead.expr) return parse_comparison(lead);
  uint32_t first = pos_;
  while (at(TK::kNot)) advance();
  uint32_t count = pos_ - first;
  if (count == 0) return parse_comparison();
  // The whole run of "not" tokens is charged against the nesting limit at once. Capping the run at
  // kMaxNestingDepth + 1 still exceeds the limit while keeping the cast to int in range.
  Nest nest(*this, static_cast<int>(std::min<uint32_t>(count, kMaxNestingDepth + 1)));
  if (!nest) return nullptr;
  Expr* e = parse_comparison();
  if (!e) return nullptr;
  uint32_t end = prev_end();
  // Wraps from the innermost "not" outward. For "not not x" the second "not" wraps x first and the
  // first becomes the root; each node starts at its own token and ends where the operand ends.
  for (uint32_t k = count; k-- > 0;) {
    auto* u = make<UnaryOp>(NK::kUnaryOp, toks_[first + k].start, end);
    u->aux = static_cast<uint16_t>(UnaryOpKind::kNot);
    u->operand = e;
    e = u;
  }
  return e;
}

Expr* Parser::parse_comparison(Lead lead) {
  // Chains are kept flat: "a < b <= c" becomes one Compare with left a, ops [Lt, LtE] and
  // comparators [b, c].
  uint32_t st = lead.expr ? lead.start_tok : pos_;
  Expr* left = parse_binary(1, lead);
  if (!left) return nullptr;
  // Operators go on the separate ops() stack and operands on ptrs(). Both marks are recorded so
  // the chain's entries can be claimed together.
  size_t om = ops().size();
  size_t m = ptrs().size();
  for (;;) {
    CmpOp op;
    switch (kind()) {
      case TK::kEqEqual:
        op = CmpOp::kEq;
        break;
      case TK::kNotEqual:
        op = CmpOp::kNotEq;
        break;
      case TK::kLess:
        op = CmpOp::kLt;
        break;
      case TK::kLessEqual:
        op = CmpOp::kLtE;
        break;
      case TK::kGreater:
        op = CmpOp::kGt;
        break;
      case TK::kGreaterEqual:
        op = CmpOp::kGtE;
        break;
      case TK::kIn:
        // While no_in_ is set, "in" ends the comparison unconsumed and is left for the caller.
        if (no_in_) goto done;
        op = CmpOp::kIn;
        break;
      case TK::kIs:
        // For "is not" the "is" is skipped here and the "not" by the shared advance below.
        if (peek_kind() == TK::kNot) {
          advance();
          op = CmpOp::kIsNot;
        } else {
          op = CmpOp::kIs;
        }
        break;
      case TK::kNot:
        // A "not" not followed by "in", or any "not" while no_in_ is set, ends the chain without
        // being consumed.
        if (peek_kind() != TK::kIn || no_in_) goto done;
        advance();
        op = CmpOp::kNotIn;
        break;
      default:
        goto done;
    }
    advance();
    {
      // Right operands are parsed at the bitwise-or level and never absorb the next comparison
      // operator; the loop picks it up instead.
      Expr* right = parse_binary(1);
      if (!right) return nullptr;
      ops().push_back(op);
      ptrs().push_back(right);
    }
  }
done:
  if (ops().size() == om) return left;
  auto* c = make<Compare>(NK::kCompare, start_of(st), prev_end());
  c->left = left;
  // The operators are copied into the arena before ops() is cut back to its mark.
  c->ops = Seq<CmpOp>::copy_of(arena_, ops().data() + om, ops().size() - om);
  ops().truncate(om);
  c->comparators = take_seq<Expr>(m);
  return c;
}

// Precedence climbing: each operator with precedence of at least min_prec is consumed, and its
// right side is parsed with min_prec one higher. This makes equal precedence associate left. In "a
// - b - c" the right side stops at the second "-" (5 < 6), giving (a - b) - c. In "a + b * c" the
// right side at level 6 takes all of "b * c".
Expr* Parser::parse_binary(int min_prec, Lead lead) {
  uint32_t st = lead.expr ? lead.start_tok : pos_;
  Expr* left = parse_factor(lead);
  if (!left) return nullptr;
  for (;;) {
    int prec;
    Operator op;
    if (!binary_operator(kind(), &prec, &op) || prec < min_prec) return left;
    advance();
    Expr* right = parse_binary(prec + 1);
    if (!right) return nullptr;
    // Every BinOp from this loop starts at the first operand's token, so nested left operands
    // share one start position.
    auto* b = make<BinOp>(NK::kBinOp, start_of(st), prev_end());
    b->left = left;
    b->right = right;
    b->aux = static_cast<uint16_t>(op);
    left = b;
  }
}

Expr* Parser::parse_factor(Lead lead) {
  if (lead.expr) return parse_power(lead);
  uint32_t first = pos_;
  while (at(TK::kMinus) || at(TK::kPlus) || at(TK::kTilde)) advance();
  uint32_t count = pos_ - first;
  if (count == 0) return parse_power();
  // As in parse_inversion, the run of prefix operators is charged against the nesting limit in one
  // step, capped to stay in int range.
  Nest nest(*this, static_cast<int>(std::min<uint32_t>(count, kMaxNestingDepth + 1)));
  if (!nest) return nullptr;
  Expr* e = parse_power();
  if (!e) return nullptr;
  uint32_t end = prev_end();
  // Prefix operators wrap innermost first, each kind mapped from its own token: "-~x" becomes
  // USub(Invert(x)). The operand is a power, so "-x ** 2" becomes USub(Pow(x, 2)).
  for (uint32_t k = count; k-- > 0;) {
    const Token& t = toks_[first + k];
    auto* u = make<UnaryOp>(NK::kUnaryOp, t.start, end);
    u->aux = static_cast<uint16_t>(t.kind == TK::kMinus  ? UnaryOpKind::kUSub
                                   : t.kind == TK::kPlus ? UnaryOpKind::kUAdd
                                                         : UnaryOpKind::kInvert);
    u->operand = e;
    e = u;
  }
  return e;
}

Expr* Parser::parse_power(Lead lead) {
  uint32_t st = lead.expr ? lead.start_tok : pos_;
  Expr* base;
  // A lead already holds the base. "await" is only possible when parsing starts fresh, and it
  // applies to a primary, not a power.
  if (lead.expr) {
    base = lead.expr;
  } else if (at(TK::kAwait)) {
    advance();
    Expr* v = parse_primary();
    if (!v) return nullptr;
    auto* a = make<ValueExpr>(NK::kAwait, start_of(st), prev_end());
    a->value = v;
    base = a;
  } else {
    base = parse_primary();
    if (!base) return nullptr;
  }
  if (!at(TK::kDoubleStar)) return base;
  advance();
  // Each "**" charges two more levels, so long chains such as "a ** b ** c ** ..." reach the
  // nesting limit.
  Nest nest(*this, 2);
  if (!nest) return nullptr;
  // The exponent is a factor, which makes "**" right-associative and allows a sign. "a ** b ** c"
  // becomes Pow(a, Pow(b, c)) and "2 ** -1" becomes Pow(2, USub(1)).
  Expr* exponent = parse_factor();
  if (!exponent) return nullptr;
  auto* b = make<BinOp>(NK::kBinOp, start_of(st), prev_end());
  b->left = base;
  b->right = exponent;
  b->aux = static_cast<uint16_t>(Operator::kPow);
  return b;
}

Expr* Parser::parse_primary() {
  uint32_t st = pos_;
  // Trailers are applied in a loop after the atom; each new node wraps the previous one and starts
  // at the atom's token. In "a.b(c)[d]" the Subscript, Call and Attribute all start at "a".
  Expr* e = parse_atom();
  if (!e) return nullptr;
  for (;;) {
    switch (kind()) {
      case TK::kDot: {
        advance();
        if (!at(TK::kName)) return expected("an attribute name after '.'");
        auto* a = make<Attribute>(NK::kAttribute, start_of(st), tok().end);
        a->value = e;
        a->attr = ident(tok());
        advance();
        e = a;
        break;
      }
      case TK::kLPar:
        e = parse_call(e, st);
        if (!e) return nullptr;
        break;
      case TK::kLSqb: {
        advance();
        Expr* slice;
        {
          // The InAllowed scope covers only the slice contents and closes before "]" is checked.
          InAllowed in(*this);
          slice = parse_slices();
        }
        if (!slice) return nullptr;
        if (!eat(TK::kRSqb)) return expected("']'");
        auto* s = make<Subscript>(NK::kSubscript, start_of(st), prev_end());
        s->value = e;
        s->slice = slice;
        e = s;
        break;
      }
      default:
        return e;
    }
  }
}

Expr* Parser::parse_call(Expr* func, uint32_t start_tok) {
  // The index of "(" is kept so that a bare generator argument can start at the call's own
  // parenthesis.
  uint32_t open = pos_;
  advance();  // (
  Seq<Expr*> args;
  Seq<Keyword*> keywords;
  Expr* genexp = nullptr;
  if (!parse_arguments(true, &args, &keywords, &genexp, open)) return nullptr;
  auto* c = make<Call>(NK::kCall, start_of(start_tok), prev_end());
  c->func = func;
  // A bare generator expression becomes the only positional argument, and keywords stay empty.
  if (genexp) {
    c->args = one(arena_, genexp);
  } else {
    c->args = args;
    c->keywords = keywords;
  }
  return c;
}

// After "(": arguments up to and including ")".
bool Parser::parse_arguments(bool allow_genexp, Seq<Expr*>* args, Seq<Keyword*>* keywords,
                             Expr** genexp, uint32_t open_tok) {
  InAllowed in(*this);
  Nest nest(*this);
  if (!nest) return false;
  // Items of every kind are pushed onto ptrs() in source order, Expr and Keyword nodes mixed, and
  // are split apart after ")". count is the number of items read so far.
  size_t m = ptrs().size();
  bool seen_keyword = false, seen_double_star = false;
  uint32_t count = 0;
  while (!at(TK::kRPar)) {
    uint32_t start = tok().start;
    if (at(TK::kStar)) {
      // "*" unpacking may follow keyword arguments, as in "f(k=1, *a)", but not a "**" item.
      if (seen_double_star)
        return fail("iterable argument unpacking follows keyword argument unpacking"), false;
      advance();
      Expr* v = parse_expression();
      if (!v) return false;
      auto* s = make<ValueExpr>(NK::kStarred, start, prev_end());
      s->value = v;
      ptrs().push_back(s);
    } else if (at(TK::kDoubleStar)) {
      advance();
      Expr* v = parse_expression();
      if (!v) return false;
      auto* k = make<Keyword>(NK::kKeyword, start, prev_end());
      k->value = v;
      ptrs().push_back(k);
      seen_double_star = true;
    } else if (at(TK::kName) && peek_kind() == TK::kEqual) {
      Identifier name = ident(tok());
      advance();
      advance();
      Expr* v = parse_expression();
      if (!v) return false;
      auto* k = make<Keyword>(NK::kKeyword, start, prev_end());
      k->arg = name;
      k->value = v;
      ptrs().push_back(k);
      seen_keyword = true;
    } else {
      Expr* e = parse_named_expression();
      if (!e) return false;
      // A generator is allowed only as the first item of a call that permits one, and ")" must
      // follow it directly. "f(x for x in y)" parses, but "f(1, x for x in y)" and "f(x for x in
      // y, 1)" fail. Because count is zero, nothing was pushed above m, so returning early leaves
      // ptrs() balanced.
      if (at_comprehension()) {
        if (!allow_genexp || count != 0)
          return fail_at("generator expression must be parenthesized", e->range()), false;
        Seq<Comprehension*> gens;
        if (!parse_comprehension_clauses(&gens)) return false;
        if (!at(TK::kRPar)) {
          return fail_at("generator expression must be parenthesized", {e->start, prev_end()}),
                 false;
        }
        // The generator spans from the call's "(" to its ")", sharing the call's parentheses; its
        // end is read before ")" is consumed.
        auto* g = make<Comp>(NK::kGeneratorExp, toks_[open_tok].start, tok().end);
        g->elt = e;
        g->generators = gens;
        advance();
        *genexp = g;
        return true;
      }
      // A non-name expression followed by "=", such as "f(a.b=1)", is reported as a misplaced
      // assignment.
      if (at(TK::kEqual))
        return fail_at("expression cannot contain assignment, perhaps you meant \"==\"?",
                       e->range()),
               false;
      if (seen_double_star)
        return fail_at("positional argument follows keyword argument unpacking", e->range()), false;
      if (seen_keyword)
        return fail_at("positional argument follows keyword argument", e->range()), false;
      ptrs().push_back(e);
    }
    ++count;
    // A trailing comma is accepted because the loop condition then stops at ")".
    if (!eat(TK::kComma)) break;
  }
  if (!eat(TK::kRPar)) return expected("',' or ')'"), false;
  // With no keyword items of either kind, every pushed item is a positional Expr and can be taken
  // directly.
  if (!seen_keyword && !seen_double_star) {
    *args = take_seq<Expr>(m);
    *keywords = {};
    return true;
  }
  // Positional arguments (starred ones may follow keywords) and keywords,
  // each in source order.
  size_t end = ptrs().size();
  // Two passes copy first the non-keyword items and then the keyword items above the originals.
  // For "f(a, k=1, *b, **c)" the pushed order [a, k, *b, **c] splits into args [a, *b] and
  // keywords [k, **c]; Starred items count as positional.
  for (size_t i = m; i < end; ++i) {
    if (static_cast<Node*>(ptrs()[i])->kind != NK::kKeyword) ptrs().push_back(ptrs()[i]);
  }
  size_t mid = ptrs().size();
  for (size_t i = m; i < end; ++i) {
    if (static_cast<Node*>(ptrs()[i])->kind == NK::kKeyword) ptrs().push_back(ptrs()[i]);
  }
  *args =
      Seq<Expr*>::copy_of(arena_, reinterpret_cast<Expr* const*>(ptrs().data() + end), mid - end);
  *keywords = Seq<Keyword*>::copy_of(arena_, reinterpret_cast<Keyword* const*>(ptrs().data() + mid),
                                     ptrs().size() - mid);
  // Cutting back to m drops both the originals and the copies once they are in the arena.
  ptrs().truncate(m);
  return true;
}

Expr* Parser::parse_slices() {
  uint32_t st = pos_;
  Expr* first = parse_slice_item();
  if (!first) return nullptr;
  // A single item is returned unwrapped unless it is starred. "a[*b]" gets a one-element tuple
  // spanning the Starred node, while "a[1]" keeps the plain constant.
  if (!at(TK::kComma)) {
    if (first->kind != NK::kStarred) return first;
    auto* t = make<Sequence>(NK::kTuple, first->start, first->end);
    t->elts = one(arena_, first);
    return t;
  }
  // With commas the items form a tuple: "a[1:2, 3]" gives Tuple([Slice(1, 2), 3]).
  size_t m = ptrs().size();
  ptrs().push_back(first);
  if (!push_comma_items([this] { return at(TK::kRSqb); }, [this] { return parse_slice_item(); }))
    return nullptr;
  auto* t = make<Sequence>(NK::kTuple, start_of(st), prev_end());
  t->elts = take_seq<Expr>(m);
  return t;
}

Expr* Parser::parse_slice_item() {
  uint32_t start = tok().start;
  if (at(TK::kStar)) {
    advance();
    Expr* v = parse_expression();
    if (!v) return nullptr;
    auto* s = make<ValueExpr>(NK::kStarred, start, prev_end());
    s->value = v;
    return s;
  }
  Expr* lower = nullptr;
  if (!at(TK::kColon)) {
    lower = parse_named_expression();
    // An item not followed by ":" is an ordinary index and is returned unchanged.
    if (!lower || !at(TK::kColon)) return lower;
    // An unparenthesized walrus as the lower bound, as in "a[x := 1:2]", is rejected. "(x := 1)"
    // passes because parse_paren sets its parenthesized flag.
    if (lower->kind == NK::kNamedExpr && !lower->parenthesized()) {
      return fail_at("invalid slice: parenthesize the assignment expression", lower->range());
    }
  }
  advance();  // :
  Expr* upper = nullptr;
  Expr* step = nullptr;
  // Each bound is left null when the next token ends it. "a[::2]" gives lower and upper null and
  // step 2. Without a lower bound the slice starts at the first ":".
  if (!at(TK::kColon) && !at(TK::kComma) && !at(TK::kRSqb)) {
    upper = parse_expression();
    if (!upper) return nullptr;
  }
  if (eat(TK::kColon)) {
    if (!at(TK::kComma) && !at(TK::kRSqb)) {
      step = parse_expression();
      if (!step) return nullptr;
    }
  }
  auto* s = make<Slice>(NK::kSlice, start, prev_end());
  s->lower = lower;
  s->upper = upper;
  s->step = step;
  return s;
}

Expr* Parser::parse_atom() {
  const Token& t = tok();
  switch (t.kind) {
    case TK::kName: {
      Name* n = make_name(t);
      advance();
      return n;
    }
    case TK::kTrue:
    case TK::kFalse:
    case TK::kNone:
    case TK::kEllipsis:
    case TK::kNumber: {
      auto* c = make<Constant>(NK::kConstant, t.start, t.end);
      ConstantKind k;
      switch (t.kind) {
        case TK::kTrue:
          k = ConstantKind::kTrue;
          break;
        case TK::kFalse:
          k = ConstantKind::kFalse;
          break;
        case TK::kNone:
          k = ConstantKind::kNone;
          break;
        case TK::kEllipsis:
          k = ConstantKind::kEllipsis;
          break;
        default:
          // kNumImaginary is tested first, so it decides the kind if kNumFloat is also set.
          k = (t.flags & kNumImaginary) ? ConstantKind::kComplex
              : (t.flags & kNumFloat)   ? ConstantKind::kFloat
                                        : ConstantKind::kInt;
          break;
      }
      c->aux = static_cast<uint16_t>(k);
      advance();
      return c;
    }
    case TK::kString:
    case TK::kFStringStart:
      return parse_strings();
    case TK::kLPar:
      return parse_paren();
    case TK::kLSqb:
      return parse_list();
    case TK::kLBrace:
      return parse_brace();
    default:
      // Tokens that can't start an atom get specific messages for "yield" and "*", and a generic
      // unexpected-token error otherwise.
      if (t.kind == TK::kYield) return fail("'yield' expression must be in parentheses here");
      if (t.kind == TK::kStar) return fail("cannot use starred expression here");
      return unexpected();
  }
}

Expr* Parser::parse_paren() {
  Nest nest(*this);
  if (!nest) return nullptr;
  InAllowed in(*this);
  uint32_t open = pos_;
  advance();
  // "()" is an empty tuple flagged as parenthesized.
  if (at(TK::kRPar)) {
    advance();
    auto* t = make<Sequence>(NK::kTuple, toks_[open].start, prev_end());
    t->flags |= Node::kParenthesized;
    return t;
  }
  if (at(TK::kYield)) {
    Expr* y = parse_yield();
    if (!y) return nullptr;
    if (!eat(TK::kRPar)) return expected("')'");
    y->flags |= Node::kParenthesized;
    return y;
  }
  Expr* first = parse_star_named_expression();
  if (!first) return nullptr;
  if (at_comprehension())
    return parse_comprehension(NK::kGeneratorExp, first, open, TK::kRPar, "')'");
  // A single item in parentheses stays that item with its parenthesized flag set, not a tuple.
  // "(*a)" is rejected.
  if (at(TK::kRPar)) {
    advance();
    if (first->kind == NK::kStarred)
      return fail_at("cannot use starred expression here", first->range());
    first->flags |= Node::kParenthesized;
    return first;
  }
  // Only a comma may follow the first item; "(a,)" makes a one-element tuple.
  if (!at(TK::kComma)) return expected("')'");
  size_t m = ptrs().size();
  ptrs().push_back(first);
  if (!push_comma_items([this] { return at(TK::kRPar); },
                        [this] { return parse_star_named_expression(); })) {
    return nullptr;
  }
  if (!eat(TK::kRPar)) return expected("',' or ')'");
  auto* t = make<Sequence>(NK::kTuple, toks_[open].start, prev_end());
  t->elts = take_seq<Expr>(m);
  t->flags |= Node::kParenthesized;
  return t;
}

Expr* Parser::parse_list() {
  Nest nest(*this);
  if (!nest) return nullptr;
  InAllowed in(*this);
  uint32_t open = pos_;
  advance();
  // The mark is taken before anything is pushed, so "[]" takes an empty element sequence.
  size_t m = ptrs().size();
  if (!at(TK::kRSqb)) {
    Expr* first = parse_star_named_expression();
    if (!first) return nullptr;
    if (at_comprehension())
      return parse_comprehension(NK::kListComp, first, open, TK::kRSqb, "']'");
    ptrs().push_back(first);
    if (!push_comma_items([this] { return at(TK::kRSqb); },
                          [this] { return parse_star_named_expression(); })) {
      return nullptr;
    }
  }
  if (!eat(TK::kRSqb)) return expected("',' or ']'");
  auto* l = make<Sequence>(NK::kList, toks_[open].start, prev_end());
  l->elts = take_seq<Expr>(m);
  return l;
}

Expr* Parser::parse_brace() {
  Nest nest(*this);
  if (!nest) return nullptr;
  InAllowed in(*this);
  uint32_t open = pos_;
  advance();
  // "{}" is always an empty dict, never a set.
  if (eat(TK::kRBrace)) return make<Dict>(NK::kDict, toks_[open].start, prev_end());
  size_t m = ptrs().size();
  Expr* first_key = nullptr;
  Expr* first_value = nullptr;
  bool is_dict;
  // The first item decides the display. A "**" item, or a non-starred item followed by ":", makes
  // a dict; anything else makes a set.
  if (at(TK::kDoubleStar)) {
    advance();
    first_value = parse_binary(1);
    if (!first_value) return nullptr;
    is_dict = true;
  } else {
    Expr* first = parse_star_named_expression();
    if (!first) return nullptr;
    if (at(TK::kColon) && first->kind != NK::kStarred) {
      // Rejects, for example, "{x := 1: 2}"; a parenthesized walrus key is allowed.
      if (first->kind == NK::kNamedExpr && !first->parenthesized()) {
        return fail_at("cannot use a named expression as a dict key without parentheses",
                       first->range());
      }
      advance();
      first_key = first;
      first_value = parse_expression();
      if (!first_value) return nullptr;
      is_dict = true;
      // The dict comprehension's value is attached after parse_comprehension builds the node; on
      // failure the null result passes through.
      if (at_comprehension()) {
        Comp* c = parse_comprehension(NK::kDictComp, first_key, open, TK::kRBrace, "'}'");
        if (c) c->value = first_value;
        return c;
      }
    } else {
      is_dict = false;
      if (at_comprehension())
        return parse_comprehension(NK::kSetComp, first, open, TK::kRBrace, "'}'");
      ptrs().push_back(first);
    }
  }
  auto at_close = [this] { return at(TK::kRBrace); };
  if (is_dict) {
    // Keys and values alternate on the scratch stack: an item pushes its
    // key (null for "**mapping") and returns its value.
    ptrs().push_back(first_key);
    ptrs().push_back(first_value);
    auto dict_item = [this]() -> Expr* {
      Expr* key = nullptr;
      if (!eat(TK::kDoubleStar)) {
        key = parse_expression();
        if (!key) return nullptr;
        if (!eat(TK::kColon)) return expected("':' after dict key");
      }
      ptrs().push_back(key);
      // A value after a key is a full expression. After "**" it is parsed at the bitwise-or level,
      // like the first item's.
      return key ? parse_expression() : parse_binary(1);
    };
    if (!push_comma_items(at_close, dict_item)) return nullptr;
    if (!eat(TK::kRBrace)) return expected("',' or '}'");
    auto* d = make<Dict>(NK::kDict, toks_[open].start, prev_end());
    // Each dict item left two entries, so n is the number of pairs.
    size_t n = (ptrs().size() - m) / 2;
    // Deinterleave in place: keys to the first half, values after.
    ScratchStack<void*>& v = ptrs();
    size_t base = v.size();
    // For pairs (k1, v1), (k2, v2) at m..m+3, the copies appended from base read k1, k2, v1, v2.
    // Keys are taken from base and values from base + n, and cutting back to m removes both the
    // pairs and the copies.
    for (size_t i = 0; i < n; ++i) v.push_back(v[m + 2 * i]);
    for (size_t i = 0; i < n; ++i) v.push_back(v[m + 2 * i + 1]);
    d->keys = Seq<Expr*>::copy_of(arena_, reinterpret_cast<Expr* const*>(v.data() + base), n);
    d->values = Seq<Expr*>::copy_of(arena_, reinterpret_cast<Expr* const*>(v.data() + base + n), n);
    v.truncate(m);
    return d;
  }
  if (!push_comma_items(at_close, [this] { return parse_star_named_expression(); })) return nullptr;
  if (!eat(TK::kRBrace)) return expected("',' or '}'");
  auto* s = make<Set>(NK::kSet, toks_[open].start, prev_end());
  s->elts = take_seq<Expr>(m);
  return s;
}

// At the "for" or "async for" after the element `elt` of a display that
// opened at toks_[open]: the comprehension's clauses and its closing bracket.
Comp* Parser::parse_comprehension(NK kind, Expr* elt, uint32_t open, TK close,
                                  const char* close_text) {
  // A comprehension's element can't be starred: "[*a for a in b]" fails here.
  if (elt->kind == NK::kStarred)
    return fail_at("iterable unpacking cannot be used in comprehension", elt->range());
  Seq<Comprehension*> gens;
  if (!parse_comprehension_clauses(&gens)) return nullptr;
  if (!eat(close)) return expected(close_text);
  auto* c = make<Comp>(kind, toks_[open].start, prev_end());
  c->elt = elt;
  c->generators = gens;
  return c;
}

// Each "for" clause with its "if" filters becomes one Comprehension. Clauses are read while they
// keep coming, so "for x in a for y in b" gives two.
bool Parser::parse_comprehension_clauses(Seq<Comprehension*>* out) {
  size_t m = ptrs().size();
  while (at_comprehension()) {
    uint32_t start = tok().start;
    bool is_async = eat(TK::kAsync);
    advance();  // for
    Expr* target = parse_for_target();
    if (!target) return false;
    // The iterable and each filter are only disjunctions, so an "if" after them starts a filter
    // rather than a conditional expression. In "x for x in a if b" the "if b" is a filter.
    Expr* iter = parse_disjunction();
    if (!iter) return false;
    // Filters are pushed above the finished clauses and taken back by take_seq(im), which keeps
    // the clauses contiguous from m.
    size_t im = ptrs().size();
    while (eat(TK::kIf)) {
      Expr* cond = parse_disjunction();
      if (!cond) return false;
      ptrs().push_back(cond);
    }
    auto* c = make<Comprehension>(NK::kComprehension, start, prev_end());
    c->target = target;
    c->iter = iter;
    c->ifs = take_seq<Expr>(im);
    if (is_async) c->flags |= Comprehension::kAsync;
    ptrs().push_back(c);
  }
  *out = take_seq<Comprehension>(m);
  return true;
}

Expr* Parser::parse_yield() {
  uint32_t start = tok().start;
  advance();
  if (eat(TK::kFrom)) {
    Expr* v = parse_expression();
    if (!v) return nullptr;
    auto* y = make<ValueExpr>(NK::kYieldFrom, start, prev_end());
    y->value = v;
    return y;
  }
  Expr* v = nullptr;
  // A bare "yield" keeps a null value when the next token can't start an expression; "yield a, b"
  // gets a tuple.
  if (starts_expression(kind())) {
    v = parse_star_expressions();
    if (!v) return nullptr;
  }
  auto* y = make<ValueExpr>(NK::kYield, start, prev_end());
  y->value = v;
  return y;
}

Expr* Parser::parse_lambda() {
  Nest nest(*this, 1);
  if (!nest) return nullptr;
  uint32_t start = tok().start;
  advance();
  // Lambda parameters have no parentheses, end at ":" and take no annotations.
  Arguments* args = parse_parameters(true);
  if (!args) return nullptr;
  if (!eat(TK::kColon)) return expected("':'");
  Expr* body = parse_expression();
  if (!body) return nullptr;
  auto* l = make<Lambda>(NK::kLambda, start, prev_end());
  l->args = args;
  l->body = body;
  return l;
}

// Each parameter is first recorded on params() with a section code: 0 for positional-or-keyword, 1
// for positional-only, 2 for the "*" parameter, 3 for keyword-only and 4 for the "**" parameter.
// The Arguments fields are built from these entries after the loop.
Arguments* Parser::parse_parameters(bool lambda) {
  TK close = lambda ? TK::kColon : TK::kRPar;
  uint32_t start = tok().start;
  if (!lambda) advance();  // (
  InAllowed in(*this);
  // pm marks where this call's entries begin. A lambda nested in a default or annotation can use
  // params() above them and cut back to its own mark.
  size_t pm = params().size();
  bool seen_slash = false, seen_star = false, seen_kwarg = false, seen_default = false,
       bare_star = false;
  int kwonly = 0;
  int positional = 0;
  while (!at(close)) {
    if (seen_kwarg) return fail("arguments cannot follow var-keyword argument");
    uint32_t pstart = tok().start;
    if (at(TK::kSlash)) {
      if (seen_slash) return fail("/ may appear only once");
      if (seen_star) return fail("/ must be ahead of *");
      if (positional == 0) return fail("at least one argument must precede /");
      advance();
      // "/" retags every earlier positional-or-keyword entry of this list as positional-only.
      for (size_t i = pm; i < params().size(); ++i) {
        if (params()[i].section == 0) params()[i].section = 1;
      }
      seen_slash = true;
    } else if (at(TK::kStar) || at(TK::kDoubleStar)) {
      bool dstar = at(TK::kDoubleStar);
      if (!dstar && seen_star) return fail("* argument may appear only once");
      advance();
      // A "*" followed by a comma is a bare star: it opens the keyword-only section without adding
      // a parameter.
      if (!dstar && at(TK::kComma)) {
        bare_star = true;
        seen_star = true;
      } else {
        if (!at(TK::kName)) {
          if (!dstar && at(close)) return fail("named arguments must follow bare *");
          return expected("a parameter name");
        }
        Identifier name = ident(tok());
        advance();
        Expr* annotation = nullptr;
        if (!lambda && eat(TK::kColon)) {
          // The "*" parameter's annotation may itself be starred; the "**" parameter's may not.
          annotation = dstar ? parse_expression() : parse_star_expression();
          if (!annotation) return nullptr;
        }
        if (at(TK::kEqual)) {
          return fail(dstar ? "var-keyword argument cannot have default value"
                            : "var-positional argument cannot have default value");
        }
        auto* a = make<Arg>(NK::kArg, pstart, prev_end());
        a->name = name;
        a->annotation = annotation;
        params().push_back(ParamEntry{a, nullptr, static_cast<uint8_t>(dstar ? 4 : 2)});
        if (dstar)
          seen_kwarg = true;
        else
          seen_star = true;
      }
    } else if (at(TK::kName)) {
      Identifier name = ident(tok());
      advance();
      Expr* annotation = nullptr;
      if (!lambda && eat(TK::kColon)) {
        annotation = parse_expression();
        if (!annotation) return nullptr;
      }
      auto* a = make<Arg>(NK::kArg, pstart, prev_end());
      a->name = name;
      a->annotation = annotation;
      Expr* dflt = nullptr;
      if (eat(TK::kEqual)) {
        dflt = parse_expression();
        if (!dflt) return nullptr;
      }
      // After a "*", named parameters are keyword-only and may have defaults in any order. Before
      // it, once one has a default all later ones must too, so "def f(a=1, b)" fails.
      if (seen_star) {
        params().push_back(ParamEntry{a, dflt, 3});
        ++kwonly;
      } else {
        if (dflt)
          seen_default = true;
        else if (seen_default)
          return fail_at("parameter without a default follows parameter with a default",
                         a->range());
        params().push_back(ParamEntry{a, dflt, 0});
        ++positional;
      }
    } else {
      return expected(lambda ? "a parameter or ':'" : "a parameter or ')'");
    }
    if (!eat(TK::kComma)) {
      if (!at(close)) return expected(lambda ? "',' or ':'" : "',' or ')'");
      break;
    }
  }
  // A bare "*" needs at least one keyword-only parameter after it; "def f(*,)" fails here.
  if (bare_star && kwonly == 0) return fail("named arguments must follow bare *");
  uint32_t end;
  if (lambda) {
    // The lambda's ":" is not consumed. The end is the last consumed token's end if a parameter
    // token was read since start, otherwise the start itself.
    end = pos_ > 0 && toks_[pos_ - 1].start >= start ? prev_end() : start;
  } else {
    advance();  // )
    end = prev_end();
  }
  auto* args =
      make<Arguments>(NK::kArguments, start, lambda && params().size() == pm ? start : end);
  size_t m = ptrs().size();
  // collect takes, in source order, the Arg of every entry with the given section.
  auto collect = [&](uint8_t section) {
    for (size_t i = pm; i < params().size(); ++i) {
      if (params()[i].section == section) ptrs().push_back(params()[i].arg);
    }
    return take_seq<Arg>(m);
  };
  args->posonlyargs = collect(1);
  args->args = collect(0);
  args->kwonlyargs = collect(3);
  // Sections 2 and 4 each occur at most once, because a second "*" and anything after "**" are
  // rejected above.
  for (size_t i = pm; i < params().size(); ++i) {
    if (params()[i].section == 2) args->vararg = params()[i].arg;
    if (params()[i].section == 4) args->kwarg = params()[i].arg;
  }
  // defaults holds only the defaults actually given, across positional-only and ordinary
  // parameters, so they line up with the last of them. For "def f(a, b=1, /, c=2, *, d, e=3)"
  // defaults is [1, 2].
  for (size_t i = pm; i < params().size(); ++i) {
    if ((params()[i].section == 0 || params()[i].section == 1) && params()[i].default_value) {
      ptrs().push_back(params()[i].default_value);
    }
  }
  args->defaults = take_seq<Expr>(m);
  // kw_defaults has one entry per keyword-only parameter, null where none was given; in the
  // example above it is [null, 3] beside kwonlyargs [d, e].
  for (size_t i = pm; i < params().size(); ++i) {
    if (params()[i].section == 3) ptrs().push_back(params()[i].default_value);
  }
  args->kw_defaults = take_seq<Expr>(m);
  // Cuts params() back to the height it had on entry.
  params().truncate(pm);
  return args;
}

}  // namespace pyparser
