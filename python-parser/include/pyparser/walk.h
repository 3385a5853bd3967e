// Walking a tree.
//
// walk_statements() visits every statement of a body and, right after each
// one, the statements of its nested bodies, depth first and in source order:
//
//   def / async def / class   its body
//   for, while               its body, then its else body
//   if                       its body, then its orelse (an "elif" is an If
//                            statement there, visited like any other)
//   with                     its body
//   match                    the body of each case in order
//   try / try*               its body, each handler's body, else, finally
//   any other statement      nothing
//
// Expressions (lambdas, comprehensions) are not entered.
//
// walk_nodes() visits every node of a body, each before its children, the
// children in the order of for_each_child().
//
// Both walks keep their work on the heap and use constant stack, however
// deep the tree: the parser builds chains such as elifs, attribute, call and
// subscript trailers and binary operators in loops, so their depth is not
// bounded by kMaxNestingDepth.
#ifndef PYPARSER_WALK_H_
#define PYPARSER_WALK_H_

#include <algorithm>
#include <vector>

#include "pyparser/ast.h"

namespace pyparser {

// Calls fn(ctx, body) for each statement list directly nested in `stmt`, in
// the order above.
void for_each_nested_body(const Stmt& stmt, void (*fn)(void* ctx, const Seq<Stmt*>& body),
                          void* ctx);

// Calls fn(ctx, child) for every direct child node of `node` (statements,
// expressions, patterns and helper nodes such as arguments, keywords and
// decorators), in field order; absent children are skipped.
void for_each_child(const Node& node, void (*fn)(void* ctx, const Node* child), void* ctx);

// Calls visit(const Stmt&) for each statement of `body` and of the bodies
// nested in it, each statement before the statements inside it.
template <class Visit>
void walk_statements(const Seq<Stmt*>& body, Visit&& visit) {
  // The statement lists still to visit, the next one last. A list leaves
  // as its last statement is taken, so a chain of elifs holds one entry.
  struct Pending {
    Stmt* const* next;
    Stmt* const* end;
  };
  std::vector<Pending> pending;
  auto push = [](void* stack, const Seq<Stmt*>& b) {
    if (!b.empty()) static_cast<std::vector<Pending>*>(stack)->push_back({b.begin(), b.end()});
  };
  push(&pending, body);
  while (!pending.empty()) {
    const Stmt* statement = *pending.back().next++;
    if (pending.back().next == pending.back().end) pending.pop_back();
    visit(*statement);
    const size_t first = pending.size();
    for_each_nested_body(*statement, push, &pending);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

// Calls visit(const Node&) for every node of `body`: statements,
// expressions, patterns and helper nodes, each before its children.
template <class Visit>
void walk_nodes(const Seq<Stmt*>& body, Visit&& visit) {
  std::vector<const Node*> pending(body.begin(), body.end());
  std::reverse(pending.begin(), pending.end());
  auto push = [](void* stack, const Node* child) {
    static_cast<std::vector<const Node*>*>(stack)->push_back(child);
  };
  while (!pending.empty()) {
    const Node* node = pending.back();
    pending.pop_back();
    visit(*node);
    const size_t first = pending.size();
    for_each_child(*node, push, &pending);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

}  // namespace pyparser

#endif  // PYPARSER_WALK_H_
