#include "pyparser/parser.h"

#include <algorithm>
#include <cstring>

#include "pyparser/lexer.h"
#include "strings.h"
#include "unicode.h"

namespace pyparser {

using TK = TokenKind;
using NK = NodeKind;

namespace {

bool starts_expression(TK k) {
  switch (k) {
    case TK::kName: case TK::kNumber: case TK::kString: case TK::kFStringStart: case TK::kLPar: case TK::kLSqb:
    case TK::kLBrace: case TK::kMinus: case TK::kPlus: case TK::kTilde: case TK::kNot: case TK::kAwait:
    case TK::kLambda: case TK::kStar: case TK::kEllipsis: case TK::kNone: case TK::kTrue: case TK::kFalse:
      return true;
    default:
      return false;
  }
}

// Tokens with which parse_atom() begins a primary.
bool starts_primary(TK k) {
  switch (k) {
    case TK::kName: case TK::kNumber: case TK::kString: case TK::kFStringStart: case TK::kLPar: case TK::kLSqb:
    case TK::kLBrace: case TK::kEllipsis: case TK::kNone: case TK::kTrue: case TK::kFalse:
      return true;
    default:
      return false;
  }
}

// Tokens that can follow a primary within the same expression: the
// operators of power, factor, term... up to the conditional's "if".
bool continues_expression(TK k) {
  switch (k) {
    case TK::kDoubleStar:
    case TK::kVBar: case TK::kCircumflex: case TK::kAmper: case TK::kLeftShift: case TK::kRightShift:
    case TK::kPlus: case TK::kMinus: case TK::kStar: case TK::kSlash: case TK::kDoubleSlash: case TK::kPercent:
    case TK::kAt:
    case TK::kEqEqual: case TK::kNotEqual: case TK::kLess: case TK::kLessEqual: case TK::kGreater:
    case TK::kGreaterEqual: case TK::kIn: case TK::kNot: case TK::kIs:
    case TK::kAnd: case TK::kOr: case TK::kIf:
      return true;
    default:
      return false;
  }
}

bool binary_operator(TK k, int* prec, Operator* op) {
  switch (k) {
    case TK::kVBar: *prec = 1; *op = Operator::kBitOr; return true;
    case TK::kCircumflex: *prec = 2; *op = Operator::kBitXor; return true;
    case TK::kAmper: *prec = 3; *op = Operator::kBitAnd; return true;
    case TK::kLeftShift: *prec = 4; *op = Operator::kLShift; return true;
    case TK::kRightShift: *prec = 4; *op = Operator::kRShift; return true;
    case TK::kPlus: *prec = 5; *op = Operator::kAdd; return true;
    case TK::kMinus: *prec = 5; *op = Operator::kSub; return true;
    case TK::kStar: *prec = 6; *op = Operator::kMult; return true;
    case TK::kSlash: *prec = 6; *op = Operator::kDiv; return true;
    case TK::kDoubleSlash: *prec = 6; *op = Operator::kFloorDiv; return true;
    case TK::kPercent: *prec = 6; *op = Operator::kMod; return true;
    case TK::kAt: *prec = 6; *op = Operator::kMatMult; return true;
    default: return false;
  }
}

bool augmented_operator(TK k, Operator* op) {
  switch (k) {
    case TK::kPlusEqual: *op = Operator::kAdd; return true;
    case TK::kMinusEqual: *op = Operator::kSub; return true;
    case TK::kStarEqual: *op = Operator::kMult; return true;
    case TK::kAtEqual: *op = Operator::kMatMult; return true;
    case TK::kSlashEqual: *op = Operator::kDiv; return true;
    case TK::kPercentEqual: *op = Operator::kMod; return true;
    case TK::kAmperEqual: *op = Operator::kBitAnd; return true;
    case TK::kVBarEqual: *op = Operator::kBitOr; return true;
    case TK::kCircumflexEqual: *op = Operator::kBitXor; return true;
    case TK::kLeftShiftEqual: *op = Operator::kLShift; return true;
    case TK::kRightShiftEqual: *op = Operator::kRShift; return true;
    case TK::kDoubleStarEqual: *op = Operator::kPow; return true;
    case TK::kDoubleSlashEqual: *op = Operator::kFloorDiv; return true;
    default: return false;
  }
}

// Whether an attribute or subscript target starts with a parenthesised name,
// attribute or subscript that the target goes on after ("(a).b", "(a)(c)[0]"):
// such a target cannot be annotated, since CPython's grammar reads "("
// single_target ")" as the whole annotated target once it matches there.
bool starts_with_parenthesized_target(const Expr* e) {
  for (;;) {
    if (const auto* a = dyn_cast<Attribute>(e)) e = a->value;
    else if (const auto* s = dyn_cast<Subscript>(e)) e = s->value;
    else if (const auto* c = dyn_cast<Call>(e)) e = c->func;
    else return false;
    if (e->parenthesized()) return e->kind == NK::kName || e->kind == NK::kAttribute || e->kind == NK::kSubscript;
  }
}

const char* describe(const Expr* e) {
  switch (e->kind) {
    case NK::kCall: return "function call";
    case NK::kName: return "name";
    case NK::kAttribute: return "attribute";
    case NK::kSubscript: return "subscript";
    case NK::kConstant: return "literal";
    case NK::kJoinedStr: return "f-string expression";
    case NK::kBoolOp: case NK::kBinOp: case NK::kUnaryOp: return "expression";
    case NK::kCompare: return "comparison";
    case NK::kLambda: return "lambda";
    case NK::kIfExp: return "conditional expression";
    case NK::kNamedExpr: return "named expression";
    case NK::kDict: return "dict literal";
    case NK::kSet: return "set display";
    case NK::kListComp: return "list comprehension";
    case NK::kSetComp: return "set comprehension";
    case NK::kDictComp: return "dict comprehension";
    case NK::kGeneratorExp: return "generator expression";
    case NK::kAwait: return "await expression";
    case NK::kYield: case NK::kYieldFrom: return "yield expression";
    case NK::kStarred: return "starred";
    case NK::kTuple: return "tuple";
    case NK::kList: return "list";
    case NK::kSlice: return "slice";
    default: return "expression";
  }
}

// A stack of scratch entries: what std::vector offers the parser, with the
// rare growth out of line so that push_back() inlines everywhere.
template <class T>
class ScratchStack {
 public:
  // By value: `v` may be an entry of this stack, which growing moves.
  void push_back(T v) {
    if (size_ == storage_.size()) grow();
    storage_[size_++] = v;
  }
  void pop_back() { --size_; }
  // Drops the entries from index `n` (at most size()) on.
  void truncate(size_t n) { size_ = n; }
  size_t size() const { return size_; }
  T* data() { return storage_.data(); }
  T& operator[](size_t i) { return storage_[i]; }
  T& back() { return storage_[size_ - 1]; }

 private:
  [[gnu::noinline]] void grow() { storage_.resize(std::max<size_t>(64, storage_.size() * 2)); }

  std::vector<T> storage_;  // its size is the capacity; the stack is its first size_ entries
  size_t size_ = 0;
};

// A primary already parsed, from token `start_tok` on, that the level
// taking primaries as operands uses as its first one. Lets
// parse_expression() skip the levels of operators when none follows.
struct Lead {
  Expr* expr = nullptr;
  uint32_t start_tok = 0;
};

// One piece of an implicitly concatenated string while it is being built.
struct Piece {
  Expr* expr;       // a FormattedValue, or null for literal text
  uint32_t start;
  uint32_t end;
  StringPart seg;   // literal text
  bool empty;       // literal text whose value is ""
};

// Whether the content of a literal decodes to the empty string.
bool decodes_empty(std::string_view content, bool raw) {
  if (raw) return content.empty();
  size_t i = 0;
  while (i < content.size()) {
    if (content[i] != '\\' || i + 1 >= content.size()) return false;
    char c = content[i + 1];
    if (c == '\n') i += 2;
    else if (c == '\r') i += (i + 2 < content.size() && content[i + 2] == '\n') ? 3 : 2;
    else return false;
  }
  return true;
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
      char d = src[i + 1];
      if (d == '{' || d == '}') {
        ++i;
      } else if (d == 'N' && i + 2 < end && src[i + 2] == '{') {
        i += 3;
        while (i < end && src[i] != '}') ++i;
        split = ++i;
      } else {
        i += 2;
      }
    } else if ((c == '{' || c == '}') && i + 1 < end && src[i + 1] == c) {
      i += 2;
      split = i;
    } else {
      ++i;
    }
  }
  if (split != 0 && split < end && decodes_empty(src.substr(split, end - split), false)) return split;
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
      char d = src[i + 1];
      if (d == '{' || d == '}') {
        ++i;
      } else if (d == 'N' && i + 2 < end && src[i + 2] == '{') {
        i += 3;
        while (i < end && src[i] != '}') ++i;
        ++i;
      } else {
        i += 2;
      }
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

class Parser {
 public:
  Parser(std::string_view src, const std::vector<Token>& toks, Module& mod)
      : src_(src), toks_(toks.data()), last_(static_cast<uint32_t>(toks.size() - 1)), mod_(mod),
        arena_(mod.arena_) {
    stack_base_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  }

  bool parse_file() {
    size_t m = ptrs_.size();
    while (!at(TK::kEndMarker)) {
      if (!parse_statement()) return false;
    }
    mod_.body_ = take_seq<Stmt>(m);
    return true;
  }

  std::optional<SyntaxError>& error() { return err_; }
  // Index of the token at which the parser stopped.
  uint32_t position() const { return pos_; }

