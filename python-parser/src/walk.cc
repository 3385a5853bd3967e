#include "pyparser/walk.h"

namespace pyparser {

void for_each_nested_body(const Stmt& s, void (*fn)(void* ctx, const Seq<Stmt*>& body), void* ctx) {
  switch (s.kind) {
    case NodeKind::kFunctionDef:
    case NodeKind::kAsyncFunctionDef:
      fn(ctx, static_cast<const FunctionDef&>(s).body);
      break;
    case NodeKind::kClassDef:
      fn(ctx, static_cast<const ClassDef&>(s).body);
      break;
    case NodeKind::kFor:
    case NodeKind::kAsyncFor:
      fn(ctx, static_cast<const For&>(s).body);
      fn(ctx, static_cast<const For&>(s).orelse);
      break;
    case NodeKind::kWhile:
      fn(ctx, static_cast<const While&>(s).body);
      fn(ctx, static_cast<const While&>(s).orelse);
      break;
    case NodeKind::kIf:
      fn(ctx, static_cast<const If&>(s).body);
      fn(ctx, static_cast<const If&>(s).orelse);
      break;
    case NodeKind::kWith:
    case NodeKind::kAsyncWith:
      fn(ctx, static_cast<const With&>(s).body);
      break;
    case NodeKind::kMatch:
      for (const MatchCase* c : static_cast<const Match&>(s).cases) fn(ctx, c->body);
      break;
    case NodeKind::kTry:
    case NodeKind::kTryStar: {
      const auto& t = static_cast<const Try&>(s);
      fn(ctx, t.body);
      for (const ExceptHandler* h : t.handlers) fn(ctx, h->body);
      fn(ctx, t.orelse);
      fn(ctx, t.finalbody);
      break;
    }
    default:
      break;
  }
}

}  // namespace pyparser

