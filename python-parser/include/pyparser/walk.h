// Walking the statements of a tree.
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
#ifndef PYPARSER_WALK_H_
#define PYPARSER_WALK_H_

#include "pyparser/ast.h"

namespace pyparser {

// Calls fn(ctx, body) for each statement list directly nested in `stmt`, in
// the order above.
void for_each_nested_body(const Stmt& stmt, void (*fn)(void* ctx, const Seq<Stmt*>& body), void* ctx);

// Calls fn(ctx, child) for every direct child node of `node` (statements,
// expressions, patterns and helper nodes such as arguments, keywords and
// decorators), in field order; absent children are skipped.
void for_each_child(const Node& node, void (*fn)(void* ctx, const Node* child), void* ctx);

// Calls visit(const Stmt&) for each statement of `body` and of the bodies
// nested in it, each statement before the statements inside it.
template <class Visit>
void walk_statements(const Seq<Stmt*>& body, Visit&& visit) {
  struct Walker {
    Visit& v;
    static void body_fn(void* self, const Seq<Stmt*>& b) { static_cast<Walker*>(self)->walk(b); }
    void walk(const Seq<Stmt*>& b) {
      for (const Stmt* s : b) {
        v(*s);
        for_each_nested_body(*s, &Walker::body_fn, this);
      }
    }
  };
  Walker w{visit};
  w.walk(body);
}

}  // namespace pyparser

#endif  // PYPARSER_WALK_H_
