"""Differential test of pyparse against CPython's ast.parse over the whole
standard library of the CPython that runs this script, or over other
directories (--root, --third-party).

For every .py file (site-packages below a root excluded) that is valid UTF-8:
  - pyparse accepts it exactly when ast.parse does;
  - for accepted files, `pyparse --dump` equals CPython's tree in every field
    and value, and every positioned node has CPython's byte range, except
    for the intended differences listed in harness.py (decorated
    definitions start at their first "@", star parameters at their star);
  - given --comments, the parser's comment ranges (and own-line flags) equal
    the COMMENT tokens of CPython's tokenizer.

    python3.13 corpus_test.py --pyparse build/python-parser/tools/pyparse \
        [--comments build/python-parser/tests/diff/pyparser_comment_ranges] [--jobs 8]
        [--root DIR]... [--third-party] [--sample N]
"""

import argparse
import collections
import multiprocessing
import os
import random
import sys
import time

import harness


def check_chunk(args):
    pyparse, comment_tool, paths = args
    verdicts = harness.run_pyparse(pyparse, paths)
    comments = harness.run_comment_tool(comment_tool, paths) if comment_tool else {}
    results = []
    for path, ours in zip(paths, verdicts):
        with open(path, "rb") as f:
            data = f.read()
        theirs, tree = harness.reference_parse(data)
        r = {"path": path, "bytes": len(data), "theirs": theirs, "ours": ours,
             "nodes": 0, "tree": 0, "range": 0, "examples": "", "problem": None,
             "by_type": collections.Counter(), "compared": False,
             "comments": None, "comment_problem": None}
        if ours.kind == "error" and ours.range is not None:
            s, e = ours.range
            if not 0 <= s <= e <= len(data):
                r["problem"] = "error range %d..%d outside the text (%d bytes)" % (s, e, len(data))
        if tree is not None and path in comments:
            r["comments"] = len(comments[path])
            r["comment_problem"] = harness.compare_comments(comments[path], data)
        if tree is not None and ours.kind == "ok":
            dumped, problem = harness.run_dump(pyparse, path)
            if problem:
                r["problem"] = problem
            else:
                cmp = harness.TreeComparison(data, keep=3)
                cmp.compare(dumped, tree)
                r.update(compared=True, nodes=cmp.nodes, tree=cmp.tree_mismatches, range=cmp.range_mismatches,
                         examples=harness.format_mismatches(cmp), by_type=cmp.by_type)
        results.append(r)
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pyparse")
    ap.add_argument("--comments", help="pyparser_comment_ranges, to compare comment ranges too")
    ap.add_argument("--root", action="append",
                    help="corpus directory, may be given more than once (default: this Python's Lib)")
    ap.add_argument("--third-party", action="store_true",
                    help="add the third-party code of this machine (site-packages, dist-packages; NOLRA_THIRD_PARTY)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 8)
    ap.add_argument("--batch", type=int, default=16, help="files per pyparse call")
    ap.add_argument("--show", type=int, default=8, help="files to show in detail per kind of failure")
    ap.add_argument("--limit", type=int, default=0, help="check only the first N files (0: all)")
    ap.add_argument("--sample", type=int, default=0, help="check a seeded random sample of N files (0: all)")
    args = ap.parse_args()
    harness.setup_output()
    pyparse = harness.find_pyparse(args.pyparse)

    t0 = time.monotonic()
    roots = harness.corpus_roots(args.root, args.third_party)
    files, skipped = harness.corpus_files(roots)
    if args.limit:
        files = files[:args.limit]
    if 0 < args.sample < len(files):
        files = sorted(random.Random(len(files)).sample(files, args.sample))
    if not files:
        print("no corpus files found under %s" % (", ".join(roots) or "(no directory)"))
        # A machine without third-party code skips the test over it.
        return 77 if args.third_party and not args.root else 1
    # Biggest files first so the workers finish together.
    by_size = sorted(files, key=lambda p: -os.path.getsize(p))
    comment_tool = os.path.abspath(args.comments) if args.comments else None
    work = [(pyparse, comment_tool, c) for c in harness.chunks(by_size, args.batch)]
    results = []
    with multiprocessing.Pool(args.jobs) as pool:
        for rs in pool.imap_unordered(check_chunk, work):
            results.extend(rs)
    results.sort(key=lambda r: r["path"])

    total_bytes = sum(r["bytes"] for r in results)
    theirs_ok = [r for r in results if r["theirs"].kind == "ok"]
    theirs_err = [r for r in results if r["theirs"].kind == "error"]
    undetermined = [r for r in results if r["theirs"].kind == "undetermined"]
    ours_ok = [r for r in results if r["ours"].kind == "ok"]
    ours_err = [r for r in results if r["ours"].kind == "error"]
    crashes = [r for r in results if r["ours"].kind == "crash"]
    verdict_mm = [r for r in results
                  if r["theirs"].kind != "undetermined" and r["ours"].kind != "crash"
                  and r["ours"].kind != r["theirs"].kind]
    problems = [r for r in results if r["problem"]]
    tree_files = [r for r in results if r["tree"]]
    range_files = [r for r in results if r["range"]]
    nodes = sum(r["nodes"] for r in results)
    compared = sum(1 for r in results if r["compared"])
    by_type = collections.Counter()
    for r in results:
        by_type.update(r["by_type"])

    def show(title, rows, fmt):
        if not rows:
            return
        print("\n%s (%d files; first %d):" % (title, len(rows), min(len(rows), args.show)))
        for r in rows[:args.show]:
            print(fmt(r))

    show("Accept/reject differs from ast.parse", verdict_mm,
         lambda r: "  %s\n    ours: %r\n    CPython: %r" % (r["path"], r["ours"], r["theirs"]))
    show("pyparse crashed, hung or printed garbage", crashes,
         lambda r: "  %s\n    %s" % (r["path"], r["ours"].message))
    show("Other problems", problems, lambda r: "  %s\n    %s" % (r["path"], r["problem"]))
    show("Tree mismatches (fields/values)", tree_files,
         lambda r: "  %s: %d\n%s" % (r["path"], r["tree"], r["examples"]))
    comment_files = [r for r in results if r["comment_problem"]]
    show("Comment ranges differ from CPython's tokenizer", comment_files,
         lambda r: "  %s\n    %s" % (r["path"], r["comment_problem"]))
    show("Range mismatches", range_files,
         lambda r: "  %s: %d\n%s" % (r["path"], r["range"], r["examples"]))
    if by_type:
        print("\nMismatches by kind and node type (most frequent first):")
        for (kind, t), n in by_type.most_common(25):
            print("  %-6s %-28s %d" % (kind, t, n))

    print("\nCorpus: %s" % ", ".join(roots))
    print("files: %d (%.1f MB), not UTF-8 and skipped: %d, CPython undetermined: %d" % (
        len(results), total_bytes / 1e6, len(skipped), len(undetermined)))
    print("CPython: accepted %d, rejected %d" % (len(theirs_ok), len(theirs_err)))
    print("pyparse: accepted %d, rejected %d, crashed %d" % (len(ours_ok), len(ours_err), len(crashes)))
    print("accept/reject mismatches: %d" % len(verdict_mm))
    print("trees compared: %d files, positioned nodes compared: %d" % (compared, nodes))
    print("tree mismatches: %d in %d files" % (sum(r["tree"] for r in results), len(tree_files)))
    print("range mismatches: %d in %d files" % (sum(r["range"] for r in results), len(range_files)))
    if comment_tool:
        print("comments compared: %d in %d files, files whose comments differ: %d" % (
            sum(r["comments"] or 0 for r in results), sum(1 for r in results if r["comments"] is not None),
            len(comment_files)))
    print("dump problems: %d" % len(problems))
    print("time: %.1f s with %d jobs" % (time.monotonic() - t0, args.jobs))
    failed = verdict_mm or crashes or problems or tree_files or range_files or comment_files
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
