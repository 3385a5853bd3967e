#!/usr/bin/env python3
"""Checks that nolra_rs and the pure-Python peer find the same records.

    PYTHONPATH=build/python python3.10 bench/peer_check.py [--corpus DIR] [--generated N] [--smoke]

For every file, each record the peer finds is compared, property by
property, with what the module's lookup in that file returns, and names the
peer does not find (plain classes, functions that are not resolvers, a name
defined nowhere) must give None. On the generated project the lookups by
module are compared too. Files that CPython's ast cannot parse, or that are
not UTF-8, are left out and counted. Mismatches are grouped by the property
that differs, with a few examples; the exit status is 1 when any is found.
"""

import argparse
import ast
import collections
import os
import sys
import tempfile

import nolra_rs

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_projects  # noqa: E402
import python_peer  # noqa: E402

RECORD_CLASSES = ("FeatureClassAST", "FeatureFieldAST", "ResolverAST", "FunctionArgAST")
PROPERTIES = {name: [p for p in vars(getattr(nolra_rs, name)) if not p.startswith("__")]
              for name in RECORD_CLASSES}


class Record(dict):
    """A record's properties by name."""


def plain(value):
    """A record as nested dicts of its properties; other values unchanged."""
    name = type(value).__name__
    if name in PROPERTIES:
        return Record((p, plain(getattr(value, p))) for p in PROPERTIES[name])
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    return value


def first_difference(module, peer, where=""):
    """(property path, module's value, peer's value) of the first difference, or None."""
    if isinstance(module, dict) and isinstance(peer, dict):
        for key in list(module) + [k for k in peer if k not in module]:
            if key not in module or key not in peer:
                return f"{where}[{key!r}]", module.get(key, "<absent>"), peer.get(key, "<absent>")
            step = f".{key}" if isinstance(module, Record) else f"[{key!r}]"
            found = first_difference(module[key], peer[key], where + step)
            if found:
                return found
        return None
    if isinstance(module, list) and isinstance(peer, list) and len(module) == len(peer):
        for i, (m, p) in enumerate(zip(module, peer)):
            found = first_difference(m, p, f"{where}[{i}]")
            if found:
                return found
        return None
    return None if module == peer else (where, module, peer)


class Mismatches:
    def __init__(self):
        self.classes = collections.OrderedDict()
        self.compared = 0
        self.found = collections.Counter()

    def compare(self, what, path, name, module_record, peer_record):
        self.compared += 1
        self.found[what] += peer_record is not None
        module_value = plain(module_record)
        peer_value = plain(peer_record)
        difference = first_difference(module_value, peer_value)
        if difference is None:
            return
        where, m, p = difference
        if module_record is None or peer_record is None:
            where = "<record>"
        key = (what, _shape(where))
        examples = self.classes.setdefault(key, [])
        examples.append((path, name, where, m, p))

    def report(self, out=sys.stdout):
        for (what, shape), examples in self.classes.items():
            print(f"MISMATCH {what} {shape}: {len(examples)} record(s), for instance", file=out)
            files = {}
            for example in examples:
                files.setdefault(example[0], example)
            for path, name, where, m, p in list(files.values())[:3]:
                print(f"  {path} {name!r} {where}", file=out)
                print(f"    module: {_short(m)}", file=out)
                print(f"    peer:   {_short(p)}", file=out)
        return not self.classes


def _shape(where):
    """A property path with its keys and indices left out: .fields[].comment."""
    out, depth = [], 0
    for ch in where:
        if ch == "[":
            depth += 1
            if depth == 1:
                out.append("[]")
        elif ch == "]":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def _short(value):
    text = repr(value)
    return text if len(text) < 300 else text[:300] + "..."


def defined_names(path):
    """(class names, function names) defined anywhere in the file, or None when
    the peer leaves it out: not UTF-8, or not parsed by this CPython's ast."""
    read = python_peer.read_source(path)
    if read is None:
        return None
    try:
        tree = ast.parse(read[1])
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return None
    classes, functions = set(), set()
    for node in python_peer._statements(tree.body):
        if isinstance(node, ast.ClassDef):
            classes.add(node.name)
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            functions.add(node.name)
    return classes, functions


