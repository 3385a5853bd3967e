"""Focused cases: the table of syntax_cases.py and the files of fixtures/.

For every table entry pyparse must accept or reject as ast.parse does, and
for every accepted entry and every fixture its dump must equal CPython's
tree, ranges included (with the intended differences of harness.py), and,
given --comments, its comment ranges those of CPython's tokenizer. When
CPython itself gives up on a text (MemoryError, RecursionError), pyparse
must still end in a verdict without crashing.

    python3.13 cases_test.py --pyparse build/python-parser/tools/pyparse [--only TOPIC]
"""

import argparse
import multiprocessing
import os
import shutil
import sys
import tempfile

import harness
import syntax_cases

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def table_entries(only=None):
    entries = []
    for topic, cases in syntax_cases.CASES.items():
        if only and only not in topic:
            continue
        for i, case in enumerate(cases):
            source, note = case if isinstance(case, tuple) else (case, "")
            entries.append((topic, i, source, note))
    return entries


def check_entry(args):
    pyparse, path, label, data, ours, comments = args
    theirs, tree = harness.reference_parse(data)
    failure = None
    if tree is not None and comments is not None:
        failure = harness.compare_comments(comments, data)
    if failure:
        pass
    elif ours.kind == "crash":
        failure = "pyparse crashed: %s" % ours.message
    elif theirs.kind != "undetermined" and ours.kind != theirs.kind:
        failure = "ours %r, CPython %r" % (ours, theirs)
    elif ours.kind == "error" and ours.range is not None and not 0 <= ours.range[0] <= ours.range[1] <= len(data):
        failure = "error range %d..%d outside the text (%d bytes)" % (ours.range + (len(data),))
    elif tree is not None and ours.kind == "ok":
        dumped, problem = harness.run_dump(pyparse, path)
        if problem:
            failure = problem
        else:
            cmp = harness.TreeComparison(data, keep=4)
            cmp.compare(dumped, tree)
            if cmp.mismatches:
                failure = "tree differs from CPython's (%d tree, %d range mismatches):\n%s" % (
                    cmp.tree_mismatches, cmp.range_mismatches, harness.format_mismatches(cmp, "      "))
    return label, data, theirs.kind, failure


def short_source(data, limit=160):
    text = repr(data.decode("utf-8"))
    return text if len(text) <= limit else text[:limit - 20] + "..." + text[-17:] + " (%d bytes)" % len(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pyparse")
    ap.add_argument("--comments", help="pyparser_comment_ranges, to compare comment ranges too")
    ap.add_argument("--only", help="only the table topics containing this text (fixtures are skipped)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 8)
    args = ap.parse_args()
    harness.setup_output()
    pyparse = harness.find_pyparse(args.pyparse)

    workdir = tempfile.mkdtemp(prefix="pyparse-cases-")
    try:
        items = []  # (path, label, data)
        for topic, i, source, note in table_entries(args.only):
            path = os.path.join(workdir, "%s-%d.py" % (topic.split()[0].strip(","), i))
            data = source.encode("utf-8", "surrogatepass")
            with open(path, "wb") as f:
                f.write(data)
            label = "%s #%d%s" % (topic, i, " (%s)" % note if note else "")
            items.append((path, label, data))
        fixture_items = []
        if not args.only and os.path.isdir(FIXTURES):
            for name in sorted(os.listdir(FIXTURES)):
                if name.endswith(".py"):
                    p = os.path.join(FIXTURES, name)
                    with open(p, "rb") as f:
                        fixture_items.append((p, "fixture " + name, f.read()))
        all_items = items + fixture_items
        verdicts = []
        with multiprocessing.Pool(args.jobs) as pool:
            for vs in pool.imap(_run_batch, [(pyparse, [p for p, _, _ in c]) for c in harness.chunks(all_items, 40)]):
                verdicts.extend(vs)
            comments = {}
            if args.comments:
                tool = os.path.abspath(args.comments)
                for found in pool.imap(_run_comment_tool, [(tool, [p for p, _, _ in c])
                                                           for c in harness.chunks(all_items, 40)]):
                    comments.update(found)
            results = pool.map(check_entry, [(pyparse, p, label, data, v, comments.get(p))
                                             for (p, label, data), v in zip(all_items, verdicts)], chunksize=4)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    failures = [(label, data, failure) for label, data, _, failure in results if failure]
    fixture_labels = {label for _, label, _ in fixture_items}
    for label, data, _, failure in results:
        if label in fixture_labels and failure is None and harness.reference_verdict(data).kind != "ok":
            failures.append((label, data, "fixture is not accepted by CPython"))
    for label, data, failure in failures:
        print("\nFAIL %s\n  source: %s\n  %s" % (label, short_source(data), failure))

    kinds = [k for _, _, k, _ in results[:len(items)]]
    print("\ntable: %d cases (CPython accepts %d, rejects %d, gives up on %d); fixtures: %d" % (
        len(items), kinds.count("ok"), kinds.count("error"), kinds.count("undetermined"), len(fixture_items)))
    print("%d passed, %d failed" % (len(results) - len(failures), len(failures)))
    return 1 if failures else 0


def _run_batch(args):
    pyparse, paths = args
    return harness.run_pyparse(pyparse, paths, timeout=60, file_timeout=10)


def _run_comment_tool(args):
    tool, paths = args
    try:
        return harness.run_comment_tool(tool, paths, timeout=60)
    except Exception:  # a crash or hang shows in the pyparse verdicts
        return {}


if __name__ == "__main__":
    sys.exit(main())
