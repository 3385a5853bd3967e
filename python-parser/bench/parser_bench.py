#!/usr/bin/env python3
"""Parser benchmark: pyparser (tree + comment ranges) against CPython 3.13's
ast.parse, single-threaded, over the same files held in memory.

    python3.13 python-parser/bench/parser_bench.py \
        --bench build/python-parser/bench/pyparser_bench [--root DIR] [--seconds S]

Run it with CPython 3.13 (the bench_parser target runs it with the one
CMake finds): it times that interpreter's ast.parse. The corpus is its own
standard library (site-packages excluded), every .py file that is valid
UTF-8, unless --root names another directory.

ast.parse gets each file as a str (byte-order mark removed), with the cyclic
garbage collector switched off while it runs: the most favourable setting
for CPython.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

TARGET_MBPS = 150.0
TARGET_RATIO = 30.0
TARGET_TREE_BYTES = 6.0

CPYTHON_SIDE = r"""
import ast, gc, json, sys, time, warnings
paths = [line for line in open(sys.argv[1], encoding="utf-8").read().split("\n") if line]
min_seconds, min_passes = float(sys.argv[2]), int(sys.argv[3])
sources = []
for p in paths:
    data = open(p, "rb").read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    sources.append(data.decode("utf-8"))

def one_pass():
    t0 = time.perf_counter()
    for s in sources:
        try:
            ast.parse(s)
        except SyntaxError:
            pass
    return time.perf_counter() - t0

warnings.simplefilter("ignore")
gc.disable()
one_pass()
times = []
start = time.perf_counter()
while len(times) < min_passes or time.perf_counter() - start < min_seconds:
    times.append(one_pass())
times.sort()
print(json.dumps({"best_seconds": times[0], "median_seconds": times[len(times) // 2],
                  "passes": len(times), "version": sys.version.split()[0]}))
"""


def corpus(python, root):
    if not root:
        root = subprocess.run([python, "-c", "import os; print(os.path.dirname(os.__file__))"],
                              stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
    files = []
    for d, dirs, names in os.walk(root):
        if "site-packages" in os.path.relpath(d, root).split(os.sep):
            dirs[:] = []
            continue
        dirs[:] = sorted(x for x in dirs if x != "site-packages")
        for n in sorted(names):
            if n.endswith(".py"):
                p = os.path.join(d, n)
                with open(p, "rb") as f:
                    try:
                        f.read().decode("utf-8")
                    except UnicodeDecodeError:
                        continue
                files.append(p)
    return root, files


def result_line(output):
    for line in output.splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[len("RESULT "):])
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench", required=True, help="the pyparser_bench program")
    ap.add_argument("--root", help="corpus directory (default: CPython 3.13's Lib)")
    ap.add_argument("--seconds", type=float, default=5.0, help="minimum timing per side")
    ap.add_argument("--passes", type=int, default=3, help="minimum passes per side")
    args = ap.parse_args()

    if sys.version_info[:2] != (3, 13):
        sys.exit("run this with CPython 3.13, whose ast.parse it compares with")
    python = sys.executable
    root, files = corpus(python, args.root)
    if not files:
        sys.exit("no .py files under %s" % root)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8") as lst:
        lst.write("\n".join(files) + "\n")
    try:
        ours_run = subprocess.run([args.bench, "--list", lst.name, "--min-seconds", str(args.seconds),
                                   "--min-passes", str(args.passes)], stdout=subprocess.PIPE, text=True)
        if ours_run.returncode != 0:
            print(ours_run.stdout)
            sys.exit("pyparser_bench failed with exit %d" % ours_run.returncode)
        ours = result_line(ours_run.stdout)
        theirs_run = subprocess.run([python, "-c", CPYTHON_SIDE, lst.name, str(args.seconds), str(args.passes)],
                                    stdout=subprocess.PIPE, text=True, check=True)
        theirs = json.loads(theirs_run.stdout.strip().splitlines()[-1])
    finally:
        os.unlink(lst.name)

    mb = ours["bytes"] / 1e6
    ours_mbps = mb / ours["best_seconds"]
    theirs_mbps = mb / theirs["best_seconds"]
    ratio = ours_mbps / theirs_mbps
    tree_per_byte = ours["tree_bytes"] / ours["bytes"]
    peak_per_byte = ours["peak_heap_bytes"] / ours["bytes"]

    print("corpus: %s, %d files, %.2f MB (pyparser accepts %d)" % (root, ours["files"], mb, ours["accepted"]))
    print(ours_run.stdout.rstrip().rsplit("\nRESULT ", 1)[0])
    print()
    print("%-34s %8.1f MB/s  (best of %d passes, median %.1f)" % (
        "pyparser::parse_module", ours_mbps, ours["passes"], mb / ours["median_seconds"]))
    print("%-34s %8.1f MB/s  (best of %d passes, median %.1f)" % (
        "  with a ParseScratch", mb / ours["scratch_best_seconds"], ours["scratch_passes"],
        mb / ours["scratch_median_seconds"]))
    print("%-34s %8.1f MB/s  (best of %d passes, median %.1f)" % (
        "CPython %s ast.parse" % theirs["version"], theirs_mbps, theirs["passes"], mb / theirs["median_seconds"]))
    print("%-34s %8.1f x" % ("ratio", ratio))
    print("%-34s %8.2f bytes per source byte (peak heap of a parse: %.2f)" % ("tree memory", tree_per_byte,
                                                                             peak_per_byte))
    print()
    for what, ok in (("throughput >= %.0f MB/s" % TARGET_MBPS, ours_mbps >= TARGET_MBPS),
                     ("ratio >= %.0fx ast.parse" % TARGET_RATIO, ratio >= TARGET_RATIO),
                     ("tree memory <= %.0f bytes per source byte" % TARGET_TREE_BYTES,
                      tree_per_byte <= TARGET_TREE_BYTES)):
        print("target %-42s %s" % (what, "met" if ok else "NOT MET"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
