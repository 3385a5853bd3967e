"""Identifier characters: for every code point c (but NUL and the surrogates,
which no UTF-8 text holds), pyparse must treat "c = 1" (c as the first
character of a name) and "a" + c + " = 1" (c after the first) exactly as
ast.parse does: same verdict and, when the identifier check rejects it,
the same message at the same place. Every name so accepted must also
normalise (NFKC) to CPython's identifier.

    python3.13 identifiers_test.py --pyparse build/python-parser/tools/pyparse --verdicts build/.../pyparser_verdicts
"""

import argparse
import ast
import multiprocessing
import os
import shutil
import sys
import tempfile

import harness

MAX_CODE_POINT = 0x10FFFF
CHUNK = 0x8000
# The messages of the identifier check, whose place is compared too (CPython
# places other errors, such as an unexpected indent, in its own way).
CHARACTER_ERRORS = ("invalid character", "invalid non-printable character")


def code_points():
    return [cp for cp in range(1, MAX_CODE_POINT + 1) if not 0xD800 <= cp <= 0xDFFF]


def texts_of(cp):
    c = chr(cp)
    return (c + " = 1\n", "a" + c + " = 1\n")


def reference_chunk(cps):
    """(message, byte offset) of CPython's error, or None, for both texts of
    each code point."""
    out = []
    for cp in cps:
        for text in texts_of(cp):
            source, base = harness.reference_source(text.encode("utf-8"))  # drops a byte-order mark
            try:
                ast.parse(source)
                out.append(None)
            except SyntaxError as e:
                line = source.split("\n")[(e.lineno or 1) - 1]
                out.append((e.msg, base + len(line[:max((e.offset or 1) - 1, 0)].encode("utf-8"))))
    return out


def ours_chunk(args):
    tool, cps = args
    return harness.run_verdicts(tool, [t for cp in cps for t in texts_of(cp)])


def compare(cps, theirs, ours):
    failures = []
    for k, (t, o) in enumerate(zip(theirs, ours)):
        cp = cps[k // 2]
        where = "U+%04X %s" % (cp, "after 'a'" if k % 2 else "first")
        if o.kind == "crash" or (t is None) != (o.kind == "ok"):
            failures.append("%s: ours %r, CPython %s" % (where, o, "accept" if t is None else "reject (%s)" % t[0]))
        elif t is not None and t[0].startswith(CHARACTER_ERRORS) and (o.message, o.range[0]) != t:
            failures.append("%s: ours %r, CPython %r at %d" % (where, o, t[0], t[1]))
    return failures


def compare_names(pyparse, names, workdir):
    """Every accepted name, one statement a line: our identifiers must equal
    CPython's."""
    path = os.path.join(workdir, "names.py")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(name + "\n" for name in names))
    dumped, problem = harness.run_dump(pyparse, path)
    if problem:
        return [problem]
    theirs = [stmt.value.id for stmt in ast.parse("".join(name + "\n" for name in names)).body]
    ours = [stmt["value"]["id"] for stmt in dumped["body"]]
    return ["name %r: ours %r, CPython %r" % (name, o, t)
            for name, o, t in zip(names, ours, theirs) if o != t]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pyparse")
    ap.add_argument("--verdicts", required=True, help="pyparser_verdicts")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 8)
    args = ap.parse_args()
    harness.setup_output()
    pyparse = harness.find_pyparse(args.pyparse)
    tool = os.path.abspath(args.verdicts)

    cps = code_points()
    chunks = harness.chunks(cps, CHUNK)
    with multiprocessing.Pool(args.jobs) as pool:
        ref = pool.map_async(reference_chunk, chunks)
        ours = [v for vs in pool.imap(ours_chunk, [(tool, c) for c in chunks]) for v in vs]
        theirs = [v for vs in ref.get() for v in vs]
    failures = compare(cps, theirs, ours)

    names = [t.split(" ")[0] for k, t in enumerate(x for cp in cps for x in texts_of(cp))
             if theirs[k] is None and ord(max(t)) >= 0x80]
    workdir = tempfile.mkdtemp(prefix="pyparse-identifiers-")
    try:
        failures += compare_names(pyparse, names, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    for f in failures[:40]:
        print("FAIL " + f)
    starts = sum(1 for t in theirs[0::2] if t is None)
    continues = sum(1 for t in theirs[1::2] if t is None)
    print("%d code points: CPython accepts %d as the first character of a name, %d after it; %d names normalised"
          % (len(cps), starts, continues, len(names)))
    passed = len(theirs) + len(names) - len(failures)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
