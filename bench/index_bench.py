#!/usr/bin/env python3
"""Project-index benchmark: nolra_rs reading, parsing and extracting a whole
project, side by side with CPython 3.13's ast.parse over the same files.

    cmake --build build --target bench_index
    PYTHONPATH=build/python python3.10 bench/index_bench.py --python313 PATH [--root DIR]

The corpus is CPython 3.13's standard library (site-packages excluded) unless
--root names another directory. Three figures for nolra_rs, each on a fresh
index: one lookup that misses (every file read, parsed and extracted on the
calling thread), the same after nonblocking_start_index() (the lookup waits
for the background workers file by file), and a lookup on the warm index.
The ast.parse side parses the same texts, already in memory, on one thread.
"""

import argparse
import glob
import json
import os
import subprocess
import sys
import time

import nolra_rs

CPYTHON_SIDE = r"""
import ast, gc, json, sys, time, warnings
paths = [p for p in open(sys.argv[1], encoding="utf-8").read().split("\n") if p]
sources = []
for p in paths:
    data = open(p, "rb").read()
    sources.append(data.decode("utf-8").removeprefix("\ufeff"))
warnings.simplefilter("ignore")
gc.disable()
t0 = time.perf_counter()
for s in sources:
    try:
        ast.parse(s)
    except SyntaxError:
        pass
print(json.dumps({"seconds": time.perf_counter() - t0, "version": sys.version.split()[0]}))
"""


def corpus(root):
    files = []
    for path in sorted(glob.glob(os.path.join(root, "**", "*.py"), recursive=True)):
        if "site-packages" in path.split(os.sep):
            continue
        try:
            with open(path, "rb") as f:
                f.read().decode("utf-8")
        except (UnicodeDecodeError, OSError):
            continue
        files.append(path)
    return files


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--python313", default=os.environ.get("NOLRA_PYTHON313"),
                        help="CPython 3.13 (default: $NOLRA_PYTHON313)")
    parser.add_argument("--root", help="corpus directory (default: CPython 3.13's standard library)")
    args = parser.parse_args()
    python313 = args.python313
    if not python313:
        sys.exit("no CPython 3.13: pass --python313 or set NOLRA_PYTHON313 (the bench_index target passes "
                 "the one CMake finds)")
    if not args.root:
        args.root = subprocess.check_output(
            [python313, "-c", "import sysconfig; print(sysconfig.get_paths()['stdlib'])"], text=True).strip()

    files = corpus(args.root)
    megabytes = sum(os.path.getsize(p) for p in files) / 1e6

    cold = nolra_rs.AstProjectIndex(files, args.root)
    cold_seconds = timed(lambda: cold.function_ast("no.such.module", "missing"))

    warmed = nolra_rs.AstProjectIndex(files, args.root)
    background_seconds = timed(lambda: (warmed.nonblocking_start_index(),
                                        warmed.function_ast("no.such.module", "missing")))
    warm_seconds = timed(lambda: warmed.function_ast("no.such.module", "missing"))

    list_path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"nolra-index-bench-{os.getpid()}.txt")
    with open(list_path, "w", encoding="utf-8") as f:
        f.write("\n".join(files))
    try:
        cpython = json.loads(subprocess.check_output([python313, "-c", CPYTHON_SIDE, list_path], text=True))
    finally:
        os.remove(list_path)

    print(f"corpus: {len(files)} files, {megabytes:.1f} MB under {args.root}")
    print(f"nolra_rs, one thread (read + parse + extract): {cold_seconds:7.3f} s  "
          f"{megabytes / cold_seconds:7.1f} MB/s")
    print(f"nolra_rs, background workers ({os.cpu_count()} cores):    {background_seconds:7.3f} s  "
          f"{megabytes / background_seconds:7.1f} MB/s")
    print(f"nolra_rs, warm index lookup:                  {warm_seconds * 1000:7.2f} ms")
    print(f"CPython {cpython['version']} ast.parse, one thread (parse only): {cpython['seconds']:7.3f} s  "
          f"{megabytes / cpython['seconds']:7.1f} MB/s")
    print(f"ratio, one thread: {cpython['seconds'] / cold_seconds:.1f}x ast.parse")


if __name__ == "__main__":
    main()
