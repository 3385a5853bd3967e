/*
 * Two walks over the syntax tree, each reporting to a plain function pointer with an opaque
 * context pointer. for_each_nested_body hands the callback each statement sequence nested directly
 * in a compound statement. for_each_child has node_table.h's visit_children drive a ChildVisitor,
 * which passes each non-null child on in source order.
 */
#include "pyparser/walk.h"

#include "node_table.h"

namespace pyparser {

// Sequences go out in source order, and orelse and finalbody are passed even when empty; statement
// kinds not listed give no call at all.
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
    // Both kinds are read through the Try layout: body, then each handler's body, then orelse,
    // then finalbody.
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

namespace {

// Hands each present child to fn, as node_table.h's visit_children() asks.
struct ChildVisitor {
  void (*fn)(void*, const Node*);
  void* ctx;
  void operator()(const Node* n) const {
    // Absent optional children are null here and are skipped, so fn never receives null.
    if (n != nullptr) fn(ctx, n);
  }
  template <class T>
  void operator()(const Seq<T*>& items) const {
    for (const T* x : items) (*this)(x);
  }
  // a[0], b[0], a[1], b[1]...: a dict's keys and values, a mapping
  // pattern's keys and patterns.
  template <class A, class B>
  void pairs(const Seq<A*>& a, const Seq<B*>& b) const {
    for (uint32_t i = 0; i < a.size(); ++i) {
      (*this)(a[i]);
      (*this)(b[i]);
    }
  }
  // Parameters in source order, each followed by its default.
  void parameters(const Arguments& a) const {
    size_t positional = a.posonlyargs.size() + a.args.size();
    // Defaults belong to the last positional parameters: with 1 posonly, 3 args and 2 defaults,
    // first_default is 2, so the third and fourth parameters get defaults[0] and defaults[1].
    size_t first_default = positional - a.defaults.size();
    size_t i = 0;
    for (const Seq<Arg*>* section : {&a.posonlyargs, &a.args}) {
      for (const Arg* x : *section) {
        (*this)(x);
        if (i >= first_default) (*this)(a.defaults[i - first_default]);
        ++i;
      }
    }
    (*this)(a.vararg);
    // kw_defaults runs one to one with kwonlyargs; a null entry is skipped by operator().
    for (uint32_t k = 0; k < a.kwonlyargs.size(); ++k) {
      (*this)(a.kwonlyargs[k]);
      (*this)(a.kw_defaults[k]);
    }
    (*this)(a.kwarg);
  }
};

}  // namespace

void for_each_child(const Node& n, void (*fn)(void* ctx, const Node* child), void* ctx) {
  ChildVisitor v{fn, ctx};
  internal::visit_children(n, v);
}

}  // namespace pyparser
