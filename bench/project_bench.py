#!/usr/bin/env python3
"""Whole-job benchmark: nolra_rs against the pure-Python peer (ast +
tokenize, same records), both measured in this one run.

    PYTHONPATH=build/python python3.10 bench/project_bench.py [--corpus DIR]
        [--generated N] [--large N] [--smoke]

Measures, each side on a fresh index unless said otherwise:
- index the corpus on one thread: one lookup that misses, so every file is
  read, parsed and extracted; each side in a fresh subprocess, which also
  gives the peak RSS above the interpreter's baseline per source byte. The
  best of INDEX_RUNS runs per side, the sides taking turns, since a single
  run of either swings with the machine's load; the RSS is the highest;
- look every feature class and resolver of the generated project up by module;
- on the large generated project, warmed: one lookup by module whose match is
  near the end of the list, and the same record's lookup by file;
- warmed: one feature-class lookup by file (12 fields), and reading its fields;
- nolra_rs only: background indexing of the corpus (nonblocking_start_index,
  then a lookup that waits for every file) in a subprocess pinned to 1 core,
  then to 8. The module starts one worker per online processor whatever the
  affinity mask, so the 1-core run time-slices its workers on one core.
The peer runs with its garbage collector paused. --smoke runs everything
tiny and checks that both sides' records agree; it never judges timings.
"""

import argparse
import gc
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
import timeit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_projects  # noqa: E402

HERE = os.path.abspath(__file__)
MISS = ("no.such.module", "no_such_name")


def make_index(side, files, root):
    if side == "nolra_rs":
        import nolra_rs
        return nolra_rs.AstProjectIndex(files, root)
    import python_peer
    return python_peer.PythonPeerIndex(files, root)


def peak_rss_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


# ---------------------------------------------------------------- subprocess workers

def worker_index(side, files, root):
    """Indexes every file on this thread; time and peak RSS above the baseline."""
    if side == "nolra_rs":
        import nolra_rs  # noqa: F401
    else:
        import python_peer  # noqa: F401
    gc.disable()
    baseline = peak_rss_bytes()
    start = time.perf_counter()
    index = make_index(side, files, root)
    index.function_ast(*MISS)
    seconds = time.perf_counter() - start
    return {"seconds": seconds, "rss": peak_rss_bytes() - baseline}


def worker_background(cores, files, root):
    """nolra_rs's background indexing of every file on the given number of cores."""
    import nolra_rs
    os.sched_setaffinity(0, sorted(available_cores())[:cores])
    start = time.perf_counter()
    index = nolra_rs.AstProjectIndex(files, root)
    index.nonblocking_start_index()
    index.function_ast(*MISS)
    return {"seconds": time.perf_counter() - start}


def available_cores():
    return os.sched_getaffinity(0) if hasattr(os, "sched_getaffinity") else range(os.cpu_count())


def run_worker(kind, argument, files, root):
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as listing:
        listing.write("\n".join(files))
        listing.flush()
        out = subprocess.run([sys.executable, HERE, "--worker", kind, str(argument), listing.name, root],
                             check=True, capture_output=True, text=True).stdout
    return json.loads(out)


# ---------------------------------------------------------------- in-process measures

ROUNDS = 5  # of per_call; --smoke makes it one round of one call
INDEX_RUNS = 3  # of each side's one-thread indexing; --smoke makes it one


def per_call(action):
    """Seconds per call: the best of ROUNDS rounds of at least 0.2 s (or one call)."""
    timer = timeit.Timer(action)
    if ROUNDS == 1:
        return timer.timeit(1)
    number, _ = timer.autorange()
    return min(timer.repeat(ROUNDS, number)) / number


def look_up_everything(side, files, root, count):
    """Seconds to look every feature class and resolver up by module, and the records."""
    index = make_index(side, files, root)
    found = []
    start = time.perf_counter()
    for i in range(count):
        module = bench_projects.generated_module(i)
        classes, resolvers = bench_projects.generated_names(i)
        found += [index.feature_class_ast(module, name) for name in classes]
        found += [index.resolver_ast(module, name) for name in resolvers]
    return time.perf_counter() - start, found


