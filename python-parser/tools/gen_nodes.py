#!/usr/bin/env python3
"""The node table of pyparser, and what it generates.

Every kind of syntax node is one row of the table below: its name, the class
name in Python's ast module, the struct of ast.h that holds it, its fields in
the ast module's order, and the order in which a walk visits its children.
From it come:

    include/pyparser/node_kinds.h   the NodeKind enum
    src/node_table.h                kind names, child visiting (walk.cc) and
                                    the fields of the JSON dump (dump.cc)

Both are checked in, so the build needs no Python. After changing the table:

    python3 python-parser/tools/gen_nodes.py          # rewrites both files
    python3 python-parser/tools/gen_nodes.py --check  # fails when they differ

A field is written "key: type" or "key: type = member": `key` is its name in
the ast module (and the dump), `member` the struct's member or accessor when
it is not `key`. Types:

    node       a child node, or null when absent
    list       a Seq of child nodes
    ident      an Identifier (a string, or null when absent)
    idents     a Seq<Identifier>
    op         an operator, by its class name ("Add"); member op()
    ctx        the expression context ("Load", "Store", "Del")
    flag       a bool written 1 or 0
    int        a number
    none       always null (the type comments CPython keeps and we do not)
    constant   the value of a Constant
    u_kind     "u" for a u-prefixed string, else null
    singleton  None, True or False of a MatchSingleton
    cmpops     the operators of a Compare

A walk visits the node and list fields in field order, unless the row says
`children=`: then in that order (the source order, where the ast module's
differs), where "a|b" visits a[0], b[0], a[1], b[1]... and "parameters" the
parameters of an Arguments in source order, each followed by its default.

A row may also say `struct=` (when several kinds share a struct),
`ast_name=` (when the ast module's class name is not the kind's),
`has_range=False` (no positions in CPython, so no "range" in the dump) and
`bare=True` (no class in the ast module: the dump writes its one field).
"""

import argparse
import os
import sys


# How the dump writes each type of field (the Writer of write_fields()).
WRITERS = {
    "node": "w.node({key}, x.{member});",
    "list": "w.list({key}, x.{member});",
    "ident": "w.ident({key}, x.{member});",
    "idents": "w.idents({key}, x.{member});",
    "op": "w.name({key}, operator_name(x.{member}));",
    "ctx": "w.name({key}, context_name(x.{member}));",
    "flag": "w.flag({key}, x.{member});",
    "int": "w.number({key}, x.{member});",
    "none": "w.null({key});",
    "constant": "w.constant({key}, x);",
    "u_kind": "w.u_kind({key}, x.{member});",
    "singleton": "w.singleton({key}, x.{member});",
    "cmpops": "w.cmp_ops({key}, x.{member});",
}
VISITED = ("node", "list")


class Kind:
    def __init__(self, category, name, fields, struct=None, ast_name=None, children=None, has_range=True,
                 bare=False):
        self.category = category
        self.name = name
        self.ast_name = ast_name or name
        self.struct = struct or name
        self.fields = [Field(f) for f in fields.split(",") if f.strip()]
        self.children = children
        self.has_range = has_range
        self.bare = bare  # dumped as its one field, having no class in Python's ast


class Field:
    DEFAULT_MEMBERS = {"op": "op()", "ctx": "ctx()"}

    def __init__(self, text):
        key, _, rest = text.partition(":")
        type_, _, member = rest.partition("=")
        self.key = key.strip()
        self.type = type_.strip()
        self.member = member.strip() or self.DEFAULT_MEMBERS.get(self.type, self.key)
        if self.type not in WRITERS:
            sys.exit("unknown field type %r in %r" % (self.type, text))


def stmt(name, fields="", **kw):
    return Kind("Stmt", name, fields, **kw)


def expr(name, fields="", **kw):
    return Kind("Expr", name, fields, **kw)


def pattern(name, fields="", **kw):
    return Kind("Pattern", name, fields, **kw)


def other(name, fields="", **kw):
    return Kind("Other", name, fields, **kw)


