#!/usr/bin/env python3
"""Growth benchmark: extraction time of files that put everything on one long
line, at sizes n and 4n side by side.

    PYTHONPATH=build/python python3.10 bench/positions_bench.py [--n N]
    (or: cmake --build build --target bench_positions)

Each case writes one file, builds a fresh AstProjectIndex over it and times
the first lookup, which reads, parses and extracts the file (the fastest of
three runs). Its peer is the same content with one item per line, measured
in the same run. When a position costs the same on a long line as on a short
one, the last column stays near 1 and both growth ratios agree (near 4, a
little more once the records' maps outgrow the caches); a position that
scans its line gives a growth ratio near 16 on one line. The non-ASCII
variants put a 2- or 4-byte letter in every name, so columns must be
counted in characters rather than bytes. The last case is many small
feature classes in a file whose lines end in a lone carriage return, beside
the same file with line feeds.
"""

import argparse
import os
import sys
import tempfile
import time

import nolra_rs

RESOLVER_IMPORT = "from nolra import online\n"
FEATURES_IMPORT = "from nolra.features import features\n"


# Each case makes (text, kind of lookup, name) for n items written with
# `sep` between them: on one line, or one item per line for the peer.
def decorator_keywords(n, letter, sep):
    keywords = sep.join(f"k{letter}{i}={i}" for i in range(n))
    return RESOLVER_IMPORT + f"@online({keywords})\ndef f(): pass\n", "resolver", "f"


def parameters(n, letter, sep):
    names = sep.join(f"a{letter}{i}" for i in range(n))
    return f"def f({names}): pass\n", "function", "f"


def dict_keys(n, letter, sep):
    items = sep.join(f'"k{letter}{i}": {i}' for i in range(n))
    return RESOLVER_IMPORT + f"@online(tags={{{items}}})\ndef f(): pass\n", "resolver", "f"


def class_fields(n, letter, sep):
    fields = (sep.replace(",", ";") + "    ").join(f"f{letter}{i} = {i}" for i in range(n))
    return FEATURES_IMPORT + f"@features\nclass A:\n    {fields}\n", "feature_class", "A"


def small_classes(n, line_end):
    classes = "".join(f"@features{line_end}class C{i}:{line_end}    x = {i}{line_end}" for i in range(n))
    return FEATURES_IMPORT.replace("\n", line_end) + classes, "feature_class", f"C{n - 1}"


ONE_LINE, SPREAD = ", ", ",\n"

# (title, text on one line, the same spread over lines)
CASES = [
    (f"{what}, {alphabet}", (lambda n, make=make, letter=letter: make(n, letter, ONE_LINE)),
     (lambda n, make=make, letter=letter: make(n, letter, SPREAD)))
    for what, make in [("decorator keywords", decorator_keywords), ("parameters", parameters),
                       ("dict keys", dict_keys), ("class fields", class_fields)]
    for alphabet, letter in [("ASCII", ""), ("non-ASCII", "\u00e9"), ("4-byte", "\U00020000")]
] + [
    ("small classes, lone CR / LF", lambda n: small_classes(n // 25, "\r"),
     lambda n: small_classes(n // 25, "\n")),
]


def lookup(index, kind, path, name):
    if kind == "resolver":
        return index.resolver_ast_in_file(path, name)
    if kind == "function":
        return index.function_ast_in_file(path, name)
    return index.feature_class_ast_in_file(path, name)


def seconds_for(directory, text, kind, name):
    """The fastest of three extractions of `text`, each on a fresh index."""
    path = os.path.join(directory, "m.py")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    best = None
    for _ in range(3):
        index = nolra_rs.AstProjectIndex([path], directory)
        start = time.perf_counter()
        found = lookup(index, kind, path, name)
        elapsed = time.perf_counter() - start
        if found is None:
            sys.exit(f"the benchmark's {kind} {name} was not found")
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--n", type=int, default=25000, help="the smaller size (default 25000)")
    args = parser.parse_args()
    n = args.n

    print(f"{'':30} {'one line':^24} | {'spread over lines':^24} | one line")
    print(f"{'case':30} {'n':>8} {'4n':>8} {'4n/n':>6} | {'n':>8} {'4n':>8} {'4n/n':>6} | / spread")
    with tempfile.TemporaryDirectory() as directory:
        for title, one_line, spread in CASES:
            line_n, line_4n = (seconds_for(directory, *one_line(size)) for size in (n, 4 * n))
            spread_n, spread_4n = (seconds_for(directory, *spread(size)) for size in (n, 4 * n))
            print(f"{title:30} {line_n:7.3f}s {line_4n:7.3f}s {line_4n / line_n:6.1f} | "
                  f"{spread_n:7.3f}s {spread_4n:7.3f}s {spread_4n / spread_n:6.1f} | "
                  f"{line_4n / spread_4n:6.2f}")


if __name__ == "__main__":
    main()
