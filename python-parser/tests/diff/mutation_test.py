"""Mutation test: pyparse must accept or reject exactly as ast.parse does.

Takes small files of the standard library and the fixture files of this
directory, makes seeded variants that delete, insert or replace one
character (mostly within code rather than comments and strings) or, for a
share of them, one whole token, and compares the verdicts of pyparse and
ast.parse for every variant. A difference is shrunk to the smallest text
that still shows it, and printed. For a sample of the variants that both
accept, the whole tree is compared too.

    python3.13 mutation_test.py --pyparse build/tools/pyparse [--count 8000] [--seed N]
"""

import argparse
import multiprocessing
import os
import random
import shutil
import sys
import tempfile
import time
import tokenize

import harness

# Characters put in by insertions and replacements, with weights: mostly
# the ones that carry syntax.
ALPHABET = [
    ("(", 6), (")", 6), ("[", 4), ("]", 4), ("{", 4), ("}", 4), (":", 6), (";", 2),
    (",", 6), (".", 4), ("=", 6), ("+", 2), ("-", 2), ("*", 4), ("/", 2), ("%", 2),
    ("@", 2), ("&", 1), ("|", 1), ("^", 1), ("~", 1), ("!", 2), ("<", 2), (">", 2),
    ("'", 4), ('"', 4), ("#", 2), ("\\", 3), (" ", 6), ("\t", 3), ("\n", 6),
    ("\r", 1), ("\x0c", 1), ("\x00", 1), ("a", 3), ("f", 2), ("r", 1), ("b", 1),
    ("u", 1), ("x", 1), ("e", 1), ("j", 1), ("_", 2), ("0", 2), ("1", 2), ("9", 1),
    ("$", 1), ("?", 1), ("`", 1), ("\u00e9", 1), ("\u20ac", 1), ("\u00a0", 1),
]
CHARS = [c for c, _ in ALPHABET]
WEIGHTS = [w for _, w in ALPHABET]

MIN_SIZE, MAX_SIZE = 200, 3000

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def small_files(root):
    files, _ = harness.corpus_files(root)
    picked = []
    for p in files:
        size = os.path.getsize(p)
        if MIN_SIZE <= size <= MAX_SIZE:
            with open(p, "rb") as f:
                data = f.read()
            if not data.startswith(harness.BOM) and harness.reference_verdict(data).kind == "ok":
                picked.append(p)
    return picked


# Tokens put in by the token-level mutations.
TOKENS = [
    "lambda", "yield", "await", "async", "not", "in", "is", "if", "else", "for", "and", "or",
    "match", "case", "type", "_", "del", "global", "return", "from", "import", "as", "with",
    "except", "except*", "try", "def", "class", "pass", "None", "True", "*", "**", "*a", "**k",
    ":=", "->", "=", "==", "+=", ":", ",", ";", "(", ")", "[", "]", "{", "}", "...", ".", "@",
    "f'{", "}'", "'''", '"', "\\\n", "\n    ", "\n\t", "\n", "x", "1", "1.5j", "0x1", "1_", "#",
]


def code_spans(text):
    """(start, end) character spans of the tokens that are not comments or
    string parts."""
    lines = harness.split_lines(text)
    line_starts = [0]
    for line in lines:
        line_starts.append(line_starts[-1] + len(line))
    spans = []
    skip = {tokenize.COMMENT, tokenize.STRING, tokenize.FSTRING_MIDDLE, tokenize.ENDMARKER,
            tokenize.DEDENT, tokenize.NL}
    try:
        for tok in harness.python_tokens(lines):
            if tok.type in skip:
                continue
            (r0, c0), (r1, c1) = tok.start, tok.end
            s, e = line_starts[r0 - 1] + c0, line_starts[r1 - 1] + c1
            if e <= len(text):
                spans.append((s, e))
    except (tokenize.TokenError, SyntaxError, IndexError):
        pass
    return spans or [(i, i + 1) for i in range(len(text))]


def mutate_char(rng, text, spans):
    """Deletes, inserts or replaces one character, mostly within code."""
    if rng.random() < 0.75:
        s, e = rng.choice(spans)
        at = rng.randrange(s, max(e, s + 1))
    else:
        at = rng.randrange(len(text) + 1)
    op = rng.choice(("delete", "insert", "replace"))
    if op != "insert" and at >= len(text):
        at = len(text) - 1
    ch = rng.choices(CHARS, WEIGHTS)[0]
    if op == "delete":
        return text[:at] + text[at + 1:], "delete %r at %d" % (text[at], at)
    if op == "insert":
        return text[:at] + ch + text[at:], "insert %r at %d" % (ch, at)
    return text[:at] + ch + text[at + 1:], "replace %r at %d with %r" % (text[at], at, ch)