FUNCTION = ("name: ident, args: node, body: list, decorator_list: list, returns: node, type_comment: none, "
            "type_params: list")
FUNCTION_CHILDREN = "decorator_list, type_params, args, returns, body"
FOR = "target: node, iter: node, body: list, orelse: list, type_comment: none"
WITH = "items: list, body: list, type_comment: none"
TRY = "body: list, handlers: list, orelse: list, finalbody: list"
COMPREHENSION = "elt: node, generators: list"

# The kinds in the order of the NodeKind enum: statements, expressions,
# patterns, then the other nodes.
TABLE = [
    stmt("FunctionDef", FUNCTION, children=FUNCTION_CHILDREN),
    stmt("AsyncFunctionDef", FUNCTION, struct="FunctionDef", children=FUNCTION_CHILDREN),
    stmt("ClassDef", "name: ident, bases: list, keywords: list, body: list, decorator_list: list, type_params: list",
         children="decorator_list, type_params, bases, keywords, body"),
    stmt("Return", "value: node"),
    stmt("Delete", "targets: list"),
    stmt("Assign", "targets: list, value: node, type_comment: none"),
    stmt("TypeAlias", "name: node, type_params: list, value: node"),
    stmt("AugAssign", "target: node, op: op, value: node"),
    stmt("AnnAssign", "target: node, annotation: node, value: node, simple: flag = simple()"),
    stmt("For", FOR),
    stmt("AsyncFor", FOR, struct="For"),
    stmt("While", "test: node, body: list, orelse: list"),
    stmt("If", "test: node, body: list, orelse: list"),
    stmt("With", WITH),
    stmt("AsyncWith", WITH, struct="With"),
    stmt("Match", "subject: node, cases: list"),
    stmt("Raise", "exc: node, cause: node"),
    stmt("Try", TRY),
    stmt("TryStar", TRY, struct="Try"),
    stmt("Assert", "test: node, msg: node"),
    stmt("Import", "names: list"),
    stmt("ImportFrom", "module: ident, names: list, level: int = level()"),
    stmt("Global", "names: idents"),
    stmt("Nonlocal", "names: idents", struct="Global"),
    stmt("Expr", "value: node", struct="ExprStmt"),
    stmt("Pass", struct="Stmt"),
    stmt("Break", struct="Stmt"),
    stmt("Continue", struct="Stmt"),

    expr("BoolOp", "op: op, values: list"),
    expr("NamedExpr", "target: node, value: node"),
    expr("BinOp", "left: node, op: op, right: node"),
    expr("UnaryOp", "op: op, operand: node"),
    expr("Lambda", "args: node, body: node"),
    expr("IfExp", "test: node, body: node, orelse: node", children="body, test, orelse"),
    expr("Dict", "keys: list, values: list", children="keys|values"),
    expr("Set", "elts: list"),
    expr("ListComp", COMPREHENSION, struct="Comp"),
    expr("SetComp", COMPREHENSION, struct="Comp"),
    expr("DictComp", "key: node = elt, value: node, generators: list", struct="Comp"),
    expr("GeneratorExp", COMPREHENSION, struct="Comp"),
    expr("Await", "value: node", struct="ValueExpr"),
    expr("Yield", "value: node", struct="ValueExpr"),
    expr("YieldFrom", "value: node", struct="ValueExpr"),
    expr("Compare", "left: node, ops: cmpops, comparators: list"),
    expr("Call", "func: node, args: list, keywords: list"),
    expr("FormattedValue", "value: node, conversion: int = conversion(), format_spec: node"),
    expr("JoinedStr", "values: list"),
    expr("Constant", "value: constant, kind: u_kind = has_u_kind()"),
    expr("Attribute", "value: node, attr: ident, ctx: ctx"),
    expr("Subscript", "value: node, slice: node, ctx: ctx"),
    expr("Starred", "value: node, ctx: ctx", struct="ValueExpr"),
    expr("Name", "id: ident = id(), ctx: ctx"),
    expr("List", "elts: list, ctx: ctx", struct="Sequence"),
    expr("Tuple", "elts: list, ctx: ctx", struct="Sequence"),
    expr("Slice", "lower: node, upper: node, step: node"),

    pattern("MatchValue", "value: node"),
    pattern("MatchSingleton", "value: singleton = value()"),
    pattern("MatchSequence", "patterns: list"),
    pattern("MatchMapping", "keys: list, patterns: list, rest: ident", children="keys|patterns"),
    pattern("MatchClass", "cls: node, patterns: list, kwd_attrs: idents, kwd_patterns: list"),
    pattern("MatchStar", "name: ident", struct="MatchAs"),
    pattern("MatchAs", "pattern: node, name: ident"),
    pattern("MatchOr", "patterns: list", struct="MatchSequence"),

    other("ExceptHandler", "type: node, name: ident, body: list"),
    other("Arg", "arg: ident = name, annotation: node, type_comment: none", ast_name="arg"),
    other("Keyword", "arg: ident, value: node", ast_name="keyword"),
    other("Alias", "name: ident, asname: ident", ast_name="alias"),
    other("WithItem", "context_expr: node, optional_vars: node", ast_name="withitem", has_range=False),
    other("Comprehension", "target: node, iter: node, ifs: list, is_async: flag = is_async()",
          ast_name="comprehension", has_range=False),
    other("MatchCase", "pattern: node, guard: node, body: list", ast_name="match_case", has_range=False),
    other("Arguments", "posonlyargs: list, args: list, vararg: node, kwonlyargs: list, kw_defaults: list, "
          "kwarg: node, defaults: list", ast_name="arguments", has_range=False, children="parameters"),
    other("TypeVar", "name: ident, bound: node, default_value: node", struct="TypeParam"),
    other("ParamSpec", "name: ident, default_value: node", struct="TypeParam"),
    other("TypeVarTuple", "name: ident, default_value: node", struct="TypeParam"),
    # A decorator's expression, with the "@" in its range; no class of its
    # own in Python's ast, so the dump writes the expression alone.
    other("Decorator", "expression: node", ast_name="decorator", bare=True),
]

