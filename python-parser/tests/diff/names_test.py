"""Character names in "\\N{...}" escapes: pyparse must accept exactly the names
that CPython 3.13 accepts, and give the same character.

The names tried: every character name of CPython's unicodedata, as written
and in lower case (a sample of the ideographs and Hangul syllables); the formal name aliases of NameAliases.txt when the
Unicode data files are installed (/usr/share/unicode, or --unicode-data),
else those listed in src/name_aliases.inc; and near misses (wrong case or
digits of names made from code points, the ends of the ideograph ranges,
stray spaces, named sequences). The verdict for each comes from CPython.

    python3.13 names_test.py --pyparse build/python-parser/tools/pyparse
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import unicodedata

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
ALIASES_INC = os.path.join(HERE, "..", "..", "src", "name_aliases.inc")
CHUNK = 4000


def alias_names(data_dir):
    path = os.path.join(data_dir, "NameAliases.txt")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            lines = [line.split("#", 1)[0].strip() for line in f]
        return [line.split(";")[1] for line in lines if line]
    with open(ALIASES_INC, encoding="utf-8") as f:
        return re.findall(r'^\{"([^"]+)"', f.read(), re.M)


def near_misses():
    out = ["", " ", "EM DASH ", " EM DASH", "EM  DASH", "EM-DASH", "em\tdash", "XXX", "LATIN SMALL LETTER A WITH",
           "LATIN CAPITAL LETTER A WITH MACRON AND GRAVE",  # a named sequence
           "HANGUL SYLLABLE", "HANGUL SYLLABLE ", "HANGUL SYLLABLE  GA", "HANGUL SYLLABLE GA ", "HANGUL SYLLABLE ga",
           "Hangul Syllable GA", "HANGUL SYLLABLE GAGG", "HANGUL SYLLABLE GAGGG", "HANGUL SYLLABLE Q",
           "CJK UNIFIED IDEOGRAPH-", "CJK UNIFIED IDEOGRAPH-4E0", "CJK UNIFIED IDEOGRAPH-04E00",
           "CJK UNIFIED IDEOGRAPH-004E00", "CJK UNIFIED IDEOGRAPH-4e00", "cjk unified ideograph-4E00",
           "CJK UNIFIED IDEOGRAPH-+4E00", "CJK UNIFIED IDEOGRAPH- 4E00", "CJK UNIFIED IDEOGRAPH-FA0E",
           "CJK COMPATIBILITY IDEOGRAPH-f900", "TANGUT IDEOGRAPH-17000", "TANGUT IDEOGRAPH-18D08",
           "tangut ideograph-17000", "KHITAN SMALL SCRIPT CHARACTER-18B00", "NUSHU CHARACTER-1B170",
           "EGYPTIAN HIEROGLYPH-13460", "<control-000A>", "U+0041", "LATIN CAPITAL LETTER \u00c0"]
    # The ends of each run of unified ideographs, and their neighbours.
    runs = []
    for cp in range(0x110000):
        if unicodedata.name(chr(cp), "").startswith("CJK UNIFIED IDEOGRAPH-"):
            if runs and runs[-1][1] == cp - 1:
                runs[-1][1] = cp
            else:
                runs.append([cp, cp])
    for lo, hi in runs:
        for cp in (lo - 1, lo, hi, hi + 1):
            out.append("CJK UNIFIED IDEOGRAPH-%04X" % cp)
    return out


def cpython_value(name):
    try:
        return eval("'\\N{%s}'" % name)
    except SyntaxError:
        return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pyparse")
    ap.add_argument("--unicode-data", default="/usr/share/unicode")
    args = ap.parse_args()
    harness.setup_output()
    pyparse = harness.find_pyparse(args.pyparse)

    candidates = []
    for cp in range(0x110000):
        name = unicodedata.name(chr(cp), None)
        if name:
            candidates.append(name)
            # Names made from code points or jamo are rejected in lower case;
            # a sample of them is enough.
            if not name.startswith(("CJK UNIFIED IDEOGRAPH-", "HANGUL SYLLABLE ")) or cp % 97 == 0:
                candidates.append(name.lower())
    for name in alias_names(args.unicode_data):
        candidates += [name, name.lower()]
    candidates += near_misses()
    accepted, rejected = [], []
    for name in dict.fromkeys(candidates):
        if "}" in name or "\n" in name or "'" in name or "\\" in name:
            continue
        value = cpython_value(name)
        (rejected if value is None else accepted).append((name, value))

    failures = []
    workdir = tempfile.mkdtemp(prefix="pyparse-names-")
    try:
        # Accepted names: many to a file, one string per line.
        for n, start in enumerate(range(0, len(accepted), CHUNK)):
            chunk = accepted[start:start + CHUNK]
            path = os.path.join(workdir, "ok%d.py" % n)
            text = "".join("'\\N{%s}'\n" % name for name, _ in chunk)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            tree, problem = harness.run_dump(pyparse, path)
            if problem:
                m = re.search(r"at byte range (\d+)", problem)
                line = text.encode("utf-8")[:int(m.group(1))].count(b"\n") if m else 0
                failures.append("rejected \\N{%s}, which CPython accepts: %s" % (chunk[line][0], problem))
                continue
            for (name, value), stmt in zip(chunk, tree["body"]):
                got = stmt["value"]["value"]
                if not harness.same_text(got, value):
                    failures.append("\\N{%s}: ours %r, CPython %r" % (name, got, value))
        # Rejected names: a file each.
        paths = []
        for i, (name, _) in enumerate(rejected):
            path = os.path.join(workdir, "bad%d.py" % i)
            with open(path, "w", encoding="utf-8") as f:
                f.write("'\\N{%s}'\n" % name)
            paths.append(path)
        verdicts = [v for chunk in harness.chunks(paths, 2000) for v in harness.run_pyparse(pyparse, chunk)]
        for (name, _), verdict in zip(rejected, verdicts):
            if verdict.kind != "error":
                failures.append("accepted \\N{%s}, which CPython rejects (%r)" % (name, verdict))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    for f in failures[:40]:
        print("FAIL " + f)
    print("%d names CPython accepts, %d it rejects" % (len(accepted), len(rejected)))
    print("%d passed, %d failed" % (len(accepted) + len(rejected) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
