// The syntax tree of a Python module.
//
// Node kinds and fields mirror those of Python's own `ast` module (3.13).
// The kinds, their names, the order in which walks visit their children and
// the fields of the JSON dump come from one node table
// (tools/gen_nodes.py); a new kind or field goes there and in its struct.
// Every node carries its byte range [start, end) into the source text, with
// two deliberate differences from CPython's positions: a decorated function
// or class starts at the "@" of its first decorator, and a "*args" or
// "**kwargs" parameter starts at its star.
//
// Nodes live in an arena owned by the ParseResult that made them; pointers
// into a tree stay valid for the life of that result and must not outlive
// it. A finished tree is immutable and may be read from any number of
// threads at once. Optional children are null pointers; lists are Seq views.
// Identifiers are byte ranges into the source; non-ASCII identifiers (NFKC
// normalised) and dotted import names are kept as separate text, so always
// read an identifier's text through Module::text().
#ifndef PYPARSER_AST_H_
#define PYPARSER_AST_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "pyparser/arena.h"
#include "pyparser/node_kinds.h"
#include "pyparser/token.h"

namespace pyparser {

enum class ExprContext : uint8_t { kLoad, kStore, kDel };
enum class BoolOpKind : uint8_t { kAnd, kOr };
enum class Operator : uint8_t {
  kAdd,
  kSub,
  kMult,
  kMatMult,
  kDiv,
  kMod,
  kPow,
  kLShift,
  kRShift,
  kBitOr,
  kBitXor,
  kBitAnd,
  kFloorDiv,
};
enum class UnaryOpKind : uint8_t { kInvert, kNot, kUAdd, kUSub };
enum class CmpOp : uint8_t { kEq, kNotEq, kLt, kLtE, kGt, kGtE, kIs, kIsNot, kIn, kNotIn };
enum class ConstantKind : uint8_t {
  kNone,
  kTrue,
  kFalse,
  kEllipsis,
  kInt,
  kFloat,
  kComplex,
  kStr,
  kBytes
};

// A read-only view of a list of children stored in the arena.
template <class T>
class Seq {
 public:
  Seq() = default;
  uint32_t size() const { return p_ ? *p_ : 0; }
  bool empty() const { return size() == 0; }
  const T* begin() const {
    return p_ ? reinterpret_cast<const T*>(reinterpret_cast<const char*>(p_) + 8) : nullptr;
  }
  const T* end() const { return begin() + size(); }
  const T& operator[](size_t i) const { return begin()[i]; }
  const T& front() const { return begin()[0]; }
  const T& back() const { return begin()[size() - 1]; }

  static Seq copy_of(Arena& arena, const T* items, size_t n) {
    static_assert(alignof(T) <= 8 && std::is_trivially_copyable_v<T>);
    Seq s;
    if (n == 0) return s;
    void* mem = arena.allocate(8 + sizeof(T) * n, 8);
    auto* header = static_cast<uint32_t*>(mem);
    *header = static_cast<uint32_t>(n);
    // Most lists have one item: a copy of constant size compiles to a move.
    if (n == 1)
      std::memcpy(static_cast<char*>(mem) + 8, items, sizeof(T));
    else
      std::memcpy(static_cast<char*>(mem) + 8, items, sizeof(T) * n);
    s.p_ = header;
    return s;
  }

 private:
  const uint32_t* p_ = nullptr;
};

// An identifier: its range in the source and, when its text is not that
// range's bytes (NFKC-normalised or a dotted name), an index into the
// module's identifier texts. Absent when end == 0.
struct Identifier {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t alt = 0;  // 0, or 1 + index of the stored text
  explicit operator bool() const { return end != 0; }
  TextRange range() const { return {start, end}; }
};

// One piece of a string literal expression: a whole string token (prefix
// and quotes included) or, with kPartMiddle set, the literal text of an
// f-string between replacement fields.
struct StringPart {
  uint32_t start = 0;
  uint32_t end = 0;
  uint8_t flags = 0;  // TokenFlags kStr*, plus kPartMiddle

  static constexpr uint8_t kPartMiddle = 1 << 7;
  // With kPartMiddle: text whose braces are taken as written (the "x=" of
  // f"{x=}"); kStrRaw still tells whether its escapes are decoded.
  static constexpr uint8_t kPartVerbatim = 1 << 6;
  bool is_middle() const { return (flags & kPartMiddle) != 0; }
  bool is_raw() const { return (flags & kStrRaw) != 0; }
  bool is_fstring() const { return (flags & kStrFormat) != 0; }
  TextRange range() const { return {start, end}; }
  // The literal's text between its quotes (a middle is all content).
  TextRange content_range() const {
    if (is_middle()) return {start, end};
    uint32_t q = string_quote_length(flags);
    return {start + string_prefix_length(flags) + q, end - q};
  }
};

struct Node {
  NodeKind kind;
  uint8_t flags = 0;
  uint16_t aux = 0;
  uint32_t start = 0;
  uint32_t end = 0;