def check_files(paths, root, mismatches):
    """Compares every file's records through the lookups in one file; returns the
    number of files left out."""
    index = nolra_rs.AstProjectIndex(paths, root)
    peer = python_peer.PythonPeerIndex(paths, root)
    left_out = 0
    for path in paths:
        names = defined_names(path)
        if names is None:
            left_out += 1
            continue
        classes, functions = names
        records = peer.file_records(path)
        for lookup, found, defined in ((index.feature_class_ast_in_file, records.feature_classes, classes),
                                       (index.function_ast_in_file, records.functions, functions),
                                       (index.resolver_ast_in_file, records.resolvers, functions)):
            for name in sorted(defined | {"__no_such_name__"}):
                mismatches.compare(lookup.__name__, path, name, lookup(path, name), found.get(name))
    return left_out


def check_edge_files(mismatches):
    """The edge files by absolute path, then by paths relative to the working
    directory, one of them missing."""
    with tempfile.TemporaryDirectory() as root:
        paths = bench_projects.write_edge_files(root)
        check_files(paths, root, mismatches)
        cwd = os.getcwd()
        os.chdir(root)
        try:
            check_files([os.path.relpath(p, root) for p in paths] + ["edge/missing.py"], root, mismatches)
        finally:
            os.chdir(cwd)


def check_generated(count, mismatches):
    """The generated project, by file and by module. A package with the name of
    a module comes first in the list, and a path is listed twice."""
    with tempfile.TemporaryDirectory() as root:
        paths = bench_projects.write_generated_project(root, count)
        shadow = os.path.join(root, "shop0", "orders1", "__init__.py")
        os.makedirs(os.path.dirname(shadow))
        with open(shadow, "w") as f:
            f.write("\n\n" + bench_projects.generated_file(1))
        paths = [shadow] + paths + paths[:1]
        check_files(paths, root, mismatches)
        index = nolra_rs.AstProjectIndex(paths, root)
        peer = python_peer.PythonPeerIndex(paths, root)
        for i in range(count):
            module = bench_projects.generated_module(i)
            classes, resolvers = bench_projects.generated_names(i)
            for lookup, names in (("feature_class_ast", classes), ("resolver_ast", resolvers),
                                  ("function_ast", resolvers + ["helper", "normalised_score"])):
                for name in names + ["__no_such_name__"]:
                    mismatches.compare(lookup, module, name, getattr(index, lookup)(module, name),
                                       getattr(peer, lookup)(module, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corpus", help="directory of Python files (default: the third-party corpus)")
    parser.add_argument("--generated", type=int, default=2000, help="files in the generated project")
    parser.add_argument("--smoke", action="store_true",
                        help="a small generated project and a slice of this interpreter's standard library")
    args = parser.parse_args()

    mismatches = Mismatches()
    if args.smoke:
        corpus = os.path.dirname(ast.__file__)
        paths = bench_projects.corpus_files(corpus)[:300]
        count = 60
    else:
        corpus = args.corpus or bench_projects.DEFAULT_CORPUS
        paths = bench_projects.corpus_files(corpus)
        count = args.generated
    left_out = check_files(paths, corpus, mismatches)
    print(f"corpus {corpus}: {len(paths)} files, {left_out} left out "
          f"(not UTF-8 or not parsed by CPython {sys.version.split()[0]})")
    with tempfile.TemporaryDirectory() as root:
        copies = bench_projects.write_decorated_copy(paths, corpus, root)
        left_out = check_files(copies, root, mismatches)
    print(f"the same with nolra imports appended: {left_out} left out")
    check_edge_files(mismatches)
    print(f"edge files: {len(bench_projects.EDGE_FILES)}, by absolute and by relative path")
    check_generated(count, mismatches)
    print(f"generated project: {count} files")
    found = ", ".join(f"{n} {what}" for what, n in mismatches.found.items())
    print(f"{mismatches.compared} lookups compared; records found: {found}")
    sys.exit(0 if mismatches.report() else 1)


if __name__ == "__main__":
    main()
