// Statements and blocks.
#include "parser_impl.h"
#include "unicode.h"

namespace pyparser {

namespace {

// Maps each augmented-assignment token to its binary Operator and returns true. For any other
// token it returns false and leaves *op unwritten, so callers may read op only after a true
// result.
bool augmented_operator(TK k, Operator* op) {
  switch (k) {
    case TK::kPlusEqual:
      *op = Operator::kAdd;
      return true;
    case TK::kMinusEqual:
      *op = Operator::kSub;
      return true;
    case TK::kStarEqual:
      *op = Operator::kMult;
      return true;
    case TK::kAtEqual:
      *op = Operator::kMatMult;
      return true;
    case TK::kSlashEqual:
      *op = Operator::kDiv;
      return true;
    case TK::kPercentEqual:
      *op = Operator::kMod;
      return true;
    case TK::kAmperEqual:
      *op = Operator::kBitAnd;
      return true;
    case TK::kVBarEqual:
      *op = Operator::kBitOr;
      return true;
    case TK::kCircumflexEqual:
      *op = Operator::kBitXor;
      return true;
    case TK::kLeftShiftEqual:
      *op = Operator::kLShift;
      return true;
    case TK::kRightShiftEqual:
      *op = Operator::kRShift;
      return true;
    case TK::kDoubleStarEqual:
      *op = Operator::kPow;
      return true;
    case TK::kDoubleSlashEqual:
      *op = Operator::kFloorDiv;
      return true;
    default:
      return false;
  }
}

// Whether an attribute or subscript target starts with a parenthesised name,
// attribute or subscript that the target goes on after ("(a).b", "(a)(c)[0]"):
// such a target cannot be annotated, since CPython's grammar reads "("
// single_target ")" as the whole annotated target once it matches there.
bool starts_with_parenthesized_target(const Expr* e) {
  // Walks down through the value or func of each Attribute, Subscript or Call, and the first
  // parenthesised inner node decides. "(a).b" and "(a)(c)[0]" reach a parenthesised Name and give
  // true. "(a + b).c" gives false. "a.b" hits an unparenthesised Name, which the next pass cannot
  // descend into, so it also gives false.
  for (;;) {
    if (const auto* a = dyn_cast<Attribute>(e))
      e = a->value;
    else if (const auto* s = dyn_cast<Subscript>(e))
      e = s->value;
    else if (const auto* c = dyn_cast<Call>(e))
      e = c->func;
    else
      return false;
    if (e->parenthesized())
      return e->kind == NK::kName || e->kind == NK::kAttribute || e->kind == NK::kSubscript;
  }
}

}  // namespace

// Parses one statement and pushes it onto the scratch stack, returning false on failure. Compound
// statements are built here. Simple statements push themselves, possibly several from one line.
bool Parser::parse_statement() {
  Nest nest(*this);
  if (!nest) return false;
  Stmt* s = nullptr;
  switch (kind()) {
    case TK::kDef:
    case TK::kClass:
      // Undecorated definitions start at the keyword and get an empty decorator list.
      s = kind() == TK::kDef ? parse_function(tok().start, {}) : parse_class(tok().start, {});
      break;
    case TK::kAt:
      s = parse_decorated();
      break;
    case TK::kIf:
      s = parse_if();
      break;
    case TK::kWhile:
      s = parse_while();
      break;
    case TK::kFor:
      s = parse_for();
      break;
    case TK::kTry:
      s = parse_try();
      break;
    case TK::kWith:
      s = parse_with();
      break;
    case TK::kAsync:
      // The token after "async" chooses the parser, and each of those parsers consumes "async"
      // itself. On any other token, "async" is skipped so the error points at what follows it.
      switch (peek_kind()) {
        case TK::kDef:
          s = parse_function(tok().start, {});
          break;
        case TK::kFor:
          s = parse_for();
          break;
        case TK::kWith:
          s = parse_with();
          break;
        default:
          advance();
          return expected("'def', 'for' or 'with' after 'async'"), false;
      }
      break;
    case TK::kIndent:
      // An INDENT can only open a block after a ':' line. At the start of a statement it is an
      // error.
      return fail("unexpected indent"), false;
    case TK::kName:
      // A line starting with "match" is tried as a match statement first. If parse_match backs off
      // without an error, as for "match = 3", the line is reparsed as simple statements. If it
      // matched but failed, the null s is reported below.
      if (at_soft_keyword("match")) {
        bool matched = false;
        s = parse_match(&matched);
        if (matched) break;
        if (s == nullptr && err_) return false;
      }
      return parse_simple_statements();
    default:
      return parse_simple_statements();
  }
  if (s == nullptr) return false;
  ptrs().push_back(s);
  return true;
}

// Parses statements separated by ';' up to the NEWLINE that ends the logical line. A trailing ';'
// as in "x = 1;" is accepted. Anything else after a statement is an error.
bool Parser::parse_simple_statements() {
  for (;;) {
    Stmt* s = parse_simple_statement();
    if (s == nullptr) return false;
    ptrs().push_back(s);
    if (eat(TK::kSemi)) {
      if (eat(TK::kNewline)) return true;
      continue;
    }
    if (eat(TK::kNewline)) return true;
    return unexpected(), false;
  }
}

// Parses the block after a ':'. The long form is NEWLINE INDENT statements DEDENT; the short form
// is simple statements on the same line, as in "if x: pass". All the statements pushed since m
// become *out.
bool Parser::parse_block(Seq<Stmt*>* out) {
  size_t m = ptrs().size();
  if (eat(TK::kNewline)) {
    if (!eat(TK::kIndent)) return expected("an indented block"), false;
    while (!at(TK::kDedent)) {
      // An end of input before the DEDENT cannot close the block.
      if (at(TK::kEndMarker)) return unexpected(), false;
      if (!parse_statement()) return false;
    }
    advance();
  } else {
    // "if x:" at the very end of the input has no block at all.
    if (at(TK::kEndMarker)) return expected("an indented block"), false;
    if (!parse_simple_statements()) return false;
  }
  *out = take_seq<Stmt>(m);
  return true;
}

// The caller has checked that the current token is "else" or "finally".
bool Parser::parse_else_block(Seq<Stmt*>* out) {
  advance();  // else / finally
  if (!eat(TK::kColon)) return expected("':'"), false;
  return parse_block(out);
}

Stmt* Parser::parse_simple_statement() {
  const Token& t = tok();
  uint32_t start = t.start;
  switch (t.kind) {
    case TK::kPass:
    case TK::kBreak:
    case TK::kContinue: {
      advance();
      // t still names the keyword's token after advance(), so its kind picks the node kind.
      NK k = t.kind == TK::kPass ? NK::kPass : t.kind == TK::kBreak ? NK::kBreak : NK::kContinue;
      return make<Stmt>(k, start, prev_end());
    }
    // "return" alone, followed by NEWLINE or ';', leaves value null. Otherwise the value may be an
    // unparenthesised tuple, as in "return a, b".
    case TK::kReturn: {
      advance();
      Expr* value = nullptr;
      if (!at(TK::kNewline) && !at(TK::kSemi)) {
        value = parse_star_expressions();
        if (!value) return nullptr;
      }
      auto* r = make<Return>(NK::kReturn, start, prev_end());
      r->value = value;
      return r;
    }
    case TK::kImport:
      return parse_import();
    case TK::kFrom:
      return parse_from_import();
    case TK::kRaise: {
      advance();
      Expr* exc = nullptr;
      Expr* cause = nullptr;
      // The possible forms are "raise" alone, "raise E" and "raise E from C". A cause can only
      // follow an exception.
      if (!at(TK::kNewline) && !at(TK::kSemi)) {
        exc = parse_expression();
        if (!exc) return nullptr;
        if (eat(TK::kFrom)) {
          cause = parse_expression();
          if (!cause) return nullptr;
        }
      }
      auto* r = make<Raise>(NK::kRaise, start, prev_end());
      r->exc = exc;
      r->cause = cause;
      return r;
    }
    // At least one name is required. The names collect on the identifier stack, are copied into
    // the arena, and the stack is cut back to its old depth.
    case TK::kGlobal:
    case TK::kNonlocal: {
      advance();
      size_t m = ids().size();
      for (;;) {
        if (!at(TK::kName)) return expected("a name");
        ids().push_back(ident(tok()));
        advance();
        if (!eat(TK::kComma)) break;
      }
      auto* g =
          make<Global>(t.kind == TK::kGlobal ? NK::kGlobal : NK::kNonlocal, start, prev_end());
      g->names = Seq<Identifier>::copy_of(arena_, ids().data() + m, ids().size() - m);
      ids().truncate(m);
      return g;
    }
    case TK::kDel: {
      advance();
      Expr* targets = parse_star_expressions();
      if (!targets) return nullptr;
      if (!at(TK::kNewline) && !at(TK::kSemi)) return unexpected();
      auto* d = make<Delete>(NK::kDelete, start, prev_end());
      // "del a, b" is split into two targets, each set to Del context, while "del (a, b)" stays
      // one parenthesised tuple target. A target that cannot take Del context makes set_context
      // fail, and the statement with it.
      if (targets->kind == NK::kTuple && !static_cast<Expr*>(targets)->parenthesized()) {
        for (Expr* x : static_cast<Sequence*>(targets)->elts) {
          if (!set_context(x, ExprContext::kDel)) return nullptr;
        }
        d->targets = static_cast<Sequence*>(targets)->elts;
      } else {
        if (!set_context(targets, ExprContext::kDel)) return nullptr;
        d->targets = one(arena_, targets);
      }
      return d;
    }
    case TK::kAssert: {
      advance();
      Expr* test = parse_expression();
      if (!test) return nullptr;
      Expr* msg = nullptr;
      if (eat(TK::kComma)) {
        msg = parse_expression();
        if (!msg) return nullptr;
      }
      auto* a = make<Assert>(NK::kAssert, start, prev_end());
      a->test = test;
      a->msg = msg;
      return a;
    }
    case TK::kName:
      // "type" is a soft keyword. Only "type NAME ..." is an alias, so "type = 3" and "type(x)"
      // stay expression statements.
      if (at_soft_keyword("type") && peek_kind() == TK::kName) return parse_type_alias();
      return parse_expression_statement();
    default:
      return parse_expression_statement();
  }
}

// Parses an expression first and then decides by the next token. '=' gives an assignment, ':' an
// annotation, an augmented operator an augmented assignment, and anything else a plain expression
// statement.
Stmt* Parser::parse_expression_statement() {
  uint32_t start = tok().start;
  Expr* e = at(TK::kYield) ? parse_yield() : parse_star_expressions();
  if (!e) return nullptr;
  Operator op;
  // For "a = b = 1" the stack gets [a, b, 1]. The last entry is popped as the value, and each
  // remaining one becomes a target in Store context. Each right-hand side may be a yield.
  if (at(TK::kEqual)) {
    size_t m = ptrs().size();
    ptrs().push_back(e);
    while (eat(TK::kEqual)) {
      Expr* v = at(TK::kYield) ? parse_yield() : parse_star_expressions();
      if (!v) return nullptr;
      ptrs().push_back(v);
    }
    Expr* value = static_cast<Expr*>(ptrs().back());
    ptrs().pop_back();
    for (size_t i = m; i < ptrs().size(); ++i) {
      if (!set_context(static_cast<Expr*>(ptrs()[i]), ExprContext::kStore)) return nullptr;
    }
    auto* a = make<Assign>(NK::kAssign, start, prev_end());
    a->targets = take_seq<Expr>(m);
    a->value = value;
    return a;
  }
  // Only an unparenthesised Name is a simple target, so "(x): int" is not simple. Attributes and
  // subscripts are accepted unless the helper finds a parenthesised target they continue from.
  // Tuples and lists get their own messages.
  if (at(TK::kColon)) {
    bool simple = false;
    switch (e->kind) {
      case NK::kName:
        simple = !e->parenthesized();
        break;
      case NK::kAttribute:
      case NK::kSubscript:
        if (!e->parenthesized() && starts_with_parenthesized_target(e)) {
          return fail_at("illegal target for annotation", e->range());
        }
        break;
      case NK::kTuple:
        return fail_at("only single target (not tuple) can be annotated", e->range());
      case NK::kList:
        return fail_at("only single target (not list) can be annotated", e->range());
      default:
        return fail_at("illegal target for annotation", e->range());
    }
    set_ctx_flag(e, ExprContext::kStore);
    advance();
    Expr* annotation = parse_expression();
    if (!annotation) return nullptr;
    Expr* value = nullptr;
    // The value is optional: "x: int" has none and "x: int = 0" has one.
    if (eat(TK::kEqual)) {
      value = at(TK::kYield) ? parse_yield() : parse_star_expressions();
      if (!value) return nullptr;
    }
    auto* a = make<AnnAssign>(NK::kAnnAssign, start, prev_end());
    a->target = e;
    a->annotation = annotation;
    a->value = value;
    if (simple) a->flags |= AnnAssign::kSimple;
    return a;
  }
  if (augmented_operator(kind(), &op)) {
    // Only names, attributes and subscripts can be updated in place. For "x += 1", aux keeps
    // Operator::kAdd.
    if (e->kind != NK::kName && e->kind != NK::kAttribute && e->kind != NK::kSubscript) {
      return fail_at(
          std::string("'") + describe(e) + "' is an illegal expression for augmented assignment",
          e->range());
    }
    set_ctx_flag(e, ExprContext::kStore);
    advance();
    Expr* value = at(TK::kYield) ? parse_yield() : parse_star_expressions();
    if (!value) return nullptr;
    auto* a = make<AugAssign>(NK::kAugAssign, start, prev_end());
    a->target = e;
    a->value = value;
    a->aux = static_cast<uint16_t>(op);
    return a;
  }
  auto* s = make<ExprStmt>(NK::kExpr, start, prev_end());
  s->value = e;
  return s;
}

// Reached only from parse_simple_statement after a "type" followed by a NAME, so the token after
// "type" is known to be the alias name. Optional type parameters come before the '='.
Stmt* Parser::parse_type_alias() {
  uint32_t start = tok().start;
  advance();  // type
  Name* name = make_name(tok(), ExprContext::kStore);
  advance();
  Seq<TypeParam*> params;
  if (at(TK::kLSqb) && !parse_type_params(&params)) return nullptr;
  if (!eat(TK::kEqual)) return expected("'='");
  Expr* value = parse_expression();
  if (!value) return nullptr;
  auto* t = make<TypeAlias>(NK::kTypeAlias, start, prev_end());
  t->name = name;
  t->type_params = params;
  t->value = value;
  return t;
}

// Parses "[T: int = str, *Ts, **P]". '*' makes a TypeVarTuple and '**' a ParamSpec, and only a
// plain TypeVar may have a ':' bound. A TypeVarTuple default may be starred, as in "*Ts =
// *tuple[int]". The list must hold at least one parameter and may end with a comma.
bool Parser::parse_type_params(Seq<TypeParam*>* out) {
  uint32_t open = tok().start;
  advance();  // [
  InAllowed in(*this);
  size_t m = ptrs().size();
  while (!at(TK::kRSqb)) {
    uint32_t start = tok().start;
    NK k = NK::kTypeVar;
    if (eat(TK::kStar))
      k = NK::kTypeVarTuple;
    else if (eat(TK::kDoubleStar))
      k = NK::kParamSpec;
    if (!at(TK::kName)) return expected("a type parameter name"), false;
    Identifier name = ident(tok());
    advance();
    Expr* bound = nullptr;
    Expr* dflt = nullptr;
    if (at(TK::kColon)) {
      if (k != NK::kTypeVar) {
        return fail(k == NK::kTypeVarTuple ? "cannot use constraints with TypeVarTuple"
                                           : "cannot use constraints with ParamSpec"),
               false;
      }
      advance();
      bound = parse_expression();
      if (!bound) return false;
    }
    if (eat(TK::kEqual)) {
      dflt = k == NK::kTypeVarTuple ? parse_star_expression() : parse_expression();
      if (!dflt) return false;
    }
    auto* p = make<TypeParam>(k, start, prev_end());
    p->name = name;
    p->bound = bound;
    p->default_value = dflt;
    ptrs().push_back(p);
    if (!eat(TK::kComma)) break;
  }
  // "[]" is rejected with a range from the '[' to the end of the current token.
  if (ptrs().size() == m)
    return fail_at("type parameter list cannot be empty", {open, tok().end}), false;
  if (!eat(TK::kRSqb)) return expected("']'"), false;
  *out = take_seq<TypeParam>(m);
  return true;
}

// Each "@expression" must end its own line. The position of the first '@' is handed on, so the
// function or class node starts at its first decorator.
Stmt* Parser::parse_decorated() {
  uint32_t start = tok().start;
  size_t m = ptrs().size();
  while (at(TK::kAt)) {
    uint32_t at_start = tok().start;
    advance();
    Expr* e = parse_named_expression();
    if (!e) return nullptr;
    auto* d = make<Decorator>(NK::kDecorator, at_start, prev_end());
    d->expression = e;
    ptrs().push_back(d);
    if (!eat(TK::kNewline)) return expected("newline after decorator");
  }
  Seq<Decorator*> decorators = take_seq<Decorator>(m);
  if (at(TK::kDef) || (at(TK::kAsync) && peek_kind() == TK::kDef))
    return parse_function(start, decorators);
  if (at(TK::kClass)) return parse_class(start, decorators);
  return expected("'def' or 'class' after decorators");
}

// start is either the first decorator or the def/"async" keyword. "async", if present, is consumed
// here, and type parameters go between the name and '('. The node ends at block_end() after its
// body.
Stmt* Parser::parse_function(uint32_t start, Seq<Decorator*> decorators) {
  bool is_async = eat(TK::kAsync);
  advance();  // def
  if (!at(TK::kName)) return expected("a function name");
  Identifier name = ident(tok());
  advance();
  Seq<TypeParam*> type_params;
  if (at(TK::kLSqb) && !parse_type_params(&type_params)) return nullptr;
  if (!at(TK::kLPar)) return expected("'('");
  Arguments* args = parse_parameters(false);
  if (!args) return nullptr;
  Expr* returns = nullptr;
  if (eat(TK::kArrow)) {
    returns = parse_expression();
    if (!returns) return nullptr;
  }
  if (!eat(TK::kColon)) return expected("':'");
  Seq<Stmt*> body;
  if (!parse_block(&body)) return nullptr;
  auto* f =
      make<FunctionDef>(is_async ? NK::kAsyncFunctionDef : NK::kFunctionDef, start, block_end());
  f->name = name;
  f->args = args;
  f->body = body;
  f->decorator_list = decorators;
  f->returns = returns;
  f->type_params = type_params;
  return f;
}

Stmt* Parser::parse_class(uint32_t start, Seq<Decorator*> decorators) {
  advance();  // class
  if (!at(TK::kName)) return expected("a class name");
  Identifier name = ident(tok());
  advance();
  Seq<TypeParam*> type_params;
  if (at(TK::kLSqb) && !parse_type_params(&type_params)) return nullptr;
  Seq<Expr*> bases;
  Seq<Keyword*> keywords;
  // Without parentheses, bases and keywords stay empty. With them, parse_arguments gets the
  // position of '(' after it has been consumed.
  if (at(TK::kLPar)) {
    uint32_t open = pos_;
    advance();
    if (!parse_arguments(false, &bases, &keywords, nullptr, open)) return nullptr;
  }
  if (!eat(TK::kColon)) return expected("':'");
  Seq<Stmt*> body;
  if (!parse_block(&body)) return nullptr;
  auto* c = make<ClassDef>(NK::kClassDef, start, block_end());
  c->name = name;
  c->bases = bases;
  c->keywords = keywords;
  c->body = body;
  c->decorator_list = decorators;
  c->type_params = type_params;
  return c;
}

// Each if and elif gets its own If node on the stack, and the else block is attached to the last
// one.
Stmt* Parser::parse_if() {
  // An if with its elif chain, built without recursion.
  size_t m = ptrs().size();
  for (;;) {
    uint32_t start = tok().start;
    advance();  // if / elif
    Expr* test = parse_named_expression();
    if (!test) return nullptr;
    if (!eat(TK::kColon)) return expected("':'");
    Seq<Stmt*> body;
    if (!parse_block(&body)) return nullptr;
    auto* s = make<If>(NK::kIf, start, block_end());
    s->test = test;
    s->body = body;
    ptrs().push_back(s);
    if (!at(TK::kElif)) break;
  }
  If* last = static_cast<If*>(ptrs().back());
  if (at(TK::kElse)) {
    if (!parse_else_block(&last->orelse)) return nullptr;
    last->end = block_end();
  }
  // The nodes are then linked from the back: each outer node's orelse becomes the single inner
  // node and takes its end. For "if a: ... elif b: ... else: ...", If(a).orelse is [If(b)] and
  // both end where the else block ends. Going backward is needed so the first node receives the
  // final end.
  for (size_t i = ptrs().size() - 1; i > m; --i) {
    If* inner = static_cast<If*>(ptrs()[i]);
    If* outer = static_cast<If*>(ptrs()[i - 1]);
    outer->orelse = one<Stmt>(arena_, inner);
    outer->end = inner->end;
  }
  If* first = static_cast<If*>(ptrs()[m]);
  ptrs().truncate(m);
  return first;
}

Stmt* Parser::parse_while() {
  uint32_t start = tok().start;
  advance();
  Expr* test = parse_named_expression();
  if (!test) return nullptr;
  if (!eat(TK::kColon)) return expected("':'");
  // The end is a placeholder; parse_loop_blocks sets it.
  auto* w = make<While>(NK::kWhile, start, start);
  w->test = test;
  if (!parse_loop_blocks(w, &w->body, &w->orelse)) return nullptr;
  return w;
}

Stmt* Parser::parse_for() {
  uint32_t start = tok().start;
  bool is_async = eat(TK::kAsync);
  advance();  // for
  // parse_for_target has consumed the "in". The iterable may be an unparenthesised tuple, as in
  // "for x in a, b:".
  Expr* target = parse_for_target();
  if (!target) return nullptr;
  Expr* iter = parse_star_expressions();
  if (!iter) return nullptr;
  if (!eat(TK::kColon)) return expected("':'");
  auto* f = make<For>(is_async ? NK::kAsyncFor : NK::kFor, start, start);
  f->target = target;
  f->iter = iter;
  if (!parse_loop_blocks(f, &f->body, &f->orelse)) return nullptr;
  return f;
}

// After the ":" of a while or for: its block and its else block, if any. The
// loop ends where the last of them does.
bool Parser::parse_loop_blocks(Stmt* loop, Seq<Stmt*>* body, Seq<Stmt*>* orelse) {
  if (!parse_block(body)) return false;
  loop->end = block_end();
  if (at(TK::kElse)) {
    if (!parse_else_block(orelse)) return false;
    loop->end = block_end();
  }
  return true;
}

// After "for" (of a statement or a comprehension): the target, which is
// stored to, and the "in" after it.
Expr* Parser::parse_for_target() {
  Expr* target;
  {
    // The guard's scope closes before the "in" check, so its setting covers only the target.
    InAllowed no_in(*this, true);
    target = parse_star_expressions();
  }
  if (!target) return nullptr;
  if (!at(TK::kIn)) return expected("'in'");
  // Store context is set only once the "in" is confirmed.
  if (!set_context(target, ExprContext::kStore)) return nullptr;
  advance();
  return target;
}

Stmt* Parser::parse_try() {
  uint32_t start = tok().start;
  advance();
  if (!eat(TK::kColon)) return expected("':'");
  auto* t = make<Try>(NK::kTry, start, start);
  if (!parse_block(&t->body)) return nullptr;
  t->end = block_end();
  size_t m = ptrs().size();
  // The first handler fixes whether the try uses "except" or "except*". Any later handler of the
  // other form is an error.
  int star_kind = -1;  // unknown, 0 plain, 1 except*
  while (at(TK::kExcept)) {
    uint32_t hstart = tok().start;
    advance();
    int star = eat(TK::kStar) ? 1 : 0;
    if (star_kind >= 0 && star != star_kind) {
      return fail_at("cannot have both 'except' and 'except*' on the same 'try'",
                     {hstart, prev_end()});
    }
    star_kind = star;
    Expr* type = nullptr;
    Identifier name;
    // A bare "except:" is allowed only in the plain form. With "except*" an expression is always
    // parsed, so "except*:" fails.
    if (!at(TK::kColon) || star) {
      type = parse_expression();
      if (!type) return nullptr;
      // "except A, B:" must be written "except (A, B):".
      if (at(TK::kComma)) return fail("multiple exception types must be parenthesized");
      if (eat(TK::kAs)) {
        if (!at(TK::kName)) return expected("a name after 'as'");
        name = ident(tok());
        advance();
      }
    }
    if (!eat(TK::kColon)) return expected("':'");
    auto* h = make<ExceptHandler>(NK::kExceptHandler, hstart, hstart);
    h->type = type;
    h->name = name;
    if (!parse_block(&h->body)) return nullptr;
    h->end = block_end();
    ptrs().push_back(h);
    t->end = h->end;
  }
  // Every handler was "except*", so the node becomes a TryStar.
  if (star_kind == 1) t->kind = NK::kTryStar;
  t->handlers = take_seq<ExceptHandler>(m);
  if (at(TK::kElse)) {
    // An else block needs at least one handler before it. A try with neither handlers nor finally
    // is refused below.
    if (t->handlers.empty()) return fail("'else' needs an 'except' block before it");
    if (!parse_else_block(&t->orelse)) return nullptr;
    t->end = block_end();
  }
  if (at(TK::kFinally)) {
    if (!parse_else_block(&t->finalbody)) return nullptr;
    t->end = block_end();
  }
  if (t->handlers.empty() && t->finalbody.empty()) return expected("'except' or 'finally' block");
  return t;
}

// Parses "expression [as target]" and pushes a WithItem. The target must be followed by ',', ':'
// or, in the parenthesised form, ')'; otherwise the parse fails. The target gets Store context.
bool Parser::parse_with_item(bool parenthesized) {
  Expr* e = parse_expression();
  if (!e) return false;
  Expr* vars = nullptr;
  if (eat(TK::kAs)) {
    vars = parse_star_expression();
    if (!vars) return false;
    if (!at(TK::kComma) && !at(TK::kColon) && !(parenthesized && at(TK::kRPar)))
      return unexpected(), false;
    if (!set_context(vars, ExprContext::kStore)) return false;
  }
  auto* item = make<WithItem>(NK::kWithItem, e->start, prev_end());
  item->context_expr = e;
  item->optional_vars = vars;
  ptrs().push_back(item);
  return true;
}

Stmt* Parser::parse_with() {
  uint32_t start = tok().start;
  bool is_async = eat(TK::kAsync);
  advance();  // with
  size_t m = ptrs().size();
  bool done = false;
  // The parenthesised form "with (a as b, c):" is tried first. If its ')' is not followed by ':',
  // as in "with (a, b) as c:", reset(mk) returns to the '(' and the items are parsed as plain
  // items whose first expression starts with the parenthesis.
  if (at(TK::kLPar)) {
    Mark mk = mark();
    advance();
    bool ok = true;
    {
      InAllowed in(*this);
      for (;;) {
        if (!parse_with_item(true)) {
          ok = false;
          break;
        }
        if (!eat(TK::kComma)) break;
        // A trailing comma as in "with (a, b,):" ends the list.
        if (at(TK::kRPar)) break;
      }
    }
    if (ok && eat(TK::kRPar) && at(TK::kColon)) {
      done = true;
    } else {
      reset(mk);
    }
  }
  if (!done) {
    for (;;) {
      if (!parse_with_item(false)) return nullptr;
      if (!eat(TK::kComma)) break;
    }
  }
  if (!eat(TK::kColon)) return expected("':'");
  auto* w = make<With>(is_async ? NK::kAsyncWith : NK::kWith, start, start);
  w->items = take_seq<WithItem>(m);
  if (!parse_block(&w->body)) return nullptr;
  w->end = block_end();
  return w;
}

Stmt* Parser::parse_match(bool* matched) {
  // "match" is a soft keyword: this is a match statement only when the
  // header "match SUBJECT:" is followed by a line break.
  uint32_t start = tok().start;
  Mark mk = mark();
  advance();
  Expr* subject = nullptr;
  // The subject may be a tuple, as in "match a, *b:". A lone starred subject like "match *a:" is
  // not accepted.
  if (starts_expression(kind())) {
    uint32_t st = pos_;
    Expr* first = parse_star_named_expression();
    if (first && at(TK::kComma)) {
      size_t m = ptrs().size();
      ptrs().push_back(first);
      if (push_comma_items([this] { return !starts_expression(kind()); },
                           [this] { return parse_star_named_expression(); })) {
        auto* t = make<Sequence>(NK::kTuple, start_of(st), prev_end());
        t->elts = take_seq<Expr>(m);
        subject = t;
      }
    } else if (first && first->kind != NK::kStarred) {
      subject = first;
    }
  }
  // If the header is not "subject ':' NEWLINE", the parser backs off and returns null with
  // *matched still false, e.g. "match = 3", whose '=' cannot start a subject. The caller then
  // rereads the line as an ordinary statement.
  if (subject == nullptr || !at(TK::kColon) || peek_kind() != TK::kNewline) {
    reset(mk);
    return nullptr;
  }
  *matched = true;
  advance();  // :
  advance();  // newline
  if (!eat(TK::kIndent)) return expected("an indented block");
  size_t m = ptrs().size();
  // The indented block may hold only "case patterns [if guard]: block" entries until the DEDENT.
  // Each case gets its own nesting guard.
  while (!at(TK::kDedent)) {
    if (!at_soft_keyword("case")) return expected("'case' block");
    Nest nest(*this);
    if (!nest) return nullptr;
    uint32_t cstart = tok().start;
    advance();
    Pattern* pattern = parse_patterns();
    if (!pattern) return nullptr;
    Expr* guard = nullptr;
    if (eat(TK::kIf)) {
      guard = parse_named_expression();
      if (!guard) return nullptr;
    }
    if (!eat(TK::kColon)) return expected("':'");
    auto* c = make<MatchCase>(NK::kMatchCase, cstart, cstart);
    c->pattern = pattern;
    c->guard = guard;
    if (!parse_block(&c->body)) return nullptr;
    c->end = block_end();
    ptrs().push_back(c);
  }
  advance();  // dedent
  auto* s = make<Match>(NK::kMatch, start, start);
  s->subject = subject;
  s->cases = take_seq<MatchCase>(m);
  s->end = block_end();
  return s;
}

// Consumes "a.b.c". A dot is taken only when a NAME follows it, so in "a." parsing stops before
// the dot. The Identifier spans the source text.
bool Parser::parse_dotted_name(Identifier* out) {
  if (!at(TK::kName)) return expected("a module name"), false;
  uint32_t first = pos_;
  advance();
  while (at(TK::kDot) && peek_kind() == TK::kName) {
    advance();
    advance();
  }
  uint32_t start = toks_[first].start;
  uint32_t end = prev_end();
  // The raw text is enough unless some part is a non-ASCII name or tokens are separated by gaps.
  // In those cases alt holds a normalised copy with each non-ASCII part NFKC-normalised and the
  // gaps dropped: "a . b" gives "a.b".
  bool plain = true;
  for (uint32_t i = first; i < pos_; ++i) {
    if ((toks_[i].flags & kNameNonAscii) && toks_[i].kind == TK::kName) plain = false;
    if (i > first && toks_[i].start != toks_[i - 1].end) plain = false;
  }
  *out = Identifier{start, end, 0};
  if (!plain) {
    // Normalise the non-ASCII parts.
    std::string norm;
    for (uint32_t i = first; i < pos_; ++i) {
      if (toks_[i].kind == TK::kDot)
        norm.push_back('.');
      else if (toks_[i].flags & kNameNonAscii)
        norm += internal::nfkc(text(toks_[i]));
      else
        norm += text(toks_[i]);
    }
    out->alt = store_text(norm);
  }
  return true;
}

Stmt* Parser::parse_import() {
  uint32_t start = tok().start;
  advance();
  size_t m = ptrs().size();
  for (;;) {
    uint32_t astart = tok().start;
    Identifier name;
    if (!parse_dotted_name(&name)) return nullptr;
    Identifier asname;
    if (eat(TK::kAs)) {
      if (!at(TK::kName)) return expected("a name after 'as'");
      asname = ident(tok());
      advance();
    }
    auto* a = make<Alias>(NK::kAlias, astart, prev_end());
    a->name = name;
    a->asname = asname;
    ptrs().push_back(a);
    if (!eat(TK::kComma)) break;
  }
  auto* s = make<Import>(NK::kImport, start, prev_end());
  s->names = take_seq<Alias>(m);
  return s;
}

Stmt* Parser::parse_from_import() {
  uint32_t start = tok().start;
  advance();
  // Each '.' counts 1 and each '...' token counts 3, so "from ...pkg import x" has level 3.
  uint32_t level = 0;  // one per dot, each a byte of the text: fits in 32 bits
  for (;;) {
    if (eat(TK::kDot))
      level += 1;
    else if (eat(TK::kEllipsis))
      level += 3;
    else
      break;
  }
  Identifier module;
  // The module may be omitted only after dots, as in "from . import x". "from import x" has level
  // 0, so parse_dotted_name reports the missing name.
  if (!at(TK::kImport) || level == 0) {
    if (!parse_dotted_name(&module)) return nullptr;
  }
  if (!eat(TK::kImport)) return expected("'import'");
  size_t m = ptrs().size();
  // "*" becomes one Alias whose name spans the star token.
  if (at(TK::kStar)) {
    auto* a = make<Alias>(NK::kAlias, tok().start, tok().end);
    a->name = Identifier{tok().start, tok().end, 0};
    advance();
    ptrs().push_back(a);
  } else {
    // The names may be parenthesised. A trailing comma is accepted only inside the parentheses:
    // "from a import (b,)" is accepted, but "from a import b," is not.
    bool paren = eat(TK::kLPar);
    for (;;) {
      if (!at(TK::kName)) return expected("a name to import");
      uint32_t astart = tok().start;
      Identifier name = ident(tok());
      advance();
      Identifier asname;
      if (eat(TK::kAs)) {
        if (!at(TK::kName)) return expected("a name after 'as'");
        asname = ident(tok());
        advance();
      }
      auto* a = make<Alias>(NK::kAlias, astart, prev_end());
      a->name = name;
      a->asname = asname;
      ptrs().push_back(a);
      if (!eat(TK::kComma)) break;
      if (paren && at(TK::kRPar)) break;
      if (!paren && !at(TK::kName))
        return fail("trailing comma not allowed without surrounding parentheses");
    }
    if (paren && !eat(TK::kRPar)) return expected("')'");
  }
  auto* s = make<ImportFrom>(NK::kImportFrom, start, prev_end());
  s->module = module;
  s->names = take_seq<Alias>(m);
  // dots holds the counted level, 0 for an absolute import.
  s->dots = level;
  return s;
}

}  // namespace pyparser