def mutate_token(rng, text, spans):
    """Deletes, inserts or replaces one token."""
    s, e = rng.choice(spans)
    op = rng.choice(("delete", "insert", "replace"))
    tok = rng.choice(TOKENS)
    if rng.random() < 0.5 and tok[-1].isalnum():
        tok = tok + " "
    if op == "delete":
        return text[:s] + text[e:], "delete token %r at %d" % (text[s:e], s)
    if op == "insert":
        at = rng.choice((s, e))
        return text[:at] + tok + text[at:], "insert token %r at %d" % (tok, at)
    return text[:s] + tok + text[e:], "replace token %r at %d with %r" % (text[s:e], s, tok)


def make_variants(files, fixtures, count, seed, token_share):
    """Variants of `files`; a quarter of them, when there are `fixtures`
    (files packed with rare constructs), of those."""
    rng = random.Random(seed)
    texts = {}
    spans = {}
    variants = []
    for i in range(count):
        path = rng.choice(fixtures if fixtures and rng.random() < 0.25 else files)
        if path not in texts:
            with open(path, "rb") as f:
                texts[path] = f.read().decode("utf-8")
            spans[path] = code_spans(texts[path])
        mutate = mutate_token if rng.random() < token_share else mutate_char
        new, what = mutate(rng, texts[path], spans[path])
        variants.append((i, path, what, new.encode("utf-8")))
    return variants


def reference_kinds(datas):
    return [harness.reference_verdict(d) for d in datas]


def pyparse_chunk(args):
    pyparse, paths = args
    return harness.run_pyparse(pyparse, paths)


def compare_tree(args):
    pyparse, k, path = args
    cmp, problem = harness.compare_file(pyparse, path, keep=3)
    if problem:
        return k, problem
    if cmp.mismatches:
        return k, "tree differs from CPython's (%d tree, %d range mismatches):\n%s" % (
            cmp.tree_mismatches, cmp.range_mismatches, harness.format_mismatches(cmp, "    "))
    return k, None