 private:
  // ---- Tokens ---------------------------------------------------------------
  const Token& tok() const { return toks_[pos_]; }
  TK kind() const { return toks_[pos_].kind; }
  TK peek_kind(uint32_t k = 1) const { return toks_[std::min(pos_ + k, last_)].kind; }
  bool at(TK k) const { return toks_[pos_].kind == k; }
  bool eat(TK k) {
    if (toks_[pos_].kind != k) return false;
    if (pos_ < last_) ++pos_;
    return true;
  }
  void advance() {
    if (pos_ < last_) ++pos_;
  }
  uint32_t prev_end() const { return pos_ > 0 ? toks_[pos_ - 1].end : 0; }
  // End of the last token consumed other than a line break, indent or
  // dedent: where a compound statement ends (after a trailing ';' too).
  uint32_t block_end() const {
    uint32_t i = pos_;
    while (i > 0) {
      TK k = toks_[i - 1].kind;
      if (k != TK::kNewline && k != TK::kIndent && k != TK::kDedent) return toks_[i - 1].end;
      --i;
    }
    return 0;
  }
  uint32_t start_of(uint32_t token_index) const { return toks_[token_index].start; }
  std::string_view text(const Token& t) const { return src_.substr(t.start, t.end - t.start); }
  bool at_soft_keyword(std::string_view word) const { return at(TK::kName) && text(tok()) == word; }

  // ---- Errors ---------------------------------------------------------------
  std::nullptr_t fail(std::string message) {
    const Token& t = tok();
    return fail_at(std::move(message), t.range());
  }
  std::nullptr_t fail_at(std::string message, TextRange r) {
    if (!err_) err_ = SyntaxError{std::move(message), r};
    return nullptr;
  }
  std::nullptr_t unexpected() {
    const Token& t = tok();
    switch (t.kind) {
      case TK::kIndent: return fail("unexpected indent");
      case TK::kDedent: return fail("unindent does not match the block");
      case TK::kNewline: return fail("invalid syntax: unexpected end of line");
      case TK::kEndMarker: return fail("invalid syntax: unexpected end of file");
      default: break;
    }
    return fail("invalid syntax: unexpected " + std::string(token_kind_name(t.kind)));
  }
  std::nullptr_t expected(const char* what) {
    if (at(TK::kIndent)) return fail("unexpected indent");
    return fail(std::string("expected ") + what);
  }

  // ---- Speculation ----------------------------------------------------------
  struct Mark {
    uint32_t pos;
    size_t ptrs, parts, pieces, params, ids, ops;
    bool had_error;
  };
  Mark mark() const {
    return Mark{pos_, ptrs_.size(), parts_.size(), pieces_.size(), params_.size(), ids_.size(), ops_.size(),
                err_.has_value()};
  }
  void reset(const Mark& m) {
    pos_ = m.pos;
    ptrs_.truncate(m.ptrs);
    parts_.truncate(m.parts);
    pieces_.truncate(m.pieces);
    params_.truncate(m.params);
    ids_.truncate(m.ids);
    ops_.truncate(m.ops);
    if (!m.had_error) err_.reset();
  }

  // ---- Nesting guard ----------------------------------------------------------
  class Nest {
   public:
    Nest(Parser& p, int cost = 1) : p_(p), cost_(cost) {
      p_.depth_ += cost;
      auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
      ok_ = p_.depth_ <= kMaxNestingDepth && p_.stack_base_ - here < kStackBudgetBytes;
      if (!ok_) p_.fail("too many nested expressions or blocks");
    }
    ~Nest() { p_.depth_ -= cost_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    explicit operator bool() const { return ok_; }

   private:
    Parser& p_;
    int cost_;
    bool ok_;
  };

  // Inside brackets "in" is an operator again.
  class InAllowed {
   public:
    InAllowed(Parser& p, bool no_in = false) : p_(p), saved_(p.no_in_) { p_.no_in_ = no_in; }
    ~InAllowed() { p_.no_in_ = saved_; }
    InAllowed(const InAllowed&) = delete;
    InAllowed& operator=(const InAllowed&) = delete;

   private:
    Parser& p_;
    bool saved_;
  };

  // ---- Node building --------------------------------------------------------
  template <class T>
  T* make(NK kind, uint32_t start, uint32_t end) {
    T* n = arena_.make<T>();
    n->kind = kind;
    n->start = start;
    n->end = end < start ? start : end;
    return n;
  }
  template <class T>
  Seq<T*> take_seq(size_t mark) {
    size_t n = ptrs_.size() - mark;
    Seq<T*> s = Seq<T*>::copy_of(arena_, reinterpret_cast<T* const*>(ptrs_.data() + mark), n);
    ptrs_.truncate(mark);
    return s;
  }
  template <class T>
  static Seq<T*> one(Arena& arena, T* item) {
    return Seq<T*>::copy_of(arena, &item, 1);
  }

  uint32_t store_text(std::string_view text) {
    char* mem = static_cast<char*>(arena_.allocate(text.size() + 1, 1));
    std::memcpy(mem, text.data(), text.size());
    mem[text.size()] = '\0';
    mod_.alt_texts_.emplace_back(mem, text.size());
    return static_cast<uint32_t>(mod_.alt_texts_.size());
  }

  Identifier ident(const Token& t) {
    return (t.flags & kNameNonAscii) ? normalized_ident(t) : Identifier{t.start, t.end, 0};
  }
  Identifier normalized_ident(const Token& t);

  Name* make_name(const Token& t, ExprContext ctx = ExprContext::kLoad) {
    Name* n = make<Name>(NK::kName, t.start, t.end);
    n->alt = ident(t).alt;
    n->flags = static_cast<uint8_t>(ctx);
    return n;
  }

  static void set_ctx_flag(Expr* e, ExprContext ctx) {
    e->flags = static_cast<uint8_t>((e->flags & ~Node::kCtxMask) | static_cast<uint8_t>(ctx));
  }

  // Checks that `e` can be assigned to (or deleted) and sets its context.
  bool set_context(Expr* e, ExprContext ctx) {
    switch (e->kind) {
      case NK::kName:
      case NK::kAttribute:
      case NK::kSubscript:
        set_ctx_flag(e, ctx);
        return true;
      case NK::kStarred:
        if (ctx == ExprContext::kDel) return fail_at("cannot delete starred", e->range()), false;
        set_ctx_flag(e, ctx);
        return set_context(static_cast<ValueExpr*>(e)->value, ctx);
      case NK::kTuple:
      case NK::kList:
        set_ctx_flag(e, ctx);
        for (Expr* x : static_cast<Sequence*>(e)->elts) {
          if (!set_context(x, ctx)) return false;
        }
        return true;
      default:
        fail_at(std::string(ctx == ExprContext::kDel ? "cannot delete " : "cannot assign to ") + describe(e),
                e->range());
        return false;
    }
  }

  // ---- Statements -----------------------------------------------------------
  bool parse_statement();
  bool parse_simple_statements();
  bool parse_block(Seq<Stmt*>* out);
  Stmt* parse_simple_statement();
  Stmt* parse_expression_statement();
  Stmt* parse_decorated();
  Stmt* parse_function(uint32_t start, Seq<Decorator*> decorators);
  Stmt* parse_class(uint32_t start, Seq<Decorator*> decorators);
  Stmt* parse_if();
  Stmt* parse_while();
  Stmt* parse_for();
  Stmt* parse_try();
  Stmt* parse_with();
  bool parse_with_item(bool parenthesized);
  Stmt* parse_match(bool* matched);
  Stmt* parse_import();
  Stmt* parse_from_import();
  bool parse_dotted_name(Identifier* out);
  bool parse_type_params(Seq<TypeParam*>* out);
  Stmt* parse_type_alias();
  bool parse_else_block(Seq<Stmt*>* out);

  // ---- Expressions ----------------------------------------------------------
  Expr* parse_star_expressions();
  Expr* parse_star_expression();
  Expr* parse_star_named_expression();
  Expr* parse_named_expression();
  Expr* parse_expression();
  Expr* parse_disjunction(Lead lead = {});
  Expr* parse_conjunction(Lead lead = {});
  Expr* parse_inversion(Lead lead = {});
  Expr* parse_comparison(Lead lead = {});
  Expr* parse_binary(int min_prec, Lead lead = {});
  Expr* parse_factor(Lead lead = {});
  Expr* parse_power(Lead lead = {});
  Expr* parse_primary();
  Expr* parse_atom();
  Expr* parse_paren();
  Expr* parse_list();
  Expr* parse_brace();
  Expr* parse_lambda();
  Expr* parse_yield();
  Expr* parse_call(Expr* func, uint32_t start_tok);
  bool parse_arguments(bool allow_genexp, Seq<Expr*>* args, Seq<Keyword*>* keywords, Expr** genexp,
                       uint32_t open_tok);
  Expr* parse_slices();
  Expr* parse_slice_item();
  bool parse_comprehension_clauses(Seq<Comprehension*>* out);
  Arguments* parse_parameters(bool lambda);
  Expr* parse_strings();
  bool parse_fstring(size_t part_index);
  FormattedValue* parse_replacement_field(int spec_depth, uint8_t raw, bool after_field = false, bool in_code = false);
  Expr* make_string_constant(size_t first_piece, size_t last_piece);
  void push_literal_piece(const StringPart& part);

  // ---- Patterns -------------------------------------------------------------
  Pattern* parse_patterns();
  Pattern* parse_pattern();
  Pattern* parse_or_pattern();
  Pattern* parse_closed_pattern();
  Pattern* parse_sequence_pattern(TK close, uint32_t start_tok);
  Pattern* parse_mapping_pattern();
  Pattern* parse_class_pattern(Expr* cls, uint32_t start_tok);
  Pattern* parse_star_pattern();
  Expr* parse_signed_number();
  Expr* parse_literal_or_value_expr(bool* is_value);
  bool capture_target_ok() const;

  std::string_view src_;
  const Token* toks_;
  uint32_t last_;
  uint32_t pos_ = 0;
  Module& mod_;
  Arena& arena_;
  std::optional<SyntaxError> err_;
  int depth_ = 0;
  uintptr_t stack_base_ = 0;
  bool no_in_ = false;

  struct ParamEntry {
    Arg* arg;
    Expr* default_value;
    uint8_t section;  // 0 positional, 1 positional-only, 2 star, 3 keyword-only, 4 double star
  };

