// What the JSON dump writes for node kinds, operators, contexts and int
// literals (internal).
#ifndef PYPARSER_SRC_DUMP_TEXT_H_
#define PYPARSER_SRC_DUMP_TEXT_H_

#include <string>
#include <string_view>

#include "pyparser/ast.h"

namespace pyparser {

// The class name of a node kind in Python's ast module ("FunctionDef",
// "arg", "match_case"...). kDecorator, which has no class there, is
// "decorator".
std::string_view node_kind_name(NodeKind kind);

std::string_view operator_name(Operator op);
std::string_view operator_name(UnaryOpKind op);
std::string_view operator_name(CmpOp op);
std::string_view operator_name(BoolOpKind op);
std::string_view context_name(ExprContext ctx);

// The value of an int literal's text in decimal ("0x1_0" -> "16").
std::string int_literal_decimal(std::string_view literal);

}  // namespace pyparser

#endif  // PYPARSER_SRC_DUMP_TEXT_H_