CATEGORIES = [("Stmt", "Statements."), ("Expr", "Expressions."), ("Pattern", "Patterns."), ("Other", "Other nodes.")]

HEADER = ("// Generated by python-parser/tools/gen_nodes.py from its node table; do not edit.\n"
          "// clang-format off\n")


def wrap(items, indent, width=118):
    """Joins items with ", " into lines of at most `width` characters."""
    lines, line = [], indent
    for item in items:
        piece = item + ","
        if len(line) + 1 + len(piece) > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += ("" if line == indent else " ") + piece
    lines.append(line.rstrip())
    return "\n".join(lines)


def node_kinds_h():
    out = [HEADER, """// The kinds of syntax nodes (see ast.h for the structs that hold them).
#ifndef PYPARSER_NODE_KINDS_H_
#define PYPARSER_NODE_KINDS_H_

#include <cstddef>
#include <cstdint>

namespace pyparser {

enum class NodeKind : uint8_t {
"""]
    # The enum lists the kinds category by category, and node_table.h in the
    # table's order: the two orders must be one.
    order = [category for category, _ in CATEGORIES]
    if [k.category for k in TABLE] != sorted((k.category for k in TABLE), key=order.index):
        sys.exit("the kinds must stand in the table by category, in the order of CATEGORIES")
    for category, comment in CATEGORIES:
        kinds = [k for k in TABLE if k.category == category]
        out.append("  // %s\n" % comment)
        out.append(wrap(["k" + k.name for k in kinds], "  ") + "\n")
    out.append("};\n")
    out.append("inline constexpr size_t kNodeKindCount = %d;\n" % len(TABLE))
    out.append("""
}  // namespace pyparser

#endif  // PYPARSER_NODE_KINDS_H_
""")
    return "".join(out)


def member_of(kind, key):
    for f in kind.fields:
        if f.key == key:
            return f.member
    sys.exit("%s has no field %r" % (kind.name, key))


