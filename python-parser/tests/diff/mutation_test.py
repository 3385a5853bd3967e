"""Mutation test: pyparse must accept or reject exactly as ast.parse does.

Takes small files of the standard library (or of other directories:
--root, --third-party) and the fixture files of this directory, makes
seeded variants that delete, insert or replace one character (mostly within
code rather than comments and strings) or, for a share of them, change whole
tokens (delete, insert, replace, repeat, swap or move one, up to --edits
such changes at once), and compares the verdicts of pyparse and ast.parse
for every variant. A difference is shrunk to the smallest text that still
shows it, and printed. For a sample of the variants that both accept, the
whole tree is compared too. Variants are made and checked in rounds, so a
campaign of any size runs in bounded memory and disk.

    python3.13 mutation_test.py --pyparse build/python-parser/tools/pyparse [--count 8000] [--seed N]
        [--root DIR]... [--third-party] [--token-share F] [--edits N] [--max-size BYTES]
"""

import argparse
import collections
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

MIN_SIZE = 200
# Variants made, checked and removed at a time.
ROUND = 20000

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def accepted_small_files(paths):
    picked = []
    for p in paths:
        with open(p, "rb") as f:
            data = f.read()
        if not data.startswith(harness.BOM) and harness.reference_verdict(data).kind == "ok":
            picked.append(p)
    return picked


def small_files(pool, roots, max_size):
    """The files of `roots` between MIN_SIZE and `max_size` bytes that
    CPython accepts."""
    files, _ = harness.corpus_files(roots)
    sized = [p for p in files if MIN_SIZE <= os.path.getsize(p) <= max_size]
    return [p for ps in pool.map(accepted_small_files, harness.chunks(sized, 50)) for p in ps]