def warm_lookups(side, files, root, count):
    """Per-call seconds of the warm lookups on a generated project."""
    index = make_index(side, files, root)
    index.function_ast(*MISS)
    i = count - max(1, count // 1000)
    module, path = bench_projects.generated_module(i), files[i]
    resolver = bench_projects.generated_names(i)[1][0]
    feature_class = bench_projects.generated_names(i)[0][0]
    assert index.resolver_ast(module, resolver) is not None
    record = index.feature_class_ast_in_file(path, feature_class)
    assert len(record.fields) == bench_projects.FIELDS
    return {
        "by_module": per_call(lambda: index.resolver_ast(module, resolver)),
        "by_file": per_call(lambda: index.resolver_ast_in_file(path, resolver)),
        "class_by_file": per_call(lambda: index.feature_class_ast_in_file(path, feature_class)),
        "fields": per_call(lambda: record.fields),
    }


# ---------------------------------------------------------------- report

def seconds_text(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def print_table(rows):
    header = ("measure", "nolra_rs", "python peer", "peer / nolra_rs")
    widths = [max(len(str(r[c])) for r in rows + [header]) for c in range(4)]
    for row in [header, tuple("-" * w for w in widths)] + rows:
        print("  ".join(str(cell).ljust(w) for cell, w in zip(row, widths)).rstrip())


def time_row(name, module, peer):
    return (name, seconds_text(module), seconds_text(peer), f"{peer / module:.3g}x")


def best_index_runs(corpus, corpus_root):
    """Each side's fastest one-thread indexing of INDEX_RUNS, and its highest peak RSS."""
    runs = {"nolra_rs": [], "peer": []}
    for _ in range(INDEX_RUNS):
        for side, measured in runs.items():
            measured.append(run_worker("index", side, corpus, corpus_root))
    return {side: {"seconds": min(run["seconds"] for run in measured),
                   "rss": max(run["rss"] for run in measured)}
            for side, measured in runs.items()}


def measure(corpus_root, corpus, generated, large, check):
    """Every figure of the report, from one run."""
    results = {"corpus_bytes": bench_projects.source_bytes(corpus)}
    for path in corpus:  # warm the page cache for both sides alike
        with open(path, "rb") as f:
            f.read()
    results["index"] = best_index_runs(corpus, corpus_root)
    with tempfile.TemporaryDirectory() as root:
        small, big = os.path.join(root, "small"), os.path.join(root, "large")
        files = bench_projects.write_generated_project(small, generated)
        results["everything"] = {}
        for side in ("nolra_rs", "peer"):
            results["everything"][side], records = look_up_everything(side, files, small, generated)
            results.setdefault("records", []).append(records)
        if check:
            check_records_agree(*results["records"])
        files = bench_projects.write_generated_project(big, large)
        results["warm"] = {side: warm_lookups(side, files, big, large) for side in ("nolra_rs", "peer")}
    if hasattr(os, "sched_setaffinity"):
        results["cores"] = min(8, len(available_cores()))
        results["background"] = [run_worker("background", n, corpus, corpus_root)["seconds"]
                                 for n in (1, results["cores"])]
    return results


def report(results, corpus, generated, large):
    index, everything = results["index"], results["everything"]
    module_warm, peer_warm = results["warm"]["nolra_rs"], results["warm"]["peer"]
    corpus_bytes = results["corpus_bytes"]
    module_rss, peer_rss = index["nolra_rs"]["rss"], index["peer"]["rss"]
    rows = [
        time_row(f"index {len(corpus)} files ({corpus_bytes / 1e6:.1f} MB), one thread",
                 index["nolra_rs"]["seconds"], index["peer"]["seconds"]),
        time_row(f"look up every feature class and resolver by module, {generated} files",
                 everything["nolra_rs"], everything["peer"]),
        time_row(f"warm lookup by module, match near the end of {large} files",
                 module_warm["by_module"], peer_warm["by_module"]),
        time_row("warm lookup by file, same record", module_warm["by_file"], peer_warm["by_file"]),
        time_row(f"warm feature-class lookup by file, {bench_projects.FIELDS} fields",
                 module_warm["class_by_file"], peer_warm["class_by_file"]),
        time_row("reading its .fields", module_warm["fields"], peer_warm["fields"]),
        ("peak RSS with the corpus indexed, above the interpreter",
         f"{module_rss / 1e6:.0f} MB ({module_rss / corpus_bytes:.2f} B/B)",
         f"{peer_rss / 1e6:.0f} MB ({peer_rss / corpus_bytes:.2f} B/B)", f"{peer_rss / module_rss:.3g}x"),
    ]
    if "background" in results:
        one, many = results["background"]
        rows.append((f"background indexing of the corpus, 1 -> {results['cores']} cores",
                     f"{seconds_text(one)} -> {seconds_text(many)} ({one / many:.2f}x)", "", ""))
    print(f"nolra_rs against the Python peer (CPython {sys.version.split()[0]}, gc paused), "
          f"{os.cpu_count()} online processors")
    print_table(rows)
    print("(a ratio above 1: nolra_rs is faster or smaller)")
    print()
    print("goals of the performance issue, measured in this run:")
    goals = [
        ("lookup by module / by file, warm", f"{module_warm['by_module'] / module_warm['by_file']:.3g}x",
         "<= 2x"),
        ("every name by module, peer / nolra_rs", f"{everything['peer'] / everything['nolra_rs']:.3g}x",
         ">= 20x"),
        ("warm lookup by file", seconds_text(module_warm["by_file"]), "about 1 us"),
        ("peak RSS per source byte", f"{module_rss / corpus_bytes:.2f}",
         f"<= 2.5 and below the peer's {peer_rss / corpus_bytes:.2f}"),
        ("corpus on one thread, peer / nolra_rs", f"{index['peer']['seconds'] / index['nolra_rs']['seconds']:.3g}x",
         ">= 20x"),
    ]
    if "background" in results:
        one, many = results["background"]
        goals.append((f"background indexing, 1 / {results['cores']} cores", f"{one / many:.2f}x", ">= 6x"))
    width = max(len(g[0]) for g in goals)
    for name, now, goal in goals:
        print(f"  {name.ljust(width)}  {now} (goal {goal})")


def check_records_agree(module_found, peer_found):
    from peer_check import first_difference, plain
    assert len(module_found) == len(peer_found)
    for module_record, peer_record in zip(module_found, peer_found):
        assert peer_record is not None
        difference = first_difference(plain(module_record), plain(peer_record))
        assert difference is None, difference
    print(f"records agree: {len(peer_found)} lookups by module")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--corpus", default=bench_projects.DEFAULT_CORPUS, help="directory of Python files")
    parser.add_argument("--generated", type=int, default=3000, help="files of the project looked up by module")
    parser.add_argument("--large", type=int, default=10000, help="files of the project for the warm lookups")
    parser.add_argument("--smoke", action="store_true", help="everything tiny; checks the records agree")
    parser.add_argument("--worker", nargs=4, help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.worker:
        kind, argument, listing, root = args.worker
        with open(listing) as f:
            files = f.read().split("\n")
        result = (worker_index(argument, files, root) if kind == "index"
                  else worker_background(int(argument), files, root))
        print(json.dumps(result))
        return

    if args.smoke:
        global ROUNDS, INDEX_RUNS
        ROUNDS = INDEX_RUNS = 1
        args.corpus = os.path.dirname(os.__file__)
        args.generated, args.large = 30, 60
    corpus = bench_projects.corpus_files(args.corpus)
    if args.smoke:
        corpus = corpus[:100]
    gc.disable()  # the peer's choice; nolra_rs makes no cycles either way
    results = measure(args.corpus, corpus, args.generated, args.large, check=args.smoke)
    report(results, corpus, args.generated, args.large)


if __name__ == "__main__":
    main()
