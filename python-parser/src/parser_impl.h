// The parser's state and its helpers, shared by the files that parse each
// part of the grammar (internal):
//
//   parser.cc               the entry (parse_module) and what a Module reads
//   parse_statements.cc     statements and blocks
//   parse_expressions.cc    expressions, calls, displays, parameters
//   parse_strings.cc        string literals and f-strings
//   parse_patterns.cc       the patterns of match statements
#ifndef PYPARSER_SRC_PARSER_IMPL_H_
#define PYPARSER_SRC_PARSER_IMPL_H_

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pyparser/lexer.h"
#include "pyparser/parser.h"

namespace pyparser {

using TK = TokenKind;
using NK = NodeKind;

// Tokens with which parse_atom() begins a primary.
inline bool starts_primary(TK k) {
  switch (k) {
    case TK::kName:
    case TK::kNumber:
    case TK::kString:
    case TK::kFStringStart:
    case TK::kLPar:
    case TK::kLSqb:
    case TK::kLBrace:
    case TK::kEllipsis:
    case TK::kNone:
    case TK::kTrue:
    case TK::kFalse:
      return true;
    default:
      return false;
  }
}

// Tokens with which an expression can begin: a primary's, a unary
// operator, "await", "lambda" or the star of a starred item.
inline bool starts_expression(TK k) {
  if (starts_primary(k)) return true;
  switch (k) {
    case TK::kMinus:
    case TK::kPlus:
    case TK::kTilde:
    case TK::kNot:
    case TK::kAwait:
    case TK::kLambda:
    case TK::kStar:
      return true;
    default:
      return false;
  }
}

// What a token is called in messages ("'('", "name", "'def'"...).
std::string_view token_kind_name(TokenKind kind);

// What an expression is called in messages ("cannot assign to ...").
inline const char* describe(const Expr* e) {
  switch (e->kind) {
    case NK::kCall:
      return "function call";
    case NK::kName:
      return "name";
    case NK::kAttribute:
      return "attribute";
    case NK::kSubscript:
      return "subscript";
    case NK::kConstant:
      return "literal";
    case NK::kJoinedStr:
      return "f-string expression";
    case NK::kBoolOp:
    case NK::kBinOp:
    case NK::kUnaryOp:
      return "expression";
    case NK::kCompare:
      return "comparison";
    case NK::kLambda:
      return "lambda";
    case NK::kIfExp:
      return "conditional expression";
    case NK::kNamedExpr:
      return "named expression";
    case NK::kDict:
      return "dict literal";
    case NK::kSet:
      return "set display";
    case NK::kListComp:
      return "list comprehension";
    case NK::kSetComp:
      return "set comprehension";
    case NK::kDictComp:
      return "dict comprehension";
    case NK::kGeneratorExp:
      return "generator expression";
    case NK::kAwait:
      return "await expression";
    case NK::kYield:
    case NK::kYieldFrom:
      return "yield expression";
    case NK::kStarred:
      return "starred";
    case NK::kTuple:
      return "tuple";
    case NK::kList:
      return "list";
    case NK::kSlice:
      return "slice";
    default:
      return "expression";
  }
}

// A stack of scratch entries: what std::vector offers the parser, with the
// rare growth out of line so that push_back() inlines everywhere.
template <class T>
class ScratchStack {
 public:
  ScratchStack() = default;
  // A moved-from stack is empty; a moved-in one holds what the other held.
  ScratchStack(ScratchStack&& other) noexcept
      : storage_(std::move(other.storage_)), size_(std::exchange(other.size_, 0)) {}
  ScratchStack& operator=(ScratchStack&& other) noexcept {
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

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
  size_t capacity_bytes() const { return storage_.capacity() * sizeof(T); }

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
  Expr* expr;  // a FormattedValue, or null for literal text
  uint32_t start;
  uint32_t end;
  StringPart seg;  // literal text
  bool empty;      // literal text whose value is ""
};

struct ParamEntry {
  Arg* arg;
  Expr* default_value;
  uint8_t section;  // 0 positional, 1 positional-only, 2 star, 3 keyword-only, 4 double star
};

// A stack for each type of entry, marked and reset together.
template <class... Entries>
class ScratchStacks {
 public:
  // The sizes of all the stacks at one time.
  struct Mark {
    std::array<size_t, sizeof...(Entries)> sizes{};
  };

  template <class T>
  ScratchStack<T>& of() {
    return std::get<ScratchStack<T>>(stacks_);
  }

  Mark mark() const {
    return std::apply([](const auto&... s) { return Mark{{s.size()...}}; }, stacks_);
  }
  // Drops the entries pushed since `m`.
  void reset(const Mark& m) {
    const size_t* size = m.sizes.data();
    std::apply([&size](auto&... s) { (s.truncate(*size++), ...); }, stacks_);
  }
  void clear() { reset(Mark{}); }
  size_t capacity_bytes() const {
    return std::apply([](const auto&... s) { return (s.capacity_bytes() + ...); }, stacks_);
  }

 private:
  std::tuple<ScratchStack<Entries>...> stacks_;
};

// The parser's scratch stacks, shared by nested constructs in last-in
// first-out order. They outlive a parse in a ParseScratch.
using ParserStacks = ScratchStacks<void*, StringPart, Piece, ParamEntry, Identifier, CmpOp>;

namespace internal {

// What a parse works in besides its tree.
struct ParseBuffers {
  std::vector<Token> tokens;
  std::vector<TextRange> comments;
  ParserStacks stacks;

  size_t capacity_bytes() const {
    return tokens.capacity() * sizeof(Token) + comments.capacity() * sizeof(TextRange) +
           stacks.capacity_bytes();
  }
};

}  // namespace internal

class Parser {
 public:
  // Parses a whole text (see parse_module()), working in `buffers` and, when
  // `pool` is set, building the tree of the pool's blocks.
  static ParseResult parse(std::string_view source, Utf8 utf8, internal::ParseBuffers& buffers,
                           ArenaBlockPool* pool);