  TextRange range() const { return {start, end}; }

  // Flag bits shared by expressions.
  static constexpr uint8_t kCtxMask = 3;        // ExprContext
  static constexpr uint8_t kParenthesized = 4;  // written inside its own parentheses
};

struct Stmt : Node {};
struct Expr : Node {
  ExprContext ctx() const { return static_cast<ExprContext>(flags & kCtxMask); }
  bool parenthesized() const { return (flags & kParenthesized) != 0; }
};
struct Pattern : Node {};

template <class T>
const T* dyn_cast(const Node* n) {
  return n != nullptr && T::accepts(n->kind) ? static_cast<const T*>(n) : nullptr;
}

#define PYPARSER_KIND(K) \
  static bool accepts(NodeKind k) { return k == NodeKind::K; }

// ---- Helper nodes -----------------------------------------------------------

// A decorator: its range runs from the "@" to the end of its expression.
struct Decorator : Node {
  PYPARSER_KIND(kDecorator)
  Expr* expression;
};

// A parameter. Range: from its star (if any) to the end of its annotation,
// or of its name when it has none.
struct Arg : Node {
  PYPARSER_KIND(kArg)
  Identifier name;
  Expr* annotation;
};

// A parameter list. Range: for a def, from "(" to just after ")"; for a
// lambda, the parameters between "lambda" and ":". No position in CPython.
struct Arguments : Node {
  PYPARSER_KIND(kArguments)
  Seq<Arg*> posonlyargs;
  Seq<Arg*> args;
  Arg* vararg;
  Seq<Arg*> kwonlyargs;
  Seq<Expr*> kw_defaults;  // one per kwonlyarg, null when it has no default
  Arg* kwarg;
  Seq<Expr*> defaults;  // for the last positional parameters
};

// A keyword argument; `arg` is absent for "**mapping". Range starts at the
// name (or at "**").
struct Keyword : Node {
  PYPARSER_KIND(kKeyword)
  Identifier arg;
  Expr* value;
};

struct Alias : Node {
  PYPARSER_KIND(kAlias)
  Identifier name;  // dotted names as one text, "*" for a star import
  Identifier asname;
};

struct WithItem : Node {
  PYPARSER_KIND(kWithItem)
  Expr* context_expr;
  Expr* optional_vars;
};

struct Comprehension : Node {
  PYPARSER_KIND(kComprehension)
  static constexpr uint8_t kAsync = 1;
  Expr* target;
  Expr* iter;
  Seq<Expr*> ifs;
  bool is_async() const { return (flags & kAsync) != 0; }
};

struct ExceptHandler : Node {
  PYPARSER_KIND(kExceptHandler)
  Expr* type;
  Identifier name;
  Seq<Stmt*> body;
};

struct MatchCase : Node {
  PYPARSER_KIND(kMatchCase)
  Pattern* pattern;
  Expr* guard;
  Seq<Stmt*> body;
};

// TypeVar, ParamSpec or TypeVarTuple.
struct TypeParam : Node {
  static bool accepts(NodeKind k) {
    return k >= NodeKind::kTypeVar && k <= NodeKind::kTypeVarTuple;
  }
  Identifier name;
  Expr* bound;          // TypeVar only
  Expr* default_value;  // "default_value" in Python's ast
};

// ---- Statements -------------------------------------------------------------

struct FunctionDef : Stmt {  // also AsyncFunctionDef
  static bool accepts(NodeKind k) {
    return k == NodeKind::kFunctionDef || k == NodeKind::kAsyncFunctionDef;
  }
  Identifier name;
  Arguments* args;
  Seq<Stmt*> body;
  Seq<Decorator*> decorator_list;
  Expr* returns;
  Seq<TypeParam*> type_params;
};

struct ClassDef : Stmt {
  PYPARSER_KIND(kClassDef)
  Identifier name;
  Seq<Expr*> bases;
  Seq<Keyword*> keywords;
  Seq<Stmt*> body;
  Seq<Decorator*> decorator_list;
  Seq<TypeParam*> type_params;
};

struct Return : Stmt {
  PYPARSER_KIND(kReturn)
  Expr* value;
};

struct Delete : Stmt {
  PYPARSER_KIND(kDelete)
  Seq<Expr*> targets;
};

struct Assign : Stmt {
  PYPARSER_KIND(kAssign)
  Seq<Expr*> targets;
  Expr* value;
};

struct TypeAlias : Stmt {
  PYPARSER_KIND(kTypeAlias)
  Expr* name;
  Seq<TypeParam*> type_params;
  Expr* value;
};

struct AugAssign : Stmt {
  PYPARSER_KIND(kAugAssign)
  Expr* target;
  Expr* value;
  Operator op() const { return static_cast<Operator>(aux); }
};

struct AnnAssign : Stmt {
  PYPARSER_KIND(kAnnAssign)
  static constexpr uint8_t kSimple = 1;
  Expr* target;
  Expr* annotation;
  Expr* value;
  bool simple() const { return (flags & kSimple) != 0; }
};

struct For : Stmt {  // also AsyncFor
  static bool accepts(NodeKind k) { return k == NodeKind::kFor || k == NodeKind::kAsyncFor; }
  Expr* target;
  Expr* iter;
  Seq<Stmt*> body;
  Seq<Stmt*> orelse;
};

struct While : Stmt {
  PYPARSER_KIND(kWhile)
  Expr* test;
  Seq<Stmt*> body;
  Seq<Stmt*> orelse;
};

// An "elif" is an If of its own, alone in the orelse of the one before.
struct If : Stmt {
  PYPARSER_KIND(kIf)
  Expr* test;
  Seq<Stmt*> body;
  Seq<Stmt*> orelse;
};

struct With : Stmt {  // also AsyncWith
  static bool accepts(NodeKind k) { return k == NodeKind::kWith || k == NodeKind::kAsyncWith; }
  Seq<WithItem*> items;
  Seq<Stmt*> body;
};

struct Match : Stmt {
  PYPARSER_KIND(kMatch)
  Expr* subject;
  Seq<MatchCase*> cases;
};

struct Raise : Stmt {
  PYPARSER_KIND(kRaise)
  Expr* exc;
  Expr* cause;
};

struct Try : Stmt {  // also TryStar
  static bool accepts(NodeKind k) { return k == NodeKind::kTry || k == NodeKind::kTryStar; }
  Seq<Stmt*> body;
  Seq<ExceptHandler*> handlers;
  Seq<Stmt*> orelse;
  Seq<Stmt*> finalbody;
};

struct Assert : Stmt {
  PYPARSER_KIND(kAssert)
  Expr* test;
  Expr* msg;
};

struct Import : Stmt {
  PYPARSER_KIND(kImport)
  Seq<Alias*> names;
};

struct ImportFrom : Stmt {
  PYPARSER_KIND(kImportFrom)
  Identifier module;  // absent in "from . import x"
  Seq<Alias*> names;
  // The relative level, one per dot: bounded only by the text's size.
  uint32_t dots = 0;
  uint32_t level() const { return dots; }
};

struct Global : Stmt {  // also Nonlocal
  static bool accepts(NodeKind k) { return k == NodeKind::kGlobal || k == NodeKind::kNonlocal; }
  Seq<Identifier> names;
};

struct ExprStmt : Stmt {
  PYPARSER_KIND(kExpr)
  Expr* value;
};

// ---- Expressions ------------------------------------------------------------

struct BoolOp : Expr {
  PYPARSER_KIND(kBoolOp)
  Seq<Expr*> values;
  BoolOpKind op() const { return static_cast<BoolOpKind>(aux); }
};

struct NamedExpr : Expr {
  PYPARSER_KIND(kNamedExpr)
  Expr* target;
  Expr* value;
};

struct BinOp : Expr {
  PYPARSER_KIND(kBinOp)
  Expr* left;
  Expr* right;
  Operator op() const { return static_cast<Operator>(aux); }
};

struct UnaryOp : Expr {
  PYPARSER_KIND(kUnaryOp)
  Expr* operand;
  UnaryOpKind op() const { return static_cast<UnaryOpKind>(aux); }
};

struct Lambda : Expr {
  PYPARSER_KIND(kLambda)
  Arguments* args;
  Expr* body;
};

struct IfExp : Expr {
  PYPARSER_KIND(kIfExp)
  Expr* test;
  Expr* body;
  Expr* orelse;
};

struct Dict : Expr {
  PYPARSER_KIND(kDict)
  Seq<Expr*> keys;  // null for a "**mapping" item
  Seq<Expr*> values;
};

struct Set : Expr {
  PYPARSER_KIND(kSet)
  Seq<Expr*> elts;
};

// ListComp, SetComp, GeneratorExp (elt) and DictComp (key = elt, value).
struct Comp : Expr {
  static bool accepts(NodeKind k) {
    return k == NodeKind::kListComp || k == NodeKind::kSetComp || k == NodeKind::kGeneratorExp ||
           k == NodeKind::kDictComp;
  }
  Expr* elt;
  Expr* value;
  Seq<Comprehension*> generators;
};

// Await, Yield (value optional), YieldFrom and Starred.
struct ValueExpr : Expr {
  static bool accepts(NodeKind k) {
    return k == NodeKind::kAwait || k == NodeKind::kYield || k == NodeKind::kYieldFrom ||
           k == NodeKind::kStarred;
  }
  Expr* value;
};
using Starred = ValueExpr;

struct Compare : Expr {
  PYPARSER_KIND(kCompare)
  Expr* left;
  Seq<CmpOp> ops;
  Seq<Expr*> comparators;
};

struct Call : Expr {
  PYPARSER_KIND(kCall)
  Expr* func;
  Seq<Expr*> args;
  Seq<Keyword*> keywords;
};

struct JoinedStr;

struct FormattedValue : Expr {
  PYPARSER_KIND(kFormattedValue)
  Expr* value;
  // A JoinedStr, or null. A spec of text alone that the Python we follow
  // reads in more than one piece (text after a "\N{...}" escape) is a
  // Constant instead, as in its trees.
  Expr* format_spec;
  // -1, or the conversion character 's', 'r' or 'a'.
  int conversion() const { return static_cast<int16_t>(aux); }
};

// An f-string, or an implicit concatenation that holds one. `values` are as
// in Python's ast; `parts` are the string tokens it was written as (empty for
// a format spec).
struct JoinedStr : Expr {
  PYPARSER_KIND(kJoinedStr)
  Seq<Expr*> values;
  Seq<StringPart> parts;
};

// A literal. Strings and bytes keep the parts they were written as: for a
// literal expression, its string tokens; for a piece of an f-string, the
// tokens and f-string middles it was merged from.
struct Constant : Expr {
  PYPARSER_KIND(kConstant)
  static constexpr uint8_t kUKind = 1 << 3;  // the first part has a "u" prefix
  Seq<StringPart> parts;
  ConstantKind value_kind() const { return static_cast<ConstantKind>(aux); }
  bool has_u_kind() const { return (flags & kUKind) != 0; }
};

struct Attribute : Expr {
  PYPARSER_KIND(kAttribute)
  Expr* value;
  Identifier attr;
};

struct Subscript : Expr {
  PYPARSER_KIND(kSubscript)
  Expr* value;
  Expr* slice;
};

struct Name : Expr {
  PYPARSER_KIND(kName)
  uint32_t alt;  // as Identifier::alt
  Identifier id() const { return Identifier{start, end, alt}; }
};

// List or Tuple.
struct Sequence : Expr {
  static bool accepts(NodeKind k) { return k == NodeKind::kList || k == NodeKind::kTuple; }
  Seq<Expr*> elts;
};

struct Slice : Expr {
  PYPARSER_KIND(kSlice)
  Expr* lower;
  Expr* upper;
  Expr* step;
};

// ---- Patterns ---------------------------------------------------------------

struct MatchValue : Pattern {
  PYPARSER_KIND(kMatchValue)
  Expr* value;
};

struct MatchSingleton : Pattern {
  PYPARSER_KIND(kMatchSingleton)
  ConstantKind value() const { return static_cast<ConstantKind>(aux); }  // kNone, kTrue or kFalse
};

// MatchSequence and MatchOr.
struct MatchSequence : Pattern {
  static bool accepts(NodeKind k) {
    return k == NodeKind::kMatchSequence || k == NodeKind::kMatchOr;
  }
  Seq<Pattern*> patterns;
};

struct MatchMapping : Pattern {
  PYPARSER_KIND(kMatchMapping)
  Seq<Expr*> keys;
  Seq<Pattern*> patterns;
  Identifier rest;
};

struct MatchClass : Pattern {
  PYPARSER_KIND(kMatchClass)
  Expr* cls;
  Seq<Pattern*> patterns;
  Seq<Identifier> kwd_attrs;
  Seq<Pattern*> kwd_patterns;
};

// MatchStar (name only) and MatchAs.
struct MatchAs : Pattern {
  static bool accepts(NodeKind k) { return k == NodeKind::kMatchAs || k == NodeKind::kMatchStar; }
  Pattern* pattern;
  Identifier name;  // absent for "_" and "*_"
};

#undef PYPARSER_KIND

}  // namespace pyparser

#endif  // PYPARSER_AST_H_
