#include "pyparser/ast.h"

#include <iterator>

namespace pyparser {

std::string_view node_kind_name(NodeKind kind) {
  static constexpr std::string_view kNames[] = {
      "FunctionDef", "AsyncFunctionDef", "ClassDef", "Return", "Delete", "Assign", "TypeAlias", "AugAssign",
      "AnnAssign", "For", "AsyncFor", "While", "If", "With", "AsyncWith", "Match", "Raise", "Try", "TryStar",
      "Assert", "Import", "ImportFrom", "Global", "Nonlocal", "Expr", "Pass", "Break", "Continue",
      "BoolOp", "NamedExpr", "BinOp", "UnaryOp", "Lambda", "IfExp", "Dict", "Set", "ListComp", "SetComp",
      "DictComp", "GeneratorExp", "Await", "Yield", "YieldFrom", "Compare", "Call", "FormattedValue",
      "JoinedStr", "Constant", "Attribute", "Subscript", "Starred", "Name", "List", "Tuple", "Slice",
      "MatchValue", "MatchSingleton", "MatchSequence", "MatchMapping", "MatchClass", "MatchStar", "MatchAs",
      "MatchOr",
      "ExceptHandler", "arg", "keyword", "alias", "withitem", "comprehension", "match_case", "arguments",
      "TypeVar", "ParamSpec", "TypeVarTuple", "decorator",
  };
  static_assert(std::size(kNames) == static_cast<size_t>(NodeKind::kDecorator) + 1);
  return kNames[static_cast<size_t>(kind)];
}

std::string_view operator_name(Operator op) {
  static constexpr std::string_view kNames[] = {"Add", "Sub", "Mult", "MatMult", "Div", "Mod", "Pow",
                                                "LShift", "RShift", "BitOr", "BitXor", "BitAnd", "FloorDiv"};
  return kNames[static_cast<size_t>(op)];
}

std::string_view operator_name(UnaryOpKind op) {
  static constexpr std::string_view kNames[] = {"Invert", "Not", "UAdd", "USub"};
  return kNames[static_cast<size_t>(op)];
}

std::string_view operator_name(CmpOp op) {
  static constexpr std::string_view kNames[] = {"Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is", "IsNot", "In", "NotIn"};
  return kNames[static_cast<size_t>(op)];
}

std::string_view operator_name(BoolOpKind op) { return op == BoolOpKind::kAnd ? "And" : "Or"; }

std::string_view context_name(ExprContext ctx) {
  switch (ctx) {
    case ExprContext::kLoad: return "Load";
    case ExprContext::kStore: return "Store";
    case ExprContext::kDel: return "Del";
  }
  return "Load";
}

}  // namespace pyparser
