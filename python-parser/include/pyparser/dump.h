// A JSON rendering of a syntax tree, for tools and tests.
//
// Each node is an object: "type" (its class name in Python's ast module),
// then its fields under the ast module's names and in its order, then
// "range": [start, end] for the node classes that have positions in CPython
// (statements, expressions, patterns, except handlers, arguments, keywords,
// aliases and type parameters). Identifiers are strings, absent values null,
// contexts and operators their class names ("Load", "Add"). Constant values:
// str as a string, bytes {"bytes": HEX}, int {"int": DECIMAL}, float
// {"float": TEXT}, imaginary {"complex": TEXT}, True/False/None as JSON,
// Ellipsis {"ellipsis": true}.
#ifndef PYPARSER_DUMP_H_
#define PYPARSER_DUMP_H_

#include <string>

#include "pyparser/parser.h"

namespace pyparser {

// The whole module as {"type": "Module", "body": [...], "type_ignores": []}.
std::string dump_json(const Module& module);

}  // namespace pyparser

#endif  // PYPARSER_DUMP_H_
