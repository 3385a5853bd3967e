/*
 * Maps node kinds, operators, comparison operators, boolean operators and expression contexts to
 * their names as text. Each table lookup indexes by the enum's underlying value, so a table's
 * order must match its enum's declaration order. Only the node kind table's length is checked at
 * compile time.
 */
#include "pyparser/ast.h"

#include <algorithm>
#include <iterator>

#include "node_table.h"

namespace pyparser {

std::string_view node_kind_name(NodeKind kind) {
  // The build fails if the node kind table and kNodeKindCount differ in length.
  static_assert(std::size(internal::kNodeKindNames) == kNodeKindCount);
  return internal::kNodeKindNames[static_cast<size_t>(kind)];
}

std::string_view operator_name(Operator op) {
  // Entry i names the Operator whose underlying value is i.
  static constexpr std::string_view kNames[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                                "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                                "BitXor", "BitAnd", "FloorDiv"};
  return kNames[static_cast<size_t>(op)];
}

std::string_view operator_name(UnaryOpKind op) {
  static constexpr std::string_view kNames[] = {"Invert", "Not", "UAdd", "USub"};
  return kNames[static_cast<size_t>(op)];
}

std::string_view operator_name(CmpOp op) {
  static constexpr std::string_view kNames[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                                "GtE", "Is",    "IsNot", "In",  "NotIn"};
  return kNames[static_cast<size_t>(op)];
}

// Any value other than kAnd gives "Or".
std::string_view operator_name(BoolOpKind op) { return op == BoolOpKind::kAnd ? "And" : "Or"; }

std::string_view context_name(ExprContext ctx) {
  switch (ctx) {
    case ExprContext::kLoad:
      return "Load";
    case ExprContext::kStore:
      return "Store";
    case ExprContext::kDel:
      return "Del";
  }
  // Reached only for a value outside the three enumerators, which is then named "Load".
  return "Load";
}

}  // namespace pyparser