 private:
  // Works in `stacks` until give_back() returns them.
  Parser(std::string_view src, const std::vector<Token>& toks, Module& mod, ParserStacks& stacks)
      : src_(src),
        toks_(toks.data()),
        last_(static_cast<uint32_t>(toks.size() - 1)),
        mod_(mod),
        arena_(mod.arena_),
        stacks_(std::move(stacks)) {
    stack_base_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  }

  // Returns the stacks emptied, their memory kept for the next parse.
  void give_back(ParserStacks& stacks) {
    stacks_.clear();
    stacks = std::move(stacks_);
  }

  bool parse_file() {
    size_t m = ptrs().size();
    while (!at(TK::kEndMarker)) {
      if (!parse_statement()) return false;
    }
    mod_.body_ = take_seq<Stmt>(m);
    return true;
  }

  std::optional<SyntaxError>& error() { return err_; }
  // Index of the token at which the parser stopped.
  uint32_t position() const { return pos_; }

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
  // At "for" or "async for": a comprehension's first clause.
  bool at_comprehension() const {
    return at(TK::kFor) || (at(TK::kAsync) && peek_kind() == TK::kFor);
  }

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
      case TK::kIndent:
        return fail("unexpected indent");
      case TK::kDedent:
        return fail("unindent does not match the block");
      case TK::kNewline:
        return fail("invalid syntax: unexpected end of line");
      case TK::kEndMarker:
        return fail("invalid syntax: unexpected end of file");
      default:
        break;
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
    ParserStacks::Mark stacks;
    bool had_error;
  };
  Mark mark() const { return Mark{pos_, stacks_.mark(), err_.has_value()}; }
  void reset(const Mark& m) {
    pos_ = m.pos;
    stacks_.reset(m.stacks);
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
    size_t n = ptrs().size() - mark;
    Seq<T*> s = Seq<T*>::copy_of(arena_, reinterpret_cast<T* const*>(ptrs().data() + mark), n);
    ptrs().truncate(mark);
    return s;
  }
  // The rest of a comma-separated list whose items so far are on ptrs():
  // while a comma follows, either the list ends there (ends() holds after
  // a trailing comma) or parse_item() parses the next item, which is
  // pushed. False when an item fails.
  template <class Ends, class ParseItem>
  bool push_comma_items(Ends ends, ParseItem parse_item) {
    while (eat(TK::kComma)) {
      if (ends()) break;
      auto* item = parse_item();
      if (!item) return false;
      ptrs().push_back(item);
    }
    return true;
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
        fail_at(std::string(ctx == ExprContext::kDel ? "cannot delete " : "cannot assign to ") +
                    describe(e),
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
  bool parse_loop_blocks(Stmt* loop, Seq<Stmt*>* body, Seq<Stmt*>* orelse);
  Expr* parse_for_target();

  // ---- Expressions ----------------------------------------------------------
  Expr* parse_star_expressions();
  Expr* parse_star_expression();
  Expr* parse_star_named_expression();
  Expr* parse_named_expression();
  Expr* parse_expression();
  Expr* parse_disjunction(Lead lead = {});
  Expr* parse_conjunction(Lead lead = {});
  template <BoolOpKind op>
  Expr* parse_bool_op(Lead lead);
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
  Comp* parse_comprehension(NK kind, Expr* elt, uint32_t open, TK close, const char* close_text);
  bool parse_comprehension_clauses(Seq<Comprehension*>* out);
  Arguments* parse_parameters(bool lambda);
  Expr* parse_strings();
  bool parse_fstring(size_t part_index);
  FormattedValue* parse_replacement_field(int spec_depth, uint8_t raw, bool after_field = false,
                                          bool in_code = false);
  bool parse_conversion(int* conversion);
  bool parse_format_spec(int spec_depth, uint8_t raw, bool in_code, bool debug, Expr** spec);
  Expr* make_string_constant(size_t first_piece, size_t last_piece);
  void push_literal_piece(const StringPart& part);
  void push_joined_values(size_t piece_mark);
  uint32_t first_field_stop(uint32_t open) const;

  // ---- Patterns -------------------------------------------------------------
  Pattern* parse_patterns();
  Pattern* parse_pattern();
  Pattern* parse_or_pattern();
  Pattern* parse_closed_pattern();
  Pattern* parse_mapping_pattern();
  Pattern* parse_class_pattern(Expr* cls, uint32_t start_tok);
  Pattern* parse_sequence_item();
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

  // The scratch stacks, and each by what it holds: nodes (also the items
  // of a list being built), string parts, f-string pieces, parameters,
  // identifiers and comparison operators.
  ParserStacks stacks_;
  ScratchStack<void*>& ptrs() { return stacks_.of<void*>(); }
  ScratchStack<StringPart>& parts() { return stacks_.of<StringPart>(); }
  ScratchStack<Piece>& pieces() { return stacks_.of<Piece>(); }
  ScratchStack<ParamEntry>& params() { return stacks_.of<ParamEntry>(); }
  ScratchStack<Identifier>& ids() { return stacks_.of<Identifier>(); }
  ScratchStack<CmpOp>& ops() { return stacks_.of<CmpOp>(); }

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
  void start_debug_text(uint32_t open, int spec_depth, bool after_field);
  DebugText end_debug_text(uint32_t open, int spec_depth, uint32_t debug_end);
  bool push_debug_text(DebugText shown, uint32_t range_start, uint32_t range_end, bool verbatim);
};

}  // namespace pyparser

#endif  // PYPARSER_SRC_PARSER_IMPL_H_