# Tokens put in by the token-level mutations, besides the file's own.
TOKENS = [
    "lambda", "yield", "await", "async", "not", "in", "is", "if", "else", "elif", "for", "while", "and", "or",
    "match", "case", "type", "_", "del", "global", "nonlocal", "return", "from", "import", "as", "with",
    "except", "except*", "try", "finally", "raise", "assert", "def", "class", "pass", "None", "True", "print",
    "*", "**", "*a", "**k", ":=", "->", "=", "==", "!=", "<>", "+=", "**=", "//", "<<", "|", "~", "!", ":", ",",
    ";", "(", ")", "[", "]", "{", "}", "...", ".", "@", "f'{", "}'", "{x=}", "!r", "rb'", "u'", "'''", '"',
    "\\\n", "\n    ", "\n\t", "\n", "\\", "x", "1", "1.5j", "0x1", "0o7", "1e5", "1_", "1__0", "#", "$",
    "?", "`", "\u00e9", "\u00b7", "\u00a0", "\u200c", "\u30fb", "\uff65", "\ufb01", "\U0002ebf0",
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


# Kinds of token-level change.
TOKEN_OPS = ("delete", "delete run", "insert", "replace", "duplicate", "swap", "move")


def token_change(rng, text, spans):
    """One token-level change, as (start, end, replacement) edits of `text`,
    and its description."""
    k = rng.randrange(len(spans))
    s, e = spans[k]
    op = rng.choice(TOKEN_OPS)
    if rng.random() < 0.5:
        tok = rng.choice(TOKENS)
        if rng.random() < 0.5 and tok[-1].isalnum():
            tok = tok + " "
    else:
        a, b = rng.choice(spans)
        tok = text[a:b]
    if op == "delete run" and k + 1 < len(spans):
        end = spans[min(k + rng.randint(1, 3), len(spans) - 1)][1]
        return [(s, end, "")], "delete tokens %r at %d" % (text[s:end], s)
    if op == "insert":
        at = rng.choice((s, e))
        return [(at, at, tok)], "insert token %r at %d" % (tok, at)
    if op == "replace":
        return [(s, e, tok)], "replace token %r at %d with %r" % (text[s:e], s, tok)
    if op == "duplicate":
        return [(e, e, rng.choice(("", " ")) + text[s:e])], "repeat token %r at %d" % (text[s:e], s)
    if op == "swap" and k + 1 < len(spans) and spans[k + 1][0] >= e:
        s2, e2 = spans[k + 1]
        return [(s, e2, text[s2:e2] + text[e:s2] + text[s:e])], "swap tokens %r and %r at %d" % (
            text[s:e], text[s2:e2], s)
    if op == "move":
        a, b = rng.choice(spans)
        at = rng.choice((a, b))
        if not s <= at <= e:
            return [(s, e, ""), (at, at, text[s:e])], "move token %r from %d to %d" % (text[s:e], s, at)
    return [(s, e, "")], "delete token %r at %d" % (text[s:e], s)


def apart(edits):
    """Whether edits (start, end, replacement) touch no common character
    and no two of them start at the same place."""
    edits = sorted(edits)
    return all(a[1] <= b[0] and a[0] != b[0] for a, b in zip(edits, edits[1:]))


def mutate_tokens(rng, text, spans, most):
    """One to `most` token-level changes at different places."""
    edits, whats = [], []
    for _ in range(rng.randint(1, most)):
        change, what = token_change(rng, text, spans)
        if apart(edits + change):
            edits += change
            whats.append(what)
    for start, end, new in sorted(edits, reverse=True):
        text = text[:start] + new + text[end:]
    return text, "; ".join(whats)


class VariantMaker:
    """Seeded variants of `files`; a quarter of them, when there are
    `fixtures` (files packed with rare constructs), of those. A token-level
    variant has up to `edits` changes."""

    def __init__(self, files, fixtures, seed, token_share, edits):
        self.files, self.fixtures = files, fixtures
        self.token_share, self.edits = token_share, edits
        self.rng = random.Random(seed)
        self.texts, self.spans = {}, {}
        self.made = 0

    def make(self, count):
        """The next `count` variants: (number, source path, change, bytes)."""
        rng = self.rng
        variants = []
        for _ in range(count):
            path = rng.choice(self.fixtures if self.fixtures and rng.random() < 0.25 else self.files)
            if path not in self.texts:
                with open(path, "rb") as f:
                    self.texts[path] = f.read().decode("utf-8")
                self.spans[path] = code_spans(self.texts[path])
            if rng.random() < self.token_share:
                new, what = mutate_tokens(rng, self.texts[path], self.spans[path], self.edits)
            else:
                new, what = mutate_char(rng, self.texts[path], self.spans[path])
            variants.append((self.made, path, what, new.encode("utf-8")))
            self.made += 1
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


class Tally:
    """What the rounds found."""

    def __init__(self):
        self.counts = collections.Counter()
        self.sources = set()
        self.bad = []         # (variant, ours, theirs) that differ in verdict or crash
        self.tree_diffs = []  # (variant, detail)


def run_round(pool, pyparse, variants, trees, workdir, seed, tally):
    paths = []
    for number, _, _, data in variants:
        p = os.path.join(workdir, "m%07d.py" % number)
        with open(p, "wb") as f:
            f.write(data)
        paths.append(p)
    try:
        ref_async = pool.map_async(reference_kinds, harness.chunks([v[3] for v in variants], 100))
        ours = [v for vs in pool.imap(pyparse_chunk, [(pyparse, c) for c in harness.chunks(paths, 100)])
                for v in vs]
        theirs = [v for chunk in ref_async.get() for v in chunk]
        both_ok = []
        for k, (variant, o, t) in enumerate(zip(variants, ours, theirs)):
            tally.sources.add(variant[1])
            tally.counts["cpython " + t.kind] += 1
            tally.counts["pyparse " + o.kind] += 1
            if o.kind == "crash" or (t.kind != "undetermined" and o.kind != t.kind):
                tally.bad.append((variant, o, t))
                tally.counts["ours accepts" if o.kind == "ok" else "ours rejects" if o.kind == "error" else "crash"] += 1
            elif o.kind == "ok" and t.kind == "ok":
                both_ok.append(k)
        # Trees of a sample of the variants that both accept.
        sample = random.Random(seed).sample(both_ok, min(len(both_ok), trees))
        tally.counts["trees"] += len(sample)
        for k, detail in pool.map(compare_tree, [(pyparse, k, paths[k]) for k in sample], chunksize=16):
            if detail:
                tally.tree_diffs.append((variants[k], detail))
    finally:
        for p in paths:
            os.remove(p)


def report(pyparse, tally, show, keep, workdir):
    for (number, src, what, data), detail in sorted(tally.tree_diffs)[:show]:
        print("\nVariant %d of %s: %s\n  text: %r\n  %s" % (number, src, what, data.decode("utf-8"), detail))
    if keep and tally.bad:
        os.makedirs(keep, exist_ok=True)
        for (number, _, _, data), _, _ in tally.bad:
            with open(os.path.join(keep, "m%07d.py" % number), "wb") as f:
                f.write(data)
    shrinker = Shrinker(pyparse, workdir)
    for (number, src, what, data), ours, theirs in tally.bad[:show]:
        print("\nVariant %d of %s: %s" % (number, src, what))
        print("  ours:    %r" % ours)
        print("  CPython: %r" % theirs)
        shrinker.budget = 1500
        small = shrinker.shrink(data)
        with open(shrinker.path, "wb") as f:
            f.write(small)
        print("  smallest text showing it (%d bytes): %r" % (len(small), small.decode("utf-8")))
        print("    ours:    %r" % harness.run_pyparse(pyparse, [shrinker.path])[0])
        print("    CPython: %r" % harness.reference_verdict(small))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pyparse")
    ap.add_argument("--root", action="append",
                    help="corpus directory, may be given more than once (default: this Python's Lib)")
    ap.add_argument("--third-party", action="store_true",
                    help="add the third-party code of this machine (site-packages, dist-packages; NOLRA_THIRD_PARTY)")
    ap.add_argument("--count", type=int, default=8000, help="variants to try")
    ap.add_argument("--max-size", type=int, default=3000, help="largest file to mutate, in bytes")
    ap.add_argument("--no-fixtures", dest="fixtures", action="store_false",
                    help="mutate the corpus files only, not also the fixture files")
    ap.add_argument("--token-share", type=float, default=0.3,
                    help="share of variants that change whole tokens rather than one character")
    ap.add_argument("--edits", type=int, default=1, help="most token-level changes in one variant")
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

    roots = harness.corpus_roots(args.root, args.third_party)
    tally = Tally()
    workdir = tempfile.mkdtemp(prefix="pyparse-mutation-")
    try:
        with multiprocessing.Pool(args.jobs) as pool:
            files = small_files(pool, roots, args.max_size)
            fixtures = small_files(pool, [FIXTURES], args.max_size) if args.fixtures and os.path.isdir(FIXTURES) else []
            if not files:
                print("no small files that CPython accepts under %s" % (", ".join(roots) or "(no directory)"))
                # A machine without third-party code skips the campaign over it.
                return 77 if args.third_party and not args.root else 1
            maker = VariantMaker(files, fixtures, args.seed, args.token_share, args.edits)
            while maker.made < args.count:
                n = min(ROUND, args.count - maker.made)
                trees = args.trees * (maker.made + n) // args.count - args.trees * maker.made // args.count
                run_round(pool, pyparse, maker.make(n), trees, workdir, args.seed + maker.made, tally)
        report(pyparse, tally, args.show, args.keep, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    c = tally.counts
    print("\nseed %d, %d variants of %d files (%d to %d bytes) under %s" % (
        args.seed, args.count, len(tally.sources), MIN_SIZE, args.max_size, ", ".join(roots)))
    print("CPython: rejected %d, accepted %d, undetermined %d" % (
        c["cpython error"], c["cpython ok"], c["cpython undetermined"]))
    print("pyparse: rejected %d, accepted %d, crashed %d" % (c["pyparse error"], c["pyparse ok"], c["pyparse crash"]))
    print("accept/reject mismatches: %d (ours accepts %d that CPython rejects, rejects %d that it accepts)" % (
        c["ours accepts"] + c["ours rejects"], c["ours accepts"], c["ours rejects"]))
    print("trees compared: %d accepted variants, %d differ" % (c["trees"], len(tally.tree_diffs)))
    print("time: %.1f s" % (time.monotonic() - t0))
    failed = tally.bad or tally.tree_diffs
    print("FAILED" if failed else "PASSED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