namespace pyparser {
namespace {

struct ChildVisitor {
  void (*fn)(void*, const Node*);
  void* ctx;
  void operator()(const Node* n) const {
    if (n != nullptr) fn(ctx, n);
  }
  template <class T>
  void operator()(const Seq<T*>& items) const {
    for (const T* x : items) (*this)(x);
  }
};

}  // namespace

void for_each_child(const Node& n, void (*fn)(void* ctx, const Node* child), void* ctx) {
  ChildVisitor v{fn, ctx};
  switch (n.kind) {
    case NodeKind::kFunctionDef:
    case NodeKind::kAsyncFunctionDef: {
      const auto& f = static_cast<const FunctionDef&>(n);
      v(f.decorator_list); v(f.type_params); v(f.args); v(f.returns); v(f.body);
      break;
    }
    case NodeKind::kClassDef: {
      const auto& c = static_cast<const ClassDef&>(n);
      v(c.decorator_list); v(c.type_params); v(c.bases); v(c.keywords); v(c.body);
      break;
    }
    case NodeKind::kReturn: v(static_cast<const Return&>(n).value); break;
    case NodeKind::kDelete: v(static_cast<const Delete&>(n).targets); break;
    case NodeKind::kAssign: v(static_cast<const Assign&>(n).targets); v(static_cast<const Assign&>(n).value); break;
    case NodeKind::kTypeAlias: {
      const auto& t = static_cast<const TypeAlias&>(n);
      v(t.name); v(t.type_params); v(t.value);
      break;
    }
    case NodeKind::kAugAssign: v(static_cast<const AugAssign&>(n).target); v(static_cast<const AugAssign&>(n).value); break;
    case NodeKind::kAnnAssign: {
      const auto& a = static_cast<const AnnAssign&>(n);
      v(a.target); v(a.annotation); v(a.value);
      break;
    }
    case NodeKind::kFor:
    case NodeKind::kAsyncFor: {
      const auto& f = static_cast<const For&>(n);
      v(f.target); v(f.iter); v(f.body); v(f.orelse);
      break;
    }
    case NodeKind::kWhile: {
      const auto& w = static_cast<const While&>(n);
      v(w.test); v(w.body); v(w.orelse);
      break;
    }
    case NodeKind::kIf: {
      const auto& w = static_cast<const If&>(n);
      v(w.test); v(w.body); v(w.orelse);
      break;
    }
    case NodeKind::kWith:
    case NodeKind::kAsyncWith: v(static_cast<const With&>(n).items); v(static_cast<const With&>(n).body); break;
    case NodeKind::kMatch: v(static_cast<const Match&>(n).subject); v(static_cast<const Match&>(n).cases); break;
    case NodeKind::kRaise: v(static_cast<const Raise&>(n).exc); v(static_cast<const Raise&>(n).cause); break;
    case NodeKind::kTry:
    case NodeKind::kTryStar: {
      const auto& t = static_cast<const Try&>(n);
      v(t.body); v(t.handlers); v(t.orelse); v(t.finalbody);
      break;
    }
    case NodeKind::kAssert: v(static_cast<const Assert&>(n).test); v(static_cast<const Assert&>(n).msg); break;
    case NodeKind::kImport: v(static_cast<const Import&>(n).names); break;
    case NodeKind::kImportFrom: v(static_cast<const ImportFrom&>(n).names); break;
    case NodeKind::kExpr: v(static_cast<const ExprStmt&>(n).value); break;
    case NodeKind::kBoolOp: v(static_cast<const BoolOp&>(n).values); break;
    case NodeKind::kNamedExpr: v(static_cast<const NamedExpr&>(n).target); v(static_cast<const NamedExpr&>(n).value); break;
    case NodeKind::kBinOp: v(static_cast<const BinOp&>(n).left); v(static_cast<const BinOp&>(n).right); break;
    case NodeKind::kUnaryOp: v(static_cast<const UnaryOp&>(n).operand); break;
    case NodeKind::kLambda: v(static_cast<const Lambda&>(n).args); v(static_cast<const Lambda&>(n).body); break;
    case NodeKind::kIfExp: {
      const auto& e = static_cast<const IfExp&>(n);
      v(e.body); v(e.test); v(e.orelse);
      break;
    }
    case NodeKind::kDict: {
      const auto& d = static_cast<const Dict&>(n);
      for (uint32_t i = 0; i < d.values.size(); ++i) {
        v(d.keys[i]);
        v(d.values[i]);
      }
      break;
    }
    case NodeKind::kSet: v(static_cast<const Set&>(n).elts); break;
    case NodeKind::kListComp:
    case NodeKind::kSetComp:
    case NodeKind::kGeneratorExp:
    case NodeKind::kDictComp: {
      const auto& c = static_cast<const Comp&>(n);
      v(c.elt); v(c.value); v(c.generators);
      break;
    }
    case NodeKind::kAwait:
    case NodeKind::kYield:
    case NodeKind::kYieldFrom:
    case NodeKind::kStarred: v(static_cast<const ValueExpr&>(n).value); break;
    case NodeKind::kCompare: v(static_cast<const Compare&>(n).left); v(static_cast<const Compare&>(n).comparators); break;
    case NodeKind::kCall: {
      const auto& c = static_cast<const Call&>(n);
      v(c.func); v(c.args); v(c.keywords);
      break;
    }
    case NodeKind::kFormattedValue: {
      const auto& f = static_cast<const FormattedValue&>(n);
      v(f.value); v(f.format_spec);
      break;
    }
    case NodeKind::kJoinedStr: v(static_cast<const JoinedStr&>(n).values); break;
    case NodeKind::kAttribute: v(static_cast<const Attribute&>(n).value); break;
    case NodeKind::kSubscript: v(static_cast<const Subscript&>(n).value); v(static_cast<const Subscript&>(n).slice); break;
    case NodeKind::kList:
    case NodeKind::kTuple: v(static_cast<const Sequence&>(n).elts); break;
    case NodeKind::kSlice: {
      const auto& s = static_cast<const Slice&>(n);
      v(s.lower); v(s.upper); v(s.step);
      break;
    }
    case NodeKind::kMatchValue: v(static_cast<const MatchValue&>(n).value); break;
    case NodeKind::kMatchSequence:
    case NodeKind::kMatchOr: v(static_cast<const MatchSequence&>(n).patterns); break;
    case NodeKind::kMatchMapping: {
      const auto& m = static_cast<const MatchMapping&>(n);
      for (uint32_t i = 0; i < m.keys.size(); ++i) {
        v(m.keys[i]);
        v(m.patterns[i]);
      }
      break;
    }
    case NodeKind::kMatchClass: {
      const auto& c = static_cast<const MatchClass&>(n);
      v(c.cls); v(c.patterns); v(c.kwd_patterns);
      break;
    }
    case NodeKind::kMatchAs: v(static_cast<const MatchAs&>(n).pattern); break;
    case NodeKind::kExceptHandler: v(static_cast<const ExceptHandler&>(n).type); v(static_cast<const ExceptHandler&>(n).body); break;
    case NodeKind::kArg: v(static_cast<const Arg&>(n).annotation); break;
    case NodeKind::kKeyword: v(static_cast<const Keyword&>(n).value); break;
    case NodeKind::kWithItem: v(static_cast<const WithItem&>(n).context_expr); v(static_cast<const WithItem&>(n).optional_vars); break;
    case NodeKind::kComprehension: {
      const auto& c = static_cast<const Comprehension&>(n);
      v(c.target); v(c.iter); v(c.ifs);
      break;
    }
    case NodeKind::kMatchCase: {
      const auto& c = static_cast<const MatchCase&>(n);
      v(c.pattern); v(c.guard); v(c.body);
      break;
    }
    case NodeKind::kArguments: {
      const auto& a = static_cast<const Arguments&>(n);
      // Parameters in source order, each followed by its default.
      size_t positional = a.posonlyargs.size() + a.args.size();
      size_t first_default = positional - a.defaults.size();
      size_t i = 0;
      for (const Arg* x : a.posonlyargs) { v(x); if (i >= first_default) v(a.defaults[i - first_default]); ++i; }
      for (const Arg* x : a.args) { v(x); if (i >= first_default) v(a.defaults[i - first_default]); ++i; }
      v(a.vararg);
      for (uint32_t k = 0; k < a.kwonlyargs.size(); ++k) { v(a.kwonlyargs[k]); v(a.kw_defaults[k]); }
      v(a.kwarg);
      break;
    }
    case NodeKind::kTypeVar:
    case NodeKind::kParamSpec:
    case NodeKind::kTypeVarTuple: {
      const auto& t = static_cast<const TypeParam&>(n);
      v(t.bound); v(t.default_value);
      break;
    }
    case NodeKind::kDecorator: v(static_cast<const Decorator&>(n).expression); break;
    default:
      break;
  }
}

}  // namespace pyparser