def visit_lines(kind):
    if kind.children is None:
        return ["v(x.%s);" % f.member for f in kind.fields if f.type in VISITED]
    lines = []
    for item in (c.strip() for c in kind.children.split(",")):
        if item == "parameters":
            lines.append("v.parameters(x);")
        elif "|" in item:
            a, b = item.split("|")
            lines.append("v.pairs(x.%s, x.%s);" % (member_of(kind, a), member_of(kind, b)))
        else:
            lines.append("v(x.%s);" % member_of(kind, item))
    return lines


def write_lines(kind):
    return [WRITERS[f.type].format(key='"%s"' % f.key, member=f.member) for f in kind.fields]


def switch(function_lines, kinds, body_of):
    """Cases of a switch over node kinds; kinds with the same struct and body
    share one case."""
    groups = []
    for k in kinds:
        body = body_of(k)
        if not body:
            continue
        if groups and groups[-1][0].struct == k.struct and body_of(groups[-1][0]) == body:
            groups[-1].append(k)
        else:
            groups.append([k])
    out = list(function_lines)
    for group in groups:
        for k in group:
            out.append("    case NodeKind::k%s:" % k.name)
        out[-1] += " {"
        out.append("      const auto& x = static_cast<const %s&>(n);" % group[0].struct)
        out.extend("      " + line for line in body_of(group[0]))
        out.append("      break;")
        out.append("    }")
    out.append("    default:")
    out.append("      break;")
    out.append("  }")
    out.append("}")
    return "\n".join(out) + "\n"


def node_table_h():
    names = wrap(['"%s"' % k.ast_name for k in TABLE], "    ")
    no_range = " &&\n         ".join("k != NodeKind::k%s" % k.name for k in TABLE if not k.has_range)
    visit = switch(["template <class Visitor>",
                    "void visit_children(const Node& n, Visitor& v) {",
                    "  switch (n.kind) {"], TABLE, visit_lines)
    write = switch(["template <class Writer>",
                    "void write_fields(Writer& w, const Node& n) {",
                    "  switch (n.kind) {"], [k for k in TABLE if not k.bare], write_lines)
    return HEADER + f"""// What the node table says of each kind (internal).
#ifndef PYPARSER_SRC_NODE_TABLE_H_
#define PYPARSER_SRC_NODE_TABLE_H_

#include <string_view>

#include "dump_text.h"
#include "pyparser/ast.h"

namespace pyparser::internal {{

// Class names in Python's ast module, by kind.
inline constexpr std::string_view kNodeKindNames[] = {{
{names}
}};

// Whether the dump gives a node of this kind its range: the kinds that have
// positions in CPython.
constexpr bool has_range(NodeKind k) {{
  return {no_range};
}}

// Calls v(child) for each node or list field that holds children, in the
// order a walk visits them; v.pairs(a, b) for lists visited in turn, and
// v.parameters(arguments) for the parameters of an Arguments.
{visit}
// Calls the Writer's method for each field of the node, in the ast module's
// order: w.node(key, child), w.list(key, children), w.ident(key, id)...
// Kinds written as one of their fields (decorators) are left to the caller.
{write}
}}  // namespace pyparser::internal

#endif  // PYPARSER_SRC_NODE_TABLE_H_
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--check", action="store_true", help="fail when the checked-in files differ")
    args = ap.parse_args()
    unit = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    outputs = {os.path.join(unit, "include", "pyparser", "node_kinds.h"): node_kinds_h(),
               os.path.join(unit, "src", "node_table.h"): node_table_h()}
    stale = []
    for path, text in outputs.items():
        with open(path, encoding="utf-8") if os.path.exists(path) else open(os.devnull) as f:
            current = f.read()
        if current == text:
            continue
        stale.append(path)
        if not args.check:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if args.check and stale:
        sys.exit("out of date (run python-parser/tools/gen_nodes.py): " + ", ".join(stale))
    return 0


if __name__ == "__main__":
    sys.exit(main())