  // Scratch stacks, shared by nested constructs in last-in first-out order.
  ScratchStack<void*> ptrs_;
  ScratchStack<StringPart> parts_;
  ScratchStack<Piece> pieces_;
  // The source text that the "=" of a replacement field shows, as the
  // tokenizer of the Python we follow keeps it: one per f-string, set at the
  // "{" of a top-level field and at some "{"s in its format spec, and ended
  // at the first "!", ":" or "}" of such a field or, for some, after its
  // "=". A later field in the same spec may show an earlier field's text.
  struct DebugText {
    uint32_t start = 0;
    uint32_t end = 0;
    bool ended = false;
  };
  DebugText debug_text_;
  // The current top-level replacement field has "=" (set once its "=" is
  // read; its format spec comes after).
  bool top_field_debug_ = false;
  bool last_field_debug_ = false;  // the replacement field parsed last has "="
  uint32_t first_field_stop(uint32_t open) const;
  ScratchStack<ParamEntry> params_;
  ScratchStack<Identifier> ids_;
  ScratchStack<CmpOp> ops_;
};

Identifier Parser::normalized_ident(const Token& t) {
  Identifier id{t.start, t.end, 0};
  std::string norm = internal::nfkc(text(t));
  if (norm != text(t)) id.alt = store_text(norm);
  return id;
}

// ============================================================================
// Statements

bool Parser::parse_statement() {
  Nest nest(*this);
  if (!nest) return false;
  Stmt* s = nullptr;
  switch (kind()) {
    case TK::kDef:
    case TK::kClass:
      s = kind() == TK::kDef ? parse_function(tok().start, {}) : parse_class(tok().start, {});
      break;
    case TK::kAt: s = parse_decorated(); break;
    case TK::kIf: s = parse_if(); break;
    case TK::kWhile: s = parse_while(); break;
    case TK::kFor: s = parse_for(); break;
    case TK::kTry: s = parse_try(); break;
    case TK::kWith: s = parse_with(); break;
    case TK::kAsync:
      switch (peek_kind()) {
        case TK::kDef: s = parse_function(tok().start, {}); break;
        case TK::kFor: s = parse_for(); break;
        case TK::kWith: s = parse_with(); break;
        default: advance(); return expected("'def', 'for' or 'with' after 'async'"), false;
      }
      break;
    case TK::kIndent: return fail("unexpected indent"), false;
    case TK::kName:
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
  ptrs_.push_back(s);
  return true;
}

bool Parser::parse_simple_statements() {
  for (;;) {
    Stmt* s = parse_simple_statement();
    if (s == nullptr) return false;
    ptrs_.push_back(s);
    if (eat(TK::kSemi)) {
      if (eat(TK::kNewline)) return true;
      continue;
    }
    if (eat(TK::kNewline)) return true;
    return unexpected(), false;
  }
}

bool Parser::parse_block(Seq<Stmt*>* out) {
  size_t m = ptrs_.size();
  if (eat(TK::kNewline)) {
    if (!eat(TK::kIndent)) return expected("an indented block"), false;
    while (!at(TK::kDedent)) {
      if (at(TK::kEndMarker)) return unexpected(), false;
      if (!parse_statement()) return false;
    }
    advance();
  } else {
    if (at(TK::kEndMarker)) return expected("an indented block"), false;
    if (!parse_simple_statements()) return false;
  }
  *out = take_seq<Stmt>(m);
  return true;
}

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
      NK k = t.kind == TK::kPass ? NK::kPass : t.kind == TK::kBreak ? NK::kBreak : NK::kContinue;
      return make<Stmt>(k, start, prev_end());
    }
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
    case TK::kImport: return parse_import();
    case TK::kFrom: return parse_from_import();
    case TK::kRaise: {
      advance();
      Expr* exc = nullptr;
      Expr* cause = nullptr;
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
    case TK::kGlobal:
    case TK::kNonlocal: {
      advance();
      size_t m = ids_.size();
      for (;;) {
        if (!at(TK::kName)) return expected("a name");
        ids_.push_back(ident(tok()));
        advance();
        if (!eat(TK::kComma)) break;
      }
      auto* g = make<Global>(t.kind == TK::kGlobal ? NK::kGlobal : NK::kNonlocal, start, prev_end());
      g->names = Seq<Identifier>::copy_of(arena_, ids_.data() + m, ids_.size() - m);
      ids_.truncate(m);
      return g;
    }
    case TK::kDel: {
      advance();
      Expr* targets = parse_star_expressions();
      if (!targets) return nullptr;
      if (!at(TK::kNewline) && !at(TK::kSemi)) return unexpected();
      auto* d = make<Delete>(NK::kDelete, start, prev_end());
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
      if (at_soft_keyword("type") && peek_kind() == TK::kName) return parse_type_alias();
      return parse_expression_statement();
    default:
      return parse_expression_statement();
  }
}

Stmt* Parser::parse_expression_statement() {
  uint32_t start = tok().start;
  Expr* e = at(TK::kYield) ? parse_yield() : parse_star_expressions();
  if (!e) return nullptr;
  Operator op;
  if (at(TK::kEqual)) {
    size_t m = ptrs_.size();
    ptrs_.push_back(e);
    while (eat(TK::kEqual)) {
      Expr* v = at(TK::kYield) ? parse_yield() : parse_star_expressions();
      if (!v) return nullptr;
      ptrs_.push_back(v);
    }
    Expr* value = static_cast<Expr*>(ptrs_.back());
    ptrs_.pop_back();
    for (size_t i = m; i < ptrs_.size(); ++i) {
      if (!set_context(static_cast<Expr*>(ptrs_[i]), ExprContext::kStore)) return nullptr;
    }
    auto* a = make<Assign>(NK::kAssign, start, prev_end());
    a->targets = take_seq<Expr>(m);
    a->value = value;
    return a;
  }
  if (at(TK::kColon)) {
    bool simple = false;
    switch (e->kind) {
      case NK::kName: simple = !e->parenthesized(); break;
      case NK::kAttribute:
      case NK::kSubscript:
        if (!e->parenthesized() && starts_with_parenthesized_target(e)) {
          return fail_at("illegal target for annotation", e->range());
        }
        break;
      case NK::kTuple: return fail_at("only single target (not tuple) can be annotated", e->range());
      case NK::kList: return fail_at("only single target (not list) can be annotated", e->range());
      default: return fail_at("illegal target for annotation", e->range());
    }
    set_ctx_flag(e, ExprContext::kStore);
    advance();
    Expr* annotation = parse_expression();
    if (!annotation) return nullptr;
    Expr* value = nullptr;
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
    if (e->kind != NK::kName && e->kind != NK::kAttribute && e->kind != NK::kSubscript) {
      return fail_at(std::string("'") + describe(e) + "' is an illegal expression for augmented assignment",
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

bool Parser::parse_type_params(Seq<TypeParam*>* out) {
  uint32_t open = tok().start;
  advance();  // [
  InAllowed in(*this);
  size_t m = ptrs_.size();
  while (!at(TK::kRSqb)) {
    uint32_t start = tok().start;
    NK k = NK::kTypeVar;
    if (eat(TK::kStar)) k = NK::kTypeVarTuple;
    else if (eat(TK::kDoubleStar)) k = NK::kParamSpec;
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
    ptrs_.push_back(p);
    if (!eat(TK::kComma)) break;
  }
  if (ptrs_.size() == m) return fail_at("type parameter list cannot be empty", {open, tok().end}), false;
  if (!eat(TK::kRSqb)) return expected("']'"), false;
  *out = take_seq<TypeParam>(m);
  return true;
}

Stmt* Parser::parse_decorated() {
  uint32_t start = tok().start;
  size_t m = ptrs_.size();
  while (at(TK::kAt)) {
    uint32_t at_start = tok().start;
    advance();
    Expr* e = parse_named_expression();
    if (!e) return nullptr;
    auto* d = make<Decorator>(NK::kDecorator, at_start, prev_end());
    d->expression = e;
    ptrs_.push_back(d);
    if (!eat(TK::kNewline)) return expected("newline after decorator");
  }
  Seq<Decorator*> decorators = take_seq<Decorator>(m);
  if (at(TK::kDef) || (at(TK::kAsync) && peek_kind() == TK::kDef)) return parse_function(start, decorators);
  if (at(TK::kClass)) return parse_class(start, decorators);
  return expected("'def' or 'class' after decorators");
}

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
  auto* f = make<FunctionDef>(is_async ? NK::kAsyncFunctionDef : NK::kFunctionDef, start, block_end());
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

Stmt* Parser::parse_if() {
  // An if with its elif chain, built without recursion.
  size_t m = ptrs_.size();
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
    ptrs_.push_back(s);
    if (!at(TK::kElif)) break;
  }
  If* last = static_cast<If*>(ptrs_.back());
  if (at(TK::kElse)) {
    if (!parse_else_block(&last->orelse)) return nullptr;
    last->end = block_end();
  }
  for (size_t i = ptrs_.size() - 1; i > m; --i) {
    If* inner = static_cast<If*>(ptrs_[i]);
    If* outer = static_cast<If*>(ptrs_[i - 1]);
    outer->orelse = one<Stmt>(arena_, inner);
    outer->end = inner->end;
  }
  If* first = static_cast<If*>(ptrs_[m]);
  ptrs_.truncate(m);
  return first;
}

Stmt* Parser::parse_while() {
  uint32_t start = tok().start;
  advance();
  Expr* test = parse_named_expression();
  if (!test) return nullptr;
  if (!eat(TK::kColon)) return expected("':'");
  auto* w = make<While>(NK::kWhile, start, start);
  w->test = test;
  if (!parse_block(&w->body)) return nullptr;
  w->end = block_end();
  if (at(TK::kElse)) {
    if (!parse_else_block(&w->orelse)) return nullptr;
    w->end = block_end();
  }
  return w;
}

Stmt* Parser::parse_for() {
  uint32_t start = tok().start;
  bool is_async = eat(TK::kAsync);
  advance();  // for
  Expr* target;
  {
    InAllowed no_in(*this, true);
    target = parse_star_expressions();
  }
  if (!target) return nullptr;
  if (!at(TK::kIn)) return expected("'in'");
  if (!set_context(target, ExprContext::kStore)) return nullptr;
  advance();
  Expr* iter = parse_star_expressions();
  if (!iter) return nullptr;
  if (!eat(TK::kColon)) return expected("':'");
  auto* f = make<For>(is_async ? NK::kAsyncFor : NK::kFor, start, start);
  f->target = target;
  f->iter = iter;
  if (!parse_block(&f->body)) return nullptr;
  f->end = block_end();
  if (at(TK::kElse)) {
    if (!parse_else_block(&f->orelse)) return nullptr;
    f->end = block_end();
  }
  return f;
}

Stmt* Parser::parse_try() {
  uint32_t start = tok().start;
  advance();
  if (!eat(TK::kColon)) return expected("':'");
  auto* t = make<Try>(NK::kTry, start, start);
  if (!parse_block(&t->body)) return nullptr;
  t->end = block_end();
  size_t m = ptrs_.size();
  int star_kind = -1;  // unknown, 0 plain, 1 except*
  while (at(TK::kExcept)) {
    uint32_t hstart = tok().start;
    advance();
    int star = eat(TK::kStar) ? 1 : 0;
    if (star_kind >= 0 && star != star_kind) {
      return fail_at("cannot have both 'except' and 'except*' on the same 'try'", {hstart, prev_end()});
    }
    star_kind = star;
    Expr* type = nullptr;
    Identifier name;
    if (!at(TK::kColon) || star) {
      type = parse_expression();
      if (!type) return nullptr;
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
    ptrs_.push_back(h);
    t->end = h->end;
  }
  if (star_kind == 1) t->kind = NK::kTryStar;
  t->handlers = take_seq<ExceptHandler>(m);
  if (at(TK::kElse)) {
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

bool Parser::parse_with_item(bool parenthesized) {
  Expr* e = parse_expression();
  if (!e) return false;
  Expr* vars = nullptr;
  if (eat(TK::kAs)) {
    vars = parse_star_expression();
    if (!vars) return false;
    if (!at(TK::kComma) && !at(TK::kColon) && !(parenthesized && at(TK::kRPar))) return unexpected(), false;
    if (!set_context(vars, ExprContext::kStore)) return false;
  }
  auto* item = make<WithItem>(NK::kWithItem, e->start, prev_end());
  item->context_expr = e;
  item->optional_vars = vars;
  ptrs_.push_back(item);
  return true;
}

Stmt* Parser::parse_with() {
  uint32_t start = tok().start;
  bool is_async = eat(TK::kAsync);
  advance();  // with
  size_t m = ptrs_.size();
  bool done = false;
  if (at(TK::kLPar)) {
    Mark mk = mark();
    advance();
    bool ok = true;
    {
      InAllowed in(*this);
      for (;;) {
        if (!parse_with_item(true)) { ok = false; break; }
        if (!eat(TK::kComma)) break;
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
  if (starts_expression(kind())) {
    uint32_t st = pos_;
    Expr* first = parse_star_named_expression();
    if (first && at(TK::kComma)) {
      size_t m = ptrs_.size();
      ptrs_.push_back(first);
      while (eat(TK::kComma)) {
        if (!starts_expression(kind())) break;
        Expr* x = parse_star_named_expression();
        if (!x) { first = nullptr; break; }
        ptrs_.push_back(x);
      }
      if (first) {
        auto* t = make<Sequence>(NK::kTuple, start_of(st), prev_end());
        t->elts = take_seq<Expr>(m);
        subject = t;
      }
    } else if (first && first->kind != NK::kStarred) {
      subject = first;
    }
  }
  if (subject == nullptr || !at(TK::kColon) || peek_kind() != TK::kNewline) {
    reset(mk);
    return nullptr;
  }
  *matched = true;
  advance();  // :
  advance();  // newline
  if (!eat(TK::kIndent)) return expected("an indented block");
  size_t m = ptrs_.size();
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
    ptrs_.push_back(c);
  }
  advance();  // dedent
  auto* s = make<Match>(NK::kMatch, start, start);
  s->subject = subject;
  s->cases = take_seq<MatchCase>(m);
  s->end = block_end();
  return s;
}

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
      if (toks_[i].kind == TK::kDot) norm.push_back('.');
      else if (toks_[i].flags & kNameNonAscii) norm += internal::nfkc(text(toks_[i]));
      else norm += text(toks_[i]);
    }
    out->alt = store_text(norm);
  }
  return true;
}

Stmt* Parser::parse_import() {
  uint32_t start = tok().start;
  advance();
  size_t m = ptrs_.size();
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
    ptrs_.push_back(a);
    if (!eat(TK::kComma)) break;
  }
  auto* s = make<Import>(NK::kImport, start, prev_end());
  s->names = take_seq<Alias>(m);
  return s;
}

Stmt* Parser::parse_from_import() {
  uint32_t start = tok().start;
  advance();
  uint32_t level = 0;  // one per dot, each a byte of the text: fits in 32 bits
  for (;;) {
    if (eat(TK::kDot)) level += 1;
    else if (eat(TK::kEllipsis)) level += 3;
    else break;
  }
  Identifier module;
  if (!at(TK::kImport) || level == 0) {
    if (!parse_dotted_name(&module)) return nullptr;
  }
  if (!eat(TK::kImport)) return expected("'import'");
  size_t m = ptrs_.size();
  if (at(TK::kStar)) {
    auto* a = make<Alias>(NK::kAlias, tok().start, tok().end);
    a->name = Identifier{tok().start, tok().end, 0};
    advance();
    ptrs_.push_back(a);
  } else {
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
      ptrs_.push_back(a);
      if (!eat(TK::kComma)) break;
      if (paren && at(TK::kRPar)) break;
      if (!paren && !at(TK::kName)) return fail("trailing comma not allowed without surrounding parentheses");
    }
    if (paren && !eat(TK::kRPar)) return expected("')'");
  }
  auto* s = make<ImportFrom>(NK::kImportFrom, start, prev_end());
  s->module = module;
  s->names = take_seq<Alias>(m);
  s->dots = level;
  return s;
}

// ============================================================================
// Expressions

Expr* Parser::parse_star_expressions() {
  uint32_t st = pos_;
  Expr* e = parse_star_expression();
  if (!e || !at(TK::kComma)) return e;
  size_t m = ptrs_.size();
  ptrs_.push_back(e);
  while (eat(TK::kComma)) {
    if (!starts_expression(kind())) break;
    Expr* x = parse_star_expression();
    if (!x) return nullptr;
    ptrs_.push_back(x);
  }
  auto* t = make<Sequence>(NK::kTuple, start_of(st), prev_end());
  t->elts = take_seq<Expr>(m);
  return t;
}

Expr* Parser::parse_star_expression() {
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
  if (e && at(TK::kColonEqual)) {
    return fail_at(std::string("cannot use assignment expressions with ") + describe(e), e->range());
  }
  return e;
}

Expr* Parser::parse_expression() {
  Nest nest(*this);
  if (!nest) return nullptr;
  if (at(TK::kLambda)) return parse_lambda();
  uint32_t st = pos_;
  Expr* e;
  if (starts_primary(kind())) {
    // Most expressions are a lone primary (a name, a call, a literal...).
    Expr* primary = parse_primary();
    if (!primary || !continues_expression(kind())) return primary;
    e = parse_disjunction(Lead{primary, st});
  } else {
    e = parse_disjunction();
  }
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

Expr* Parser::parse_disjunction(Lead lead) {
  uint32_t st = lead.expr ? lead.start_tok : pos_;
  Expr* e = parse_conjunction(lead);
  if (!e || !at(TK::kOr)) return e;
  size_t m = ptrs_.size();
  ptrs_.push_back(e);
  while (eat(TK::kOr)) {
    Expr* x = parse_conjunction();
    if (!x) return nullptr;
    ptrs_.push_back(x);
  }
  auto* b = make<BoolOp>(NK::kBoolOp, start_of(st), prev_end());
  b->aux = static_cast<uint16_t>(BoolOpKind::kOr);
  b->values = take_seq<Expr>(m);
  return b;
}

Expr* Parser::parse_conjunction(Lead lead) {
  uint32_t st = lead.expr ? lead.start_tok : pos_;
  Expr* e = parse_inversion(lead);
  if (!e || !at(TK::kAnd)) return e;
  size_t m = ptrs_.size();
  ptrs_.push_back(e);
  while (eat(TK::kAnd)) {
    Expr* x = parse_inversion();
    if (!x) return nullptr;
    ptrs_.push_back(x);
  }
  auto* b = make<BoolOp>(NK::kBoolOp, start_of(st), prev_end());
  b->aux = static_cast<uint16_t>(BoolOpKind::kAnd);
  b->values = take_seq<Expr>(m);
  return b;
}

Expr* Parser::parse_inversion(Lead lead) {
  if (lead.expr) return parse_comparison(lead);
  uint32_t first = pos_;
  while (at(TK::kNot)) advance();
  uint32_t count = pos_ - first;
  if (count == 0) return parse_comparison();
  Nest nest(*this, static_cast<int>(std::min<uint32_t>(count, kMaxNestingDepth + 1)));
  if (!nest) return nullptr;
  Expr* e = parse_comparison();
  if (!e) return nullptr;
  uint32_t end = prev_end();
  for (uint32_t k = count; k-- > 0;) {
    auto* u = make<UnaryOp>(NK::kUnaryOp, toks_[first + k].start, end);
    u->aux = static_cast<uint16_t>(UnaryOpKind::kNot);
    u->operand = e;
    e = u;
  }
  return e;
}

Expr* Parser::parse_comparison(Lead lead) {
  uint32_t st = lead.expr ? lead.start_tok : pos_;
  Expr* left = parse_binary(1, lead);
  if (!left) return nullptr;
  size_t om = ops_.size();
  size_t m = ptrs_.size();
  for (;;) {
    CmpOp op;
    switch (kind()) {
      case TK::kEqEqual: op = CmpOp::kEq; break;
      case TK::kNotEqual: op = CmpOp::kNotEq; break;
      case TK::kLess: op = CmpOp::kLt; break;
      case TK::kLessEqual: op = CmpOp::kLtE; break;
      case TK::kGreater: op = CmpOp::kGt; break;
      case TK::kGreaterEqual: op = CmpOp::kGtE; break;
      case TK::kIn:
        if (no_in_) goto done;
        op = CmpOp::kIn;
        break;
      case TK::kIs:
        if (peek_kind() == TK::kNot) {
          advance();
          op = CmpOp::kIsNot;
        } else {
          op = CmpOp::kIs;
        }
        break;
      case TK::kNot:
        if (peek_kind() != TK::kIn || no_in_) goto done;
        advance();
        op = CmpOp::kNotIn;
        break;
      default:
        goto done;
    }
    advance();
    {
      Expr* right = parse_binary(1);
      if (!right) return nullptr;
      ops_.push_back(op);
      ptrs_.push_back(right);
    }
  }
done:
  if (ops_.size() == om) return left;
  auto* c = make<Compare>(NK::kCompare, start_of(st), prev_end());
  c->left = left;
  c->ops = Seq<CmpOp>::copy_of(arena_, ops_.data() + om, ops_.size() - om);
  ops_.truncate(om);
  c->comparators = take_seq<Expr>(m);
  return c;
}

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
  Nest nest(*this, static_cast<int>(std::min<uint32_t>(count, kMaxNestingDepth + 1)));
  if (!nest) return nullptr;
  Expr* e = parse_power();
  if (!e) return nullptr;
  uint32_t end = prev_end();
  for (uint32_t k = count; k-- > 0;) {
    const Token& t = toks_[first + k];
    auto* u = make<UnaryOp>(NK::kUnaryOp, t.start, end);
    u->aux = static_cast<uint16_t>(t.kind == TK::kMinus ? UnaryOpKind::kUSub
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
  Nest nest(*this, 2);
  if (!nest) return nullptr;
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
  uint32_t open = pos_;
  advance();  // (
  Seq<Expr*> args;
  Seq<Keyword*> keywords;
  Expr* genexp = nullptr;
  if (!parse_arguments(true, &args, &keywords, &genexp, open)) return nullptr;
  auto* c = make<Call>(NK::kCall, start_of(start_tok), prev_end());
  c->func = func;
  if (genexp) {
    c->args = one(arena_, genexp);
  } else {
    c->args = args;
    c->keywords = keywords;
  }
  return c;
}

// After "(": arguments up to and including ")".
bool Parser::parse_arguments(bool allow_genexp, Seq<Expr*>* args, Seq<Keyword*>* keywords, Expr** genexp,
                             uint32_t open_tok) {
  InAllowed in(*this);
  Nest nest(*this);
  if (!nest) return false;
  size_t m = ptrs_.size();
  bool seen_keyword = false, seen_double_star = false;
  uint32_t count = 0;
  while (!at(TK::kRPar)) {
    uint32_t start = tok().start;
    if (at(TK::kStar)) {
      if (seen_double_star) return fail("iterable argument unpacking follows keyword argument unpacking"), false;
      advance();
      Expr* v = parse_expression();
      if (!v) return false;
      auto* s = make<ValueExpr>(NK::kStarred, start, prev_end());
      s->value = v;
      ptrs_.push_back(s);
    } else if (at(TK::kDoubleStar)) {
      advance();
      Expr* v = parse_expression();
      if (!v) return false;
      auto* k = make<Keyword>(NK::kKeyword, start, prev_end());
      k->value = v;
      ptrs_.push_back(k);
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
      ptrs_.push_back(k);
      seen_keyword = true;
    } else {
      Expr* e = parse_named_expression();
      if (!e) return false;
      if (at(TK::kFor) || (at(TK::kAsync) && peek_kind() == TK::kFor)) {
        if (!allow_genexp || count != 0) return fail_at("generator expression must be parenthesized", e->range()), false;
        Seq<Comprehension*> gens;
        if (!parse_comprehension_clauses(&gens)) return false;
        if (!at(TK::kRPar)) {
          return fail_at("generator expression must be parenthesized", {e->start, prev_end()}), false;
        }
        auto* g = make<Comp>(NK::kGeneratorExp, toks_[open_tok].start, tok().end);
        g->elt = e;
        g->generators = gens;
        advance();
        *genexp = g;
        return true;
      }
      if (at(TK::kEqual)) return fail_at("expression cannot contain assignment, perhaps you meant \"==\"?", e->range()), false;
      if (seen_double_star) return fail_at("positional argument follows keyword argument unpacking", e->range()), false;
      if (seen_keyword) return fail_at("positional argument follows keyword argument", e->range()), false;
      ptrs_.push_back(e);
    }
    ++count;
    if (!eat(TK::kComma)) break;
  }
  if (!eat(TK::kRPar)) return expected("',' or ')'"), false;
  if (!seen_keyword && !seen_double_star) {
    *args = take_seq<Expr>(m);
    *keywords = {};
    return true;
  }
  // Positional arguments (starred ones may follow keywords) and keywords,
  // each in source order.
  size_t end = ptrs_.size();
  for (size_t i = m; i < end; ++i) {
    if (static_cast<Node*>(ptrs_[i])->kind != NK::kKeyword) ptrs_.push_back(ptrs_[i]);
  }
  size_t mid = ptrs_.size();
  for (size_t i = m; i < end; ++i) {
    if (static_cast<Node*>(ptrs_[i])->kind == NK::kKeyword) ptrs_.push_back(ptrs_[i]);
  }
  *args = Seq<Expr*>::copy_of(arena_, reinterpret_cast<Expr* const*>(ptrs_.data() + end), mid - end);
  *keywords = Seq<Keyword*>::copy_of(arena_, reinterpret_cast<Keyword* const*>(ptrs_.data() + mid), ptrs_.size() - mid);
  ptrs_.truncate(m);
  return true;
}

Expr* Parser::parse_slices() {
  uint32_t st = pos_;
  Expr* first = parse_slice_item();
  if (!first) return nullptr;
  if (!at(TK::kComma)) {
    if (first->kind != NK::kStarred) return first;
    auto* t = make<Sequence>(NK::kTuple, first->start, first->end);
    t->elts = one(arena_, first);
    return t;
  }
  size_t m = ptrs_.size();
  ptrs_.push_back(first);
  while (eat(TK::kComma)) {
    if (at(TK::kRSqb)) break;
    Expr* x = parse_slice_item();
    if (!x) return nullptr;
    ptrs_.push_back(x);
  }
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
    if (!lower || !at(TK::kColon)) return lower;
    if (lower->kind == NK::kNamedExpr && !lower->parenthesized()) {
      return fail_at("invalid slice: parenthesize the assignment expression", lower->range());
    }
  }
  advance();  // :
  Expr* upper = nullptr;
  Expr* step = nullptr;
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
        case TK::kTrue: k = ConstantKind::kTrue; break;
        case TK::kFalse: k = ConstantKind::kFalse; break;
        case TK::kNone: k = ConstantKind::kNone; break;
        case TK::kEllipsis: k = ConstantKind::kEllipsis; break;
        default:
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
    case TK::kLPar: return parse_paren();
    case TK::kLSqb: return parse_list();
    case TK::kLBrace: return parse_brace();
    default:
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
  if (at(TK::kFor) || (at(TK::kAsync) && peek_kind() == TK::kFor)) {
    if (first->kind == NK::kStarred) return fail_at("iterable unpacking cannot be used in comprehension", first->range());
    Seq<Comprehension*> gens;
    if (!parse_comprehension_clauses(&gens)) return nullptr;
    if (!eat(TK::kRPar)) return expected("')'");
    auto* g = make<Comp>(NK::kGeneratorExp, toks_[open].start, prev_end());
    g->elt = first;
    g->generators = gens;
    return g;
  }
  if (at(TK::kRPar)) {
    advance();
    if (first->kind == NK::kStarred) return fail_at("cannot use starred expression here", first->range());
    first->flags |= Node::kParenthesized;
    return first;
  }
  if (!at(TK::kComma)) return expected("')'");
  size_t m = ptrs_.size();
  ptrs_.push_back(first);
  while (eat(TK::kComma)) {
    if (at(TK::kRPar)) break;
    Expr* x = parse_star_named_expression();
    if (!x) return nullptr;
    ptrs_.push_back(x);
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
  size_t m = ptrs_.size();
  if (!at(TK::kRSqb)) {
    Expr* first = parse_star_named_expression();
    if (!first) return nullptr;
    if (at(TK::kFor) || (at(TK::kAsync) && peek_kind() == TK::kFor)) {
      if (first->kind == NK::kStarred) return fail_at("iterable unpacking cannot be used in comprehension", first->range());
      Seq<Comprehension*> gens;
      if (!parse_comprehension_clauses(&gens)) return nullptr;
      if (!eat(TK::kRSqb)) return expected("']'");
      auto* c = make<Comp>(NK::kListComp, toks_[open].start, prev_end());
      c->elt = first;
      c->generators = gens;
      return c;
    }
    ptrs_.push_back(first);
    while (eat(TK::kComma)) {
      if (at(TK::kRSqb)) break;
      Expr* x = parse_star_named_expression();
      if (!x) return nullptr;
      ptrs_.push_back(x);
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
  if (eat(TK::kRBrace)) return make<Dict>(NK::kDict, toks_[open].start, prev_end());
  size_t m = ptrs_.size();
  Expr* first_key = nullptr;
  Expr* first_value = nullptr;
  bool is_dict;
  if (at(TK::kDoubleStar)) {
    advance();
    first_value = parse_binary(1);
    if (!first_value) return nullptr;
    is_dict = true;
  } else {
    Expr* first = parse_star_named_expression();
    if (!first) return nullptr;
    if (at(TK::kColon) && first->kind != NK::kStarred) {
      if (first->kind == NK::kNamedExpr && !first->parenthesized()) {
        return fail_at("cannot use a named expression as a dict key without parentheses", first->range());
      }
      advance();
      first_key = first;
      first_value = parse_expression();
      if (!first_value) return nullptr;
      is_dict = true;
      if (at(TK::kFor) || (at(TK::kAsync) && peek_kind() == TK::kFor)) {
        Seq<Comprehension*> gens;
        if (!parse_comprehension_clauses(&gens)) return nullptr;
        if (!eat(TK::kRBrace)) return expected("'}'");
        auto* c = make<Comp>(NK::kDictComp, toks_[open].start, prev_end());
        c->elt = first_key;
        c->value = first_value;
        c->generators = gens;
        return c;
      }
    } else {
      is_dict = false;
      if (at(TK::kFor) || (at(TK::kAsync) && peek_kind() == TK::kFor)) {
        if (first->kind == NK::kStarred) return fail_at("iterable unpacking cannot be used in comprehension", first->range());
        Seq<Comprehension*> gens;
        if (!parse_comprehension_clauses(&gens)) return nullptr;
        if (!eat(TK::kRBrace)) return expected("'}'");
        auto* c = make<Comp>(NK::kSetComp, toks_[open].start, prev_end());
        c->elt = first;
        c->generators = gens;
        return c;
      }
      ptrs_.push_back(first);
    }
  }
  if (is_dict) {
    // Keys and values alternate on the scratch stack.
    ptrs_.push_back(first_key);
    ptrs_.push_back(first_value);
    while (eat(TK::kComma)) {
      if (at(TK::kRBrace)) break;
      Expr* key = nullptr;
      Expr* value;
      if (eat(TK::kDoubleStar)) {
        value = parse_binary(1);
        if (!value) return nullptr;
      } else {
        key = parse_expression();
        if (!key) return nullptr;
        if (!eat(TK::kColon)) return expected("':' after dict key");
        value = parse_expression();
        if (!value) return nullptr;
      }
      ptrs_.push_back(key);
      ptrs_.push_back(value);
    }
    if (!eat(TK::kRBrace)) return expected("',' or '}'");
    auto* d = make<Dict>(NK::kDict, toks_[open].start, prev_end());
    size_t n = (ptrs_.size() - m) / 2;
    // Deinterleave in place: keys to the first half, values after.
    ScratchStack<void*>& v = ptrs_;
    size_t base = v.size();
    for (size_t i = 0; i < n; ++i) v.push_back(v[m + 2 * i]);
    for (size_t i = 0; i < n; ++i) v.push_back(v[m + 2 * i + 1]);
    d->keys = Seq<Expr*>::copy_of(arena_, reinterpret_cast<Expr* const*>(v.data() + base), n);
    d->values = Seq<Expr*>::copy_of(arena_, reinterpret_cast<Expr* const*>(v.data() + base + n), n);
    v.truncate(m);
    return d;
  }
  while (eat(TK::kComma)) {
    if (at(TK::kRBrace)) break;
    Expr* x = parse_star_named_expression();
    if (!x) return nullptr;
    ptrs_.push_back(x);
  }
  if (!eat(TK::kRBrace)) return expected("',' or '}'");
  auto* s = make<Set>(NK::kSet, toks_[open].start, prev_end());
  s->elts = take_seq<Expr>(m);
  return s;
}

bool Parser::parse_comprehension_clauses(Seq<Comprehension*>* out) {
  size_t m = ptrs_.size();
  while (at(TK::kFor) || (at(TK::kAsync) && peek_kind() == TK::kFor)) {
    uint32_t start = tok().start;
    bool is_async = eat(TK::kAsync);
    advance();  // for
    Expr* target;
    {
      InAllowed no_in(*this, true);
      target = parse_star_expressions();
    }
    if (!target) return false;
    if (!at(TK::kIn)) return expected("'in'"), false;
    if (!set_context(target, ExprContext::kStore)) return false;
    advance();
    Expr* iter = parse_disjunction();
    if (!iter) return false;
    size_t im = ptrs_.size();
    while (eat(TK::kIf)) {
      Expr* cond = parse_disjunction();
      if (!cond) return false;
      ptrs_.push_back(cond);
    }
    auto* c = make<Comprehension>(NK::kComprehension, start, prev_end());
    c->target = target;
    c->iter = iter;
    c->ifs = take_seq<Expr>(im);
    if (is_async) c->flags |= Comprehension::kAsync;
    ptrs_.push_back(c);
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

Arguments* Parser::parse_parameters(bool lambda) {
  TK close = lambda ? TK::kColon : TK::kRPar;
  uint32_t start = tok().start;
  if (!lambda) advance();  // (
  InAllowed in(*this);
  size_t pm = params_.size();
  bool seen_slash = false, seen_star = false, seen_kwarg = false, seen_default = false, bare_star = false;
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
      for (size_t i = pm; i < params_.size(); ++i) {
        if (params_[i].section == 0) params_[i].section = 1;
      }
      seen_slash = true;
    } else if (at(TK::kStar) || at(TK::kDoubleStar)) {
      bool dstar = at(TK::kDoubleStar);
      if (!dstar && seen_star) return fail("* argument may appear only once");
      advance();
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
        params_.push_back(ParamEntry{a, nullptr, static_cast<uint8_t>(dstar ? 4 : 2)});
        if (dstar) seen_kwarg = true;
        else seen_star = true;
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
      if (seen_star) {
        params_.push_back(ParamEntry{a, dflt, 3});
        ++kwonly;
      } else {
        if (dflt) seen_default = true;
        else if (seen_default) return fail_at("parameter without a default follows parameter with a default", a->range());
        params_.push_back(ParamEntry{a, dflt, 0});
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
  if (bare_star && kwonly == 0) return fail("named arguments must follow bare *");
  uint32_t end;
  if (lambda) {
    end = pos_ > 0 && toks_[pos_ - 1].start >= start ? prev_end() : start;
  } else {
    advance();  // )
    end = prev_end();
  }
  auto* args = make<Arguments>(NK::kArguments, start, lambda && params_.size() == pm ? start : end);
  size_t m = ptrs_.size();
  auto collect = [&](uint8_t section) {
    for (size_t i = pm; i < params_.size(); ++i) {
      if (params_[i].section == section) ptrs_.push_back(params_[i].arg);
    }
    return take_seq<Arg>(m);
  };
  args->posonlyargs = collect(1);
  args->args = collect(0);
  args->kwonlyargs = collect(3);
  for (size_t i = pm; i < params_.size(); ++i) {
    if (params_[i].section == 2) args->vararg = params_[i].arg;
    if (params_[i].section == 4) args->kwarg = params_[i].arg;
  }
  for (size_t i = pm; i < params_.size(); ++i) {
    if ((params_[i].section == 0 || params_[i].section == 1) && params_[i].default_value) {
      ptrs_.push_back(params_[i].default_value);
    }
  }
  args->defaults = take_seq<Expr>(m);
  for (size_t i = pm; i < params_.size(); ++i) {
    if (params_[i].section == 3) ptrs_.push_back(params_[i].default_value);
  }
  args->kw_defaults = take_seq<Expr>(m);
  params_.truncate(pm);
  return args;
}

// ---- Strings ----------------------------------------------------------------

Expr* Parser::parse_strings() {
  uint32_t first_tok = pos_;
  size_t part_mark = parts_.size();
  size_t piece_mark = pieces_.size();
  bool has_f = false, has_bytes = false, has_str = false;
  while (at(TK::kString) || at(TK::kFStringStart)) {
    const Token& t = tok();
    if (t.flags & kStrBytes) has_bytes = true;
    else has_str = true;
    if (t.kind == TK::kString) {
      StringPart p{t.start, t.end, t.flags};
      parts_.push_back(p);
      if (has_f) push_literal_piece(p);
      advance();
    } else {
      // Pieces matter only to a concatenation with an f-string: from its
      // first f-string on, the plain literals before it get theirs too.
      if (!has_f) {
        for (size_t i = part_mark; i < parts_.size(); ++i) push_literal_piece(parts_[i]);
      }
      has_f = true;
      parts_.push_back(StringPart{t.start, t.end, t.flags});
      if (!parse_fstring(parts_.size() - 1)) return nullptr;
    }
  }
  if (has_bytes && has_str) return fail_at("cannot mix bytes and nonbytes literals", {toks_[first_tok].start, prev_end()});
  uint32_t start = toks_[first_tok].start;
  uint32_t end = prev_end();
  Seq<StringPart> parts = Seq<StringPart>::copy_of(arena_, parts_.data() + part_mark, parts_.size() - part_mark);
  parts_.truncate(part_mark);
  if (!has_f) {
    auto* c = make<Constant>(NK::kConstant, start, end);
    c->aux = static_cast<uint16_t>(has_bytes ? ConstantKind::kBytes : ConstantKind::kStr);
    c->parts = parts;
    if (src_[parts[0].start] == 'u') c->flags |= Constant::kUKind;
    pieces_.truncate(piece_mark);
    return c;
  }
  // Merge runs of literal pieces into Constants, dropping empty ones.
  size_t m = ptrs_.size();
  size_t i = piece_mark;
  while (i < pieces_.size()) {
    if (pieces_[i].expr) {
      ptrs_.push_back(pieces_[i].expr);
      ++i;
      continue;
    }
    size_t j = i;
    bool all_empty = true;
    while (j < pieces_.size() && !pieces_[j].expr) {
      if (!pieces_[j].empty) all_empty = false;
      ++j;
    }
    if (!all_empty) ptrs_.push_back(make_string_constant(i, j));
    i = j;
  }
  auto* js = make<JoinedStr>(NK::kJoinedStr, start, end);
  js->values = take_seq<Expr>(m);
  js->parts = parts;
  pieces_.truncate(piece_mark);
  return js;
}

void Parser::push_literal_piece(const StringPart& p) {
  TextRange c = p.content_range();
  pieces_.push_back(Piece{nullptr, p.start, p.end, p, decodes_empty(src_.substr(c.start, c.length()), p.is_raw())});
}

// A Constant for the literal pieces [first, last).
Expr* Parser::make_string_constant(size_t first, size_t last) {
  size_t sm = parts_.size();
  for (size_t k = first; k < last; ++k) {
    if (!pieces_[k].empty) parts_.push_back(pieces_[k].seg);
  }
  // f-string text that decodes to nothing does not count for the range;
  // an empty string literal does.
  auto counts = [&](size_t k) { return !(pieces_[k].empty && pieces_[k].seg.is_middle()); };
  size_t lo = first, hi = last - 1;
  while (lo < hi && !counts(lo)) ++lo;
  while (hi > lo && !counts(hi)) --hi;
  auto* c = make<Constant>(NK::kConstant, pieces_[lo].start, pieces_[hi].end);
  c->aux = static_cast<uint16_t>(ConstantKind::kStr);
  c->parts = Seq<StringPart>::copy_of(arena_, parts_.data() + sm, parts_.size() - sm);
  const StringPart& s0 = pieces_[lo].seg;
  if (!s0.is_middle() && src_[s0.start] == 'u') c->flags |= Constant::kUKind;
  parts_.truncate(sm);
  return c;
}

// At an f-string's start token: its middles and replacement fields, up to
// and including its end token. parts_[part_index] gets the whole range.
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
      pieces_.push_back(Piece{nullptr, t.start, end, seg, decodes_empty(text(t), raw != 0)});
      advance();
    } else if (t.kind == TK::kLBrace) {
      FormattedValue* fv = parse_replacement_field(0, raw);
      if (!fv) return false;
    } else if (t.kind == TK::kFStringEnd) {
      parts_[part_index].end = t.end;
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
      case TK::kLPar: case TK::kLSqb: case TK::kLBrace: ++depth; break;
      case TK::kRPar: case TK::kRSqb: case TK::kRBrace:
        if (depth == 0) return toks_[i].start;
        --depth;
        break;
      case TK::kExclamation: case TK::kNotEqual: case TK::kColon:
        if (depth == 0) return toks_[i].start;
        break;
      case TK::kEndMarker: return toks_[i].start;
      default: break;
    }
  }
}

// At "{": one replacement field. Pushes its pieces (the "=" text, if any,
// then the FormattedValue) and returns the FormattedValue. `after_field`:
// in a format spec, another replacement field has closed since its ":".
// `in_code`: the field was read as code, a line break having ended the text
// of an enclosing spec.
FormattedValue* Parser::parse_replacement_field(int spec_depth, uint8_t raw, bool after_field, bool in_code) {
  Nest nest(*this);
  if (!nest) return nullptr;
  InAllowed in(*this);
  uint32_t open = pos_;
  if (spec_depth == 0) {
    debug_text_ = {toks_[open].end, first_field_stop(open), true};
    top_field_debug_ = false;
  } else if (toks_[open - 1].end == toks_[open].start) {
    // Right after text of a spec (at any depth), or first in a top-level
    // field's spec. After a line break ended the spec, or right after
    // another field, the text stays; so it does after text ending in an
    // escaped "{{" (which set it) or, once a field has closed in the spec,
    // in a "\N{...}".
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
      // First in a spec and opening with a "{" of its own (a dict or set):
      // the text runs on to a later "=", except first in the spec of a
      // top-level field that has "=" itself.
      bool brace_next = toks_[open + 1].kind == TK::kLBrace && toks_[open + 1].start == toks_[open].end;
      if (brace_next && (spec_depth >= 2 || !top_field_debug_)) {
        debug_text_ = {toks_[open].end, 0, false};
      } else if (spec_depth == 1) {
        debug_text_ = {toks_[open].end, first_field_stop(open), true};
      }
    }
  }
  advance();
  if (at(TK::kRBrace)) return fail("f-string: valid expression required before '}'");
  if (at(TK::kExclamation) || at(TK::kColon) || at(TK::kEqual)) {
    return fail("f-string: valid expression required before '" + std::string(text(tok())) + "'");
  }
  Expr* value = at(TK::kYield) ? parse_yield() : parse_star_expressions();
  if (!value) return nullptr;
  bool debug = false;
  uint32_t debug_end = 0;
  DebugText shown;
  if (at(TK::kEqual)) {
    debug = true;
    advance();
    if (spec_depth == 0) top_field_debug_ = true;
    debug_end = tok().start;
    if (spec_depth <= 1) {
      if (!debug_text_.ended) debug_text_ = {debug_text_.start, debug_end, true};
      shown = debug_text_;
    } else {
      shown = {toks_[open].end, debug_end, true};
    }
  }
  int conversion = -1;
  if (at(TK::kExclamation)) {
    uint32_t bang_end = tok().end;
    advance();
    if (!at(TK::kName) || !(tok().flags == 0)) {
      return fail("f-string: missing conversion character");
    }
    if (tok().start != bang_end) return fail("f-string: conversion type must come right after the exclamation mark");
    std::string_view c = text(tok());
    if (c != "s" && c != "r" && c != "a") {
      return fail("f-string: invalid conversion character '" + std::string(c) + "': expected 's', 'r', or 'a'");
    }
    conversion = c[0];
    advance();
  }
  Expr* spec = nullptr;
  if (at(TK::kColon)) {
    uint32_t colon_start = tok().start;
    advance();
    size_t piece_mark = pieces_.size();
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
        StringPart seg{t.start, t.end, static_cast<uint8_t>((t.flags & kStrRaw) | StringPart::kPartMiddle)};
        pieces_.push_back(Piece{nullptr, t.start, middle_range_end(src_, t.start, t.end), seg,
                                decodes_empty(text(t), (t.flags & kStrRaw) != 0)});
        advance();
      } else if (t.kind == TK::kLBrace) {
        // A third level of format spec may hold text, not fields (fields in
        // the code after a line break are fine). The error is at the token
        // before the field.
        if (spec_depth >= 2 && !line_ended) {
          return fail_at("f-string: expressions nested too deeply", toks_[pos_ - 1].range());
        }
        if (spec_depth == 0 && line_ended && debug_seen) debug_text_ = {t.end, 0, false};
        if (!parse_replacement_field(spec_depth + 1, raw, after_field, line_ended)) return nullptr;
        after_field = true;
        debug_seen = debug_seen || last_field_debug_;
      } else {
        break;
      }
    }
    uint32_t spec_end = prev_end();
    size_t m = ptrs_.size();
    size_t i = piece_mark;
    while (i < pieces_.size()) {
      if (pieces_[i].expr) {
        ptrs_.push_back(pieces_[i].expr);
        ++i;
        continue;
      }
      size_t j = i;
      bool all_empty = true;
      while (j < pieces_.size() && !pieces_[j].expr) {
        if (!pieces_[j].empty) all_empty = false;
        ++j;
      }
      if (!all_empty) ptrs_.push_back(make_string_constant(i, j));
      i = j;
    }
    if (!after_field && text_splits && ptrs_.size() == m + 1) {
      spec = static_cast<Expr*>(ptrs_.back());
      ptrs_.truncate(m);
    } else {
      auto* js = make<JoinedStr>(NK::kJoinedStr, colon_start, spec_end);
      js->values = take_seq<Expr>(m);
      spec = js;
    }
    pieces_.truncate(piece_mark);
  }
  if (!at(TK::kRBrace)) {
    if (at(TK::kFStringEnd) || at(TK::kEndMarker)) return fail("f-string: expecting '}'");
    return fail("f-string: expecting '=', or '!', or ':', or '}'");
  }
  advance();
  if (debug) {
    // The text of the expression, comments left out. A field at the top of
    // an f-string that is not raw has its escapes decoded like the f-string's
    // own text (a backslash-newline drops out); in a format spec it is taken
    // as written. The constant spans this field's text whatever it shows.
    uint32_t s = shown.start;
    uint32_t e = shown.end;
    bool verbatim = raw != 0 || spec_depth > 0;
    const auto kFlags = static_cast<uint8_t>((verbatim ? kStrRaw : 0) | StringPart::kPartMiddle | StringPart::kPartVerbatim);
    auto add_segment = [&](uint32_t from, uint32_t to) {
      std::string_view seg = src_.substr(from, to - from);
      if (!verbatim) {
        internal::EscapeProblem problem;
        if (!internal::check_escapes(seg, false, &problem)) {
          uint32_t at = from + static_cast<uint32_t>(problem.offset);
          fail_at(std::string("(unicode error) 'unicodeescape' codec can't decode bytes: ") + problem.message,
                  {at, at + static_cast<uint32_t>(problem.length)});
          return false;
        }
      }
      pieces_.push_back(Piece{nullptr, from, to, StringPart{from, to, kFlags}, to == from});
      return true;
    };
    size_t first_piece = pieces_.size();
    // Every "#" starts a comment here, up to the line break, even one in a
    // string literal of the expression.
    uint32_t seg_start = s;
    for (uint32_t h = s; h < e; ++h) {
      if (src_[h] != '#') continue;
      if (h > seg_start && !add_segment(seg_start, h)) return nullptr;
      while (h < e && src_[h] != '\n' && src_[h] != '\r') ++h;
      seg_start = h;
    }
    if (!add_segment(seg_start, e)) return nullptr;
    pieces_[first_piece].start = toks_[open].end;
    // Before a spec that is a bare Constant (see above) the range runs on
    // to the Constant, past the ":".
    bool bare_spec = spec != nullptr && spec->kind == NK::kConstant && conversion == -1;
    pieces_.back().end = bare_spec ? spec->start : debug_end;
    for (size_t k = first_piece; k < pieces_.size(); ++k) pieces_[k].empty = false;
    if (conversion == -1 && spec == nullptr) conversion = 'r';
  }
  last_field_debug_ = debug;
  auto* fv = make<FormattedValue>(NK::kFormattedValue, toks_[open].start, prev_end());
  fv->value = value;
  fv->format_spec = spec;
  fv->aux = static_cast<uint16_t>(static_cast<int16_t>(conversion));
  pieces_.push_back(Piece{fv, fv->start, fv->end, StringPart{}, false});
  return fv;
}

// ============================================================================
// Patterns

bool Parser::capture_target_ok() const {
  // NAME that is not "_" and not followed by '.', '(' or '='.
  if (!at(TK::kName) || text(tok()) == "_") return false;
  TK n = peek_kind();
  return n != TK::kDot && n != TK::kLPar && n != TK::kEqual;
}

Pattern* Parser::parse_patterns() {
  uint32_t st = pos_;
  Pattern* first = at(TK::kStar) ? parse_star_pattern() : parse_pattern();
  if (!first) return nullptr;
  if (!at(TK::kComma)) {
    if (first->kind == NK::kMatchStar) return fail_at("star pattern outside a sequence pattern", first->range());
    return first;
  }
  size_t m = ptrs_.size();
  ptrs_.push_back(first);
  while (eat(TK::kComma)) {
    if (at(TK::kColon) || at(TK::kIf)) break;
    Pattern* p = at(TK::kStar) ? parse_star_pattern() : parse_pattern();
    if (!p) return nullptr;
    ptrs_.push_back(p);
  }
  auto* s = make<MatchSequence>(NK::kMatchSequence, start_of(st), prev_end());
  s->patterns = take_seq<Pattern>(m);
  return s;
}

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
  Nest nest(*this);
  if (!nest) return nullptr;
  uint32_t st = pos_;
  Pattern* p = parse_or_pattern();
  if (!p) return nullptr;
  if (!at(TK::kAs)) return p;
  advance();
  if (!at(TK::kName)) return expected("a name after 'as'");
  if (text(tok()) == "_") return fail("cannot use '_' as a target");
  if (!capture_target_ok()) return fail("invalid pattern target");
  auto* a = make<MatchAs>(NK::kMatchAs, start_of(st), tok().end);
  a->pattern = p;
  a->name = ident(tok());
  advance();
  return a;
}

Pattern* Parser::parse_or_pattern() {
  uint32_t st = pos_;
  Pattern* first = parse_closed_pattern();
  if (!first || !at(TK::kVBar)) return first;
  size_t m = ptrs_.size();
  ptrs_.push_back(first);
  while (eat(TK::kVBar)) {
    Pattern* p = parse_closed_pattern();
    if (!p) return nullptr;
    ptrs_.push_back(p);
  }
  auto* o = make<MatchSequence>(NK::kMatchOr, start_of(st), prev_end());
  o->patterns = take_seq<Pattern>(m);
  return o;
}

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
    if (!at(TK::kPlus) && !at(TK::kMinus)) return real;
    // A complex literal: real part +/- imaginary part.
    const Constant* rc = dyn_cast<Constant>(real->kind == NK::kUnaryOp ? static_cast<UnaryOp*>(real)->operand : real);
    if (rc == nullptr || rc->value_kind() == ConstantKind::kComplex) {
      return fail_at("real number required in complex literal", real->range());
    }
    bool minus = at(TK::kMinus);
    advance();
    if (!at(TK::kNumber)) return expected("an imaginary number");
    Expr* imag = parse_atom();
    if (static_cast<Constant*>(imag)->value_kind() != ConstantKind::kComplex) {
      return fail_at("imaginary number required in complex literal", imag->range());
    }
    auto* b = make<BinOp>(NK::kBinOp, start_of(st), prev_end());
    b->left = real;
    b->right = imag;
    b->aux = static_cast<uint16_t>(minus ? Operator::kSub : Operator::kAdd);
    return b;
  }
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
  switch (t.kind) {
    case TK::kNone:
    case TK::kTrue:
    case TK::kFalse: {
      auto* p = make<MatchSingleton>(NK::kMatchSingleton, t.start, t.end);
      p->aux = static_cast<uint16_t>(t.kind == TK::kNone ? ConstantKind::kNone
                                     : t.kind == TK::kTrue ? ConstantKind::kTrue
                                                           : ConstantKind::kFalse);
      advance();
      return p;
    }
    case TK::kLPar: {
      Nest nest(*this);
      if (!nest) return nullptr;
      advance();
      if (eat(TK::kRPar)) {
        return make<MatchSequence>(NK::kMatchSequence, start_of(st), prev_end());
      }
      Pattern* first = at(TK::kStar) ? parse_star_pattern() : parse_pattern();
      if (!first) return nullptr;
      if (at(TK::kRPar)) {
        if (first->kind == NK::kMatchStar) return fail_at("star pattern outside a sequence pattern", first->range());
        advance();
        return first;  // a group
      }
      if (!at(TK::kComma)) return expected("')'");
      size_t m = ptrs_.size();
      ptrs_.push_back(first);
      while (eat(TK::kComma)) {
        if (at(TK::kRPar)) break;
        Pattern* p = at(TK::kStar) ? parse_star_pattern() : parse_pattern();
        if (!p) return nullptr;
        ptrs_.push_back(p);
      }
      if (!eat(TK::kRPar)) return expected("')'");
      auto* s = make<MatchSequence>(NK::kMatchSequence, start_of(st), prev_end());
      s->patterns = take_seq<Pattern>(m);
      return s;
    }
    case TK::kLSqb: {
      Nest nest(*this);
      if (!nest) return nullptr;
      advance();
      size_t m = ptrs_.size();
      while (!at(TK::kRSqb)) {
        Pattern* p = at(TK::kStar) ? parse_star_pattern() : parse_pattern();
        if (!p) return nullptr;
        ptrs_.push_back(p);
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
      [[fallthrough]];
    default: {
      bool is_value = false;
      Expr* e = parse_literal_or_value_expr(&is_value);
      if (!e) return nullptr;
      if (is_value && at(TK::kLPar)) return parse_class_pattern(e, st);
      if (is_value && e->kind == NK::kName) return unexpected();
      auto* v = make<MatchValue>(NK::kMatchValue, e->start, e->end);
      v->value = e;
      return v;
    }
  }
}

Pattern* Parser::parse_mapping_pattern() {
  uint32_t open = pos_;
  advance();  // {
  size_t km = ptrs_.size();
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
    if (at(TK::kNone) || at(TK::kTrue) || at(TK::kFalse)) {
      const Token& t = tok();
      auto* c = make<Constant>(NK::kConstant, t.start, t.end);
      c->aux = static_cast<uint16_t>(t.kind == TK::kNone ? ConstantKind::kNone
                                     : t.kind == TK::kTrue ? ConstantKind::kTrue
                                                           : ConstantKind::kFalse);
      advance();
      key = c;
    } else {
      bool is_value = false;
      key = parse_literal_or_value_expr(&is_value);
      if (!key) return nullptr;
      if (is_value && key->kind == NK::kName) return fail_at("mapping pattern keys may only match literals and attribute lookups", key->range());
    }
    if (!eat(TK::kColon)) return expected("':'");
    Pattern* p = parse_pattern();
    if (!p) return nullptr;
    ptrs_.push_back(key);
    ptrs_.push_back(p);
    if (!eat(TK::kComma)) break;
  }
  if (!eat(TK::kRBrace)) return expected("'}'");
  auto* mp = make<MatchMapping>(NK::kMatchMapping, toks_[open].start, prev_end());
  size_t n = (ptrs_.size() - km) / 2;
  size_t base = ptrs_.size();
  for (size_t i = 0; i < n; ++i) ptrs_.push_back(ptrs_[km + 2 * i]);
  for (size_t i = 0; i < n; ++i) ptrs_.push_back(ptrs_[km + 2 * i + 1]);
  mp->keys = Seq<Expr*>::copy_of(arena_, reinterpret_cast<Expr* const*>(ptrs_.data() + base), n);
  mp->patterns = Seq<Pattern*>::copy_of(arena_, reinterpret_cast<Pattern* const*>(ptrs_.data() + base + n), n);
  ptrs_.truncate(km);
  mp->rest = rest;
  return mp;
}

Pattern* Parser::parse_class_pattern(Expr* cls, uint32_t start_tok) {
  Nest nest(*this);
  if (!nest) return nullptr;
  advance();  // (
  size_t m = ptrs_.size();
  size_t im = ids_.size();
  size_t positional = 0;
  bool seen_keyword = false;
  while (!at(TK::kRPar)) {
    if (at(TK::kName) && peek_kind() == TK::kEqual) {
      ids_.push_back(ident(tok()));
      advance();
      advance();
      Pattern* p = parse_pattern();
      if (!p) return nullptr;
      ptrs_.push_back(p);
      seen_keyword = true;
    } else {
      if (seen_keyword) return fail("positional patterns follow keyword patterns");
      Pattern* p = parse_pattern();
      if (!p) return nullptr;
      ptrs_.push_back(p);
      ++positional;
    }
    if (!eat(TK::kComma)) break;
  }
  if (!eat(TK::kRPar)) return expected("')'");
  auto* c = make<MatchClass>(NK::kMatchClass, start_of(start_tok), prev_end());
  c->cls = cls;
  c->kwd_attrs = Seq<Identifier>::copy_of(arena_, ids_.data() + im, ids_.size() - im);
  ids_.truncate(im);
  c->kwd_patterns = take_seq<Pattern>(m + positional);
  c->patterns = take_seq<Pattern>(m);
  return c;
}

// ============================================================================

std::string Module::string_value(const Constant& c) const {
  std::string out;
  bool is_bytes = c.value_kind() == ConstantKind::kBytes;
  for (const StringPart& p : c.parts) {
    TextRange r = p.content_range();
    bool verbatim = (p.flags & StringPart::kPartVerbatim) != 0;
    internal::decode_content(source_.substr(r.start, r.length()), p.is_raw(), is_bytes, p.is_middle() && !verbatim, out);
  }
  return out;
}

bool Module::is_single_str_literal(const Expr* e) {
  const Constant* c = dyn_cast<Constant>(e);
  return c != nullptr && c->value_kind() == ConstantKind::kStr && c->parts.size() == 1 && !c->parts[0].is_middle() &&
         !c->parts[0].is_fstring();
}

ParseResult parse_module(std::string_view source, Utf8 utf8) {
  ParseResult result;
  std::vector<Token> tokens;
  std::vector<TextRange> comments;
  std::optional<SyntaxError> lex_error = tokenize(source, tokens, comments, utf8);
  if (tokens.empty() || tokens.back().kind != TK::kEndMarker) {
    uint32_t p = tokens.empty() ? 0 : tokens.back().end;
    tokens.push_back(Token{TK::kEndMarker, 0, p, p});
  }
  // Most files need about 3.5 bytes of tree per byte of text.
  size_t hint = std::max<size_t>(4096, source.size() / 2 * 7 + 1024);
  std::unique_ptr<Module> module(new Module(source, std::min<size_t>(hint, size_t{64} << 20)));
  Parser parser(source, tokens, *module);
  bool ok = parser.parse_file();
  if (lex_error) {
    // A syntax error before the point where tokenizing failed comes first.
    std::optional<SyntaxError>& perr = parser.error();
    if (!ok && perr && parser.position() + 1 < tokens.size()) {
      result.error_ = std::move(perr);
    } else {
      result.error_ = std::move(lex_error);
    }
    return result;
  }
  if (!ok) {
    std::optional<SyntaxError>& perr = parser.error();
    result.error_ = perr ? std::move(*perr) : SyntaxError{"invalid syntax", {0, 0}};
    return result;
  }
  module->comments_ = CommentRanges(std::move(comments));
  result.module_ = std::move(module);
  return result;
}

}  // namespace pyparser