class Shrinker:
    """Delta debugging over lines, then characters, keeping the difference
    between pyparse and ast.parse alive."""

    def __init__(self, pyparse, workdir, budget=1500):
        self.pyparse = pyparse
        self.path = os.path.join(workdir, "shrink.py")
        self.budget = budget

    def differs(self, data):
        if self.budget <= 0:
            return False
        self.budget -= 1
        theirs = harness.reference_verdict(data)
        if theirs.kind == "undetermined":
            return False
        with open(self.path, "wb") as f:
            f.write(data)
        ours = harness.run_pyparse(self.pyparse, [self.path], timeout=30)[0]
        return ours.kind == "crash" or ours.kind != theirs.kind

    def _ddmin(self, units, join):
        n = 2
        while len(units) >= 2 and self.budget > 0:
            size = -(-len(units) // n)
            reduced = False
            for start in range(0, len(units), size):
                candidate = units[:start] + units[start + size:]
                if candidate and self.differs(join(candidate)):
                    units = candidate
                    n = max(n - 1, 2)
                    reduced = True
                    break
            if not reduced:
                if n >= len(units):
                    break
                n = min(n * 2, len(units))
        return units

    def shrink(self, data):
        text = data.decode("utf-8")
        lines = self._ddmin(text.splitlines(keepends=True), lambda u: "".join(u).encode("utf-8"))
        chars = self._ddmin(list("".join(lines)), lambda u: "".join(u).encode("utf-8"))
        return "".join(chars).encode("utf-8")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pyparse")
    ap.add_argument("--root", help="corpus directory (default: this Python's Lib)")
    ap.add_argument("--count", type=int, default=8000)
    ap.add_argument("--no-fixtures", dest="fixtures", action="store_false",
                    help="mutate the corpus files only, not also the fixture files")
    ap.add_argument("--token-share", type=float, default=0.3,
                    help="share of variants that change a whole token rather than one character")
    ap.add_argument("--seed", type=int, default=31337)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 8)
    ap.add_argument("--show", type=int, default=3, help="differences to shrink and print")
    ap.add_argument("--trees", type=int, default=1500,
                    help="accepted variants whose whole tree is compared with CPython's")
    ap.add_argument("--keep", help="directory to keep the differing variants in")
    args = ap.parse_args()
    harness.setup_output()
    pyparse = harness.find_pyparse(args.pyparse)
    t0 = time.monotonic()

    files = small_files(args.root)
    fixtures = small_files(FIXTURES) if args.fixtures and os.path.isdir(FIXTURES) else []
    if not files:
        print("no small corpus files found")
        return 1
    variants = make_variants(files, fixtures, args.count, args.seed, args.token_share)
    workdir = tempfile.mkdtemp(prefix="pyparse-mutation-")
    try:
        paths = []
        for i, _, _, data in variants:
            p = os.path.join(workdir, "m%05d.py" % i)
            with open(p, "wb") as f:
                f.write(data)
            paths.append(p)
        datas = [v[3] for v in variants]
        with multiprocessing.Pool(args.jobs) as pool:
            ref_async = pool.map_async(reference_kinds, harness.chunks(datas, 100))
            ours = []
            for vs in pool.imap(pyparse_chunk, [(pyparse, c) for c in harness.chunks(paths, 100)]):
                ours.extend(vs)
            theirs = [v for chunk in ref_async.get() for v in chunk]

        rejected = sum(1 for t in theirs if t.kind == "error")
        undetermined = sum(1 for t in theirs if t.kind == "undetermined")
        crashes = [k for k, o in enumerate(ours) if o.kind == "crash"]
        differ = [k for k, (o, t) in enumerate(zip(ours, theirs))
                  if o.kind != "crash" and t.kind != "undetermined" and o.kind != t.kind]
        bad = crashes + differ

        # Trees of a sample of the variants that both accept.
        both_ok = [k for k, (o, t) in enumerate(zip(ours, theirs)) if o.kind == "ok" and t.kind == "ok"]
        sample = random.Random(args.seed).sample(both_ok, min(len(both_ok), args.trees))
        with multiprocessing.Pool(args.jobs) as pool:
            tree_diffs = [(k, d) for k, d in pool.map(compare_tree, [(pyparse, k, paths[k]) for k in sample],
                                                      chunksize=16) if d]
        tree_diffs.sort()
        for k, detail in tree_diffs[:args.show]:
            _, src, what, data = variants[k]
            print("\nVariant %d of %s: %s\n  text: %r\n  %s" % (k, src, what, data.decode("utf-8"), detail))

        if args.keep and bad:
            os.makedirs(args.keep, exist_ok=True)
            for k in bad:
                shutil.copy(paths[k], args.keep)
        shrinker = Shrinker(pyparse, workdir)
        for k in sorted(bad)[:args.show]:
            _, src, what, data = variants[k]
            print("\nVariant %d of %s: %s" % (k, src, what))
            print("  ours:    %r" % ours[k])
            print("  CPython: %r" % theirs[k])
            shrinker.budget = 1500
            small = shrinker.shrink(data)
            with open(shrinker.path, "wb") as f:
                f.write(small)
            print("  smallest text showing it (%d bytes): %r" % (len(small), small.decode("utf-8")))
            print("    ours:    %r" % harness.run_pyparse(pyparse, [shrinker.path])[0])
            print("    CPython: %r" % harness.reference_verdict(small))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print("\nseed %d, %d variants of %d small files" % (args.seed, len(variants), len(set(v[1] for v in variants))))
    print("CPython: rejected %d, accepted %d, undetermined %d" % (
        rejected, len(variants) - rejected - undetermined, undetermined))
    print("pyparse: rejected %d, accepted %d, crashed %d" % (
        sum(1 for o in ours if o.kind == "error"), sum(1 for o in ours if o.kind == "ok"), len(crashes)))
    print("accept/reject mismatches: %d (ours accepts %d that CPython rejects, rejects %d that it accepts)" % (
        len(differ), sum(1 for k in differ if ours[k].kind == "ok"),
        sum(1 for k in differ if ours[k].kind == "error")))
    print("trees compared: %d accepted variants, %d differ" % (len(sample), len(tree_diffs)))
    print("time: %.1f s" % (time.monotonic() - t0))
    failed = bad or tree_diffs
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
