"""Shared machinery of the differential checks of pyparse against CPython.

Run with CPython 3.13. The reference for a text is `ast.parse` of that text
read as UTF-8: a leading byte-order mark is dropped first (CPython drops it
when it reads a file; given a str that starts with one, ast.parse rejects
it) and coding declarations are not consulted, since pyparse, like its
library, always takes UTF-8 text. So a file declaring another coding, or a
byte-order mark together with a coding other than UTF-8, is judged on its
UTF-8 text.

How ast.parse answers, in 3.13: SyntaxError (IndentationError, TabError) for
every syntax error, NUL characters included ("source code string cannot
contain null bytes"; older versions raised ValueError, also taken as a
rejection); also SyntaxError for a decimal literal longer than the default
int conversion limit (4300 digits). MemoryError ("too complex to parse") and
RecursionError for very deep nesting are no verdict: such texts only need
pyparse to answer without crashing.

pyparse output, one line per file:
    ok PATH
    error PATH: MESSAGE at byte range START..END
pyparse --dump FILE prints the tree as JSON (TreeComparison below holds it
to CPython's tree).
"""

import ast
import bisect
import collections
import glob
import io
import json
import os
import re
import subprocess
import sys
import tokenize
import warnings

BOM = b"\xef\xbb\xbf"

# The tree walks recurse once per nesting level; pure Python recursion does
# not use the C stack in 3.12 and later, so a high limit is safe.
sys.setrecursionlimit(max(sys.getrecursionlimit(), 200000))

# Node classes whose range starts earlier in our tree than in CPython's, on
# purpose: a decorated definition starts at the "@" of its first decorator,
# and a star parameter (vararg, kwarg) starts at its "*" or "**".
DECORATED = ("FunctionDef", "AsyncFunctionDef", "ClassDef")

# ExceptHandler has a field named "type", besides the dump's "type" key for
# the class name. The dump writes the class name first, then the field under
# a second "type" key (or as "type_"); both read as "type_" here.
def dump_key(field):
    return "type_" if field == "type" else field


OPERATOR_BASES = (ast.expr_context, ast.boolop, ast.operator, ast.unaryop,
                  ast.cmpop)


# --------------------------------------------------------------------------
# CPython side


class Verdict:
    """Outcome of parsing one text: 'ok', 'error', or for CPython also
    'undetermined' (it gave up with MemoryError/RecursionError), and for
    pyparse 'crash' (no proper output line, a signal, a hang)."""

    __slots__ = ("kind", "message", "range")

    def __init__(self, kind, message=None, range_=None):
        self.kind = kind
        self.message = message
        self.range = range_

    def __repr__(self):
        if self.kind == "ok":
            return "accept"
        if self.kind == "error":
            where = "" if self.range is None else " at %d..%d" % self.range
            return "reject (%s%s)" % (self.message, where)
        return "%s (%s)" % (self.kind, self.message)


def reference_source(data):
    """The str that CPython is given for file bytes `data`, and the byte
    offset at which it starts within `data`."""
    if data.startswith(BOM):
        return data[3:].decode("utf-8"), 3
    return data.decode("utf-8"), 0


def reference_parse(data):
    """Returns (Verdict, tree or None) for file bytes `data`."""
    source, _ = reference_source(data)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            tree = ast.parse(source)
        except SyntaxError as e:  # includes IndentationError, TabError
            where = " (line %s, column %s)" % (e.lineno, e.offset) if e.lineno else ""
            return Verdict("error", "%s: %s%s" % (type(e).__name__, e.msg, where)), None
        except ValueError as e:
            # 3.13 reports NUL bytes as SyntaxError; older versions raised
            # ValueError, which still means the text is rejected.
            if "null byte" in str(e):
                return Verdict("error", "ValueError: %s" % e), None
            return Verdict("undetermined", "ValueError: %s" % e), None
        except (MemoryError, RecursionError) as e:
            return Verdict("undetermined", "%s: %s" % (type(e).__name__, e)), None
    return Verdict("ok"), tree


def reference_verdict(data):
    return reference_parse(data)[0]


# --------------------------------------------------------------------------
# pyparse side

_ERROR_TAIL = re.compile(r" at byte range (\d+)\.\.(\d+)$")


def _parse_verdict_line(line, path):
    if line == "ok " + path:
        return Verdict("ok")
    prefix = "error " + path + ": "
    if line.startswith(prefix):
        return _error_verdict(line[len(prefix):], line)
    return None


def _error_verdict(rest, line):
    m = _ERROR_TAIL.search(rest)
    if m:
        return Verdict("error", rest[:m.start()], (int(m.group(1)), int(m.group(2))))
    return Verdict("crash", "malformed error line: %r" % line)


def run_verdicts(tool, texts, timeout=300):
    """One Verdict per text (str) from pyparser_verdicts, which parses them
    all in one process."""
    data = "\0".join(texts).encode("utf-8", "surrogatepass")
    proc = subprocess.run([tool], input=data, stdout=subprocess.PIPE, timeout=timeout, check=True)
    lines = proc.stdout.decode("utf-8", "replace").split("\n")[:-1]
    if len(lines) != len(texts):
        raise RuntimeError("pyparser_verdicts printed %d lines for %d texts" % (len(lines), len(texts)))
    return [Verdict("ok") if line == "ok" else _error_verdict(line[len("error "):], line) for line in lines]


def run_pyparse(pyparse, paths, timeout=120, file_timeout=20):
    """Runs `pyparse PATH...` and returns one Verdict per path. A batch that
    crashes or hangs is rerun file by file (each given `file_timeout`
    seconds) to find the culprits."""
    if not paths:
        return []
    try:
        proc = subprocess.run([pyparse] + list(paths), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
        out, rc, err = proc.stdout, proc.returncode, proc.stderr
    except subprocess.TimeoutExpired:
        out, rc, err = b"", "timeout", b""
    lines = out.decode("utf-8", "replace").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    verdicts = []
    for i, path in enumerate(paths):
        v = _parse_verdict_line(lines[i], path) if i < len(lines) else None
        verdicts.append(v)
    signalled = rc == "timeout" or (isinstance(rc, int) and rc < 0)
    if signalled or any(v is None for v in verdicts) or len(lines) != len(paths):
        if len(paths) > 1:
            return [run_pyparse(pyparse, [p], timeout=file_timeout)[0] for p in paths]
        detail = "timed out after %d s" % timeout if rc == "timeout" else "exit %s" % rc
        if err:
            detail += ", stderr: " + err.decode("utf-8", "replace").strip()[-400:]
        if lines:
            detail += ", stdout: " + repr("\n".join(lines)[:200])
        return [Verdict("crash", detail)]
    return verdicts


def run_dump(pyparse, path, timeout=120):
    """Returns (tree as decoded JSON, None) or (None, problem text)."""
    try:
        proc = subprocess.run([pyparse, "--dump", path], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "pyparse --dump timed out"
    if proc.returncode != 0:
        return None, "pyparse --dump exit %d: %s" % (
            proc.returncode, (proc.stderr or proc.stdout).decode("utf-8", "replace").strip()[:400])
    try:
        # Lone surrogates from "\ud800" escapes may come as JSON escapes or
        # as their raw three-byte forms; accept both.
        return json.loads(proc.stdout.decode("utf-8", "surrogatepass"),
                          object_pairs_hook=_node_object), None
    except ValueError as e:
        return None, "pyparse --dump printed invalid JSON: %s" % e


def _node_object(pairs):
    # ExceptHandler's field "type" may follow the class name's "type" key in
    # the same object; keep both, the field as "type_".
    d = dict(pairs)
    if len(d) != len(pairs):
        d = {}
        for k, v in pairs:
            if k == "type" and "type" in d:
                k = "type_"
            d[k] = v
    return d


# --------------------------------------------------------------------------
# Positions


def split_lines(text):
    """Lines of a str with their ends, broken where CPython breaks them:
    after "\n", "\r\n" and a lone "\r" only (str.splitlines also breaks
    at form feeds and other characters)."""
    return re.split(r"(?<=\n)|(?<=\r)(?!\n)", text)


def python_tokens(lines):
    """CPython's tokens of a text given as split_lines() of it. The tokenize
    module breaks lines at "\n" only; with every line end made "\n", rows
    and columns stay those of the original lines."""
    translated = "".join(line.rstrip("\r\n") + "\n" if line.endswith(("\r", "\n")) else line
                         for line in lines)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # invalid escape sequences and the like
        return list(tokenize.generate_tokens(io.StringIO(translated).readline))


def reference_comments(data):
    """(start, end, own_line) of every comment, from CPython's tokenizer
    (byte offsets into `data`, "#" to the end of the line without the line
    break)."""
    source, base = reference_source(data)
    lines = split_lines(source)
    starts = [base]
    for line in lines:
        starts.append(starts[-1] + len(line.encode("utf-8", "surrogatepass")))

    def offset(row, col):
        return starts[row - 1] + len(lines[row - 1][:col].encode("utf-8", "surrogatepass"))

    found = []
    for tok in python_tokens(lines):
        if tok.type == tokenize.COMMENT:
            row, col = tok.start
            # Own line: only spaces, tabs and form feeds before the "#"; a
            # byte-order mark is no blank, so it spoils line 1.
            own = lines[row - 1][:col].strip(" \t\x0c") == "" and not (row == 1 and base)
            found.append((offset(row, col), offset(*tok.end), own))
    return found


def run_comment_tool(tool, paths, timeout=120):
    """{path: list of (start, end, own_line)} for the files the tool could
    parse, from pyparser_comment_ranges."""
    proc = subprocess.run([tool] + list(paths), stdout=subprocess.PIPE, timeout=timeout)
    result = {}
    for line in proc.stdout.decode("utf-8", "replace").split("\n"):
        if not line.startswith("ok "):
            continue
        path, _, numbers = line[3:].partition("\t")
        n = [int(x) for x in numbers.split()]
        result[path] = [(n[i], n[i + 1], bool(n[i + 2])) for i in range(0, len(n), 3)]
    return result


def compare_comments(ours, data):
    """Problem text, or None when `ours` equals CPython's comments."""
    theirs = reference_comments(data)
    if ours == theirs:
        return None
    if len(ours) != len(theirs):
        head = "%d comments, CPython %d" % (len(ours), len(theirs))
    else:
        head = "comments differ"
    for o, t in zip(ours + [None] * len(theirs), theirs + [None] * len(ours)):
        if o != t:
            def show(c):
                if c is None:
                    return "none"
                return "%d..%d%s %r" % (c[0], c[1], " own line" if c[2] else "",
                                        data[c[0]:c[1]].decode("utf-8", "replace")[:40])
            return "%s; first difference: ours %s, CPython %s" % (head, show(o), show(t))
    return head


class Positions:
    """Converts CPython (lineno, col_offset) to byte offsets of the file.

    CPython counts lines after "\\n", "\\r\\n" and a lone "\\r", and its
    col_offset is a UTF-8 byte offset within the line; the first line starts
    after the byte-order mark if there is one."""

    _LINE_END = re.compile(rb"\r\n|\r|\n")

    def __init__(self, data):
        self.data = data
        start = 3 if data.startswith(BOM) else 0
        self.line_starts = [start] + [m.end() for m in self._LINE_END.finditer(data)]
        self._tokens = None

    def offset(self, lineno, col):
        return self.line_starts[lineno - 1] + col

    def range_of(self, node):
        return (self.offset(node.lineno, node.col_offset),
                self.offset(node.end_lineno, node.end_col_offset))

    # The "@" of a decorator, the "*" or "**" of a star parameter: scan back
    # over blanks and backslash continuations; when that meets anything else
    # (a comment, a line break inside brackets), ask the tokenizer.

    def token_before(self, pos, wanted, skip_parens=False):
        data = self.data
        i = pos
        while i > 0:
            c = data[i - 1:i]
            if c in (b" ", b"\t", b"\x0c") or (skip_parens and c == b"("):
                i -= 1
                continue
            if c in (b"\n", b"\r"):
                j = i - 1
                if c == b"\n" and j > 0 and data[j - 1:j] == b"\r":
                    j -= 1
                if j > 0 and data[j - 1:j] == b"\\":
                    i = j - 1
                    continue
                break
            if wanted == "@" and c == b"@":
                return i - 1
            if wanted == "*" and c == b"*":
                return i - 2 if i >= 2 and data[i - 2:i - 1] == b"*" else i - 1
            break
        return self._token_before_slow(pos, wanted)

    def _token_before_slow(self, pos, wanted):
        if self._tokens is None:
            self._tokens = []
            source, _ = reference_source(self.data)
            lines = split_lines(source)
            try:
                for tok in python_tokens(lines):
                    if tok.type == tokenize.OP and tok.string in ("@", "*", "**"):
                        row, col = tok.start
                        off = self.line_starts[row - 1] + len(lines[row - 1][:col].encode("utf-8"))
                        self._tokens.append((off, tok.string))
            except (tokenize.TokenError, SyntaxError, IndexError):
                pass
        offs = [t[0] for t in self._tokens]
        k = bisect.bisect_left(offs, pos)
        while k > 0:
            k -= 1
            off, s = self._tokens[k]
            if (wanted == "@" and s == "@") or (wanted == "*" and s in ("*", "**")):
                return off
        return None


# --------------------------------------------------------------------------
# Tree comparison


class Mismatch:
    __slots__ = ("kind", "path", "detail")

    def __init__(self, kind, path, detail):
        self.kind, self.path, self.detail = kind, path, detail


class TreeComparison:
    """Compares our JSON dump with CPython's tree. Records every difference
    of structure or value ("tree") and of byte range ("range")."""

    def __init__(self, data, keep=5):
        self.pos = Positions(data)
        self.data = data
        self.nodes = 0
        self.tree_mismatches = 0
        self.range_mismatches = 0
        self.examples = []
        self.keep = keep
        self.by_type = collections.Counter()  # (kind, node type) -> count

    def _note(self, kind, path, detail, node_type=None):
        if node_type is None:
            node_type = "field " + re.sub(r"\[\d+\]", "", path.rsplit(".", 1)[-1])
        self.by_type[(kind, node_type)] += 1
        if kind == "range":
            self.range_mismatches += 1
        else:
            self.tree_mismatches += 1
        if len(self.examples) < self.keep:
            self.examples.append(Mismatch(kind, path, detail))

    @property
    def mismatches(self):
        return self.tree_mismatches + self.range_mismatches

    def snippet(self, rng):
        s, e = rng
        text = self.data[s:e]
        if len(text) > 60:
            text = text[:28] + b"..." + text[-28:]
        return repr(text.decode("utf-8", "replace"))

    def compare(self, ours, theirs, path="Module"):
        self._node(ours, theirs, path, star=False)

    def _node(self, ours, theirs, path, star):
        name = type(theirs).__name__
        if not isinstance(ours, dict):
            self._note("tree", path, "expected a %s node, ours is %s" % (name, _short(ours)), name)
            return
        if ours.get("type") != name:
            self._note("tree", path, "node type: ours %r, CPython %r" % (ours.get("type"), name), name)
            return
        fields = theirs._fields
        positioned = "lineno" in theirs._attributes
        expected_keys = {dump_key(f) for f in fields} | {"type"} | ({"range"} if positioned else set())
        keys = set(ours)
        if keys != expected_keys:
            missing = sorted(expected_keys - keys)
            extra = sorted(keys - expected_keys)
            self._note("tree", path, "%s keys: missing %s, unexpected %s" % (name, missing, extra), name)
        if positioned:
            self.nodes += 1
            self._range(ours.get("range"), theirs, path, star)
        for f in fields:
            key = dump_key(f)
            if key not in ours:
                continue
            sub = "%s.%s" % (path, f)
            value = getattr(theirs, f, None)
            if name == "Constant" and f == "value":
                self._constant(ours[key], value, sub)
            elif name == "arguments" and f in ("vararg", "kwarg"):
                self._value(ours[key], value, sub, star=True)
            else:
                self._value(ours[key], value, sub, star=False)

    def _value(self, ours, theirs, path, star):
        if isinstance(theirs, list):
            if not isinstance(ours, list):
                self._note("tree", path, "expected a list, ours is %s" % _short(ours))
                return
            if len(ours) != len(theirs):
                self._note("tree", path, "list length: ours %d, CPython %d" % (len(ours), len(theirs)))
            for i, (o, t) in enumerate(zip(ours, theirs)):
                self._value(o, t, "%s[%d]" % (path, i), star)
        elif isinstance(theirs, OPERATOR_BASES):
            if ours != type(theirs).__name__:
                self._note("tree", path, "ours %s, CPython %r" % (_short(ours), type(theirs).__name__))
        elif isinstance(theirs, ast.AST):
            self._node(ours, theirs, path, star)
        elif theirs is None:
            if ours is not None:
                self._note("tree", path, "ours %s, CPython null" % _short(ours))
        elif isinstance(theirs, bool):  # MatchSingleton.value
            if ours is not theirs:
                self._note("tree", path, "ours %s, CPython %s" % (_short(ours), _short(theirs)))
        elif not isinstance(theirs, (int, str)):
            self._note("tree", path, "unexpected CPython field value %r" % (theirs,))
        elif isinstance(theirs, str) and isinstance(ours, str):
            if not same_text(ours, theirs):
                self._note("tree", path, "ours %s, CPython %s" % (_short(ours), _short(theirs)))
        elif type(ours) is not type(theirs) or ours != theirs:
            self._note("tree", path, "ours %s, CPython %s" % (_short(ours), _short(theirs)))

    def _constant(self, ours, value, path):
        ok = _constant_matches(ours, value)
        if not ok:
            self._note("tree", path, "ours %s, CPython %s" % (_short(ours), _short(constant_to_json(value))), "Constant")

    def _range(self, rng, theirs, path, star):
        if (not isinstance(rng, list) or len(rng) != 2
                or not all(type(x) is int for x in rng)):
            self._note("tree", path, "range is %s, expected [start, end]" % _short(rng), type(theirs).__name__)
            return
        start, end = self.pos.range_of(theirs)
        name = type(theirs).__name__
        why = ""
        if name in DECORATED and theirs.decorator_list:
            first = self.pos.range_of(theirs.decorator_list[0])[0]
            at = self.pos.token_before(first, "@", skip_parens=True)
            if at is not None:
                start, why = at, " (decorated: from its first '@')"
        elif star and name == "arg":
            at = self.pos.token_before(start, "*")
            if at is not None:
                start, why = at, " (star parameter: from its star)"
        if (start, end) != tuple(rng):
            ours = tuple(rng)
            self._note("range", path, "%s range: ours %d..%d %s, CPython%s %d..%d %s" % (
                name, ours[0], ours[1], self.snippet(ours) if 0 <= ours[0] <= ours[1] <= len(self.data) else "(out of text)",
                why, start, end, self.snippet((start, end))), name)


def _short(v, limit=120):
    s = json.dumps(v, ensure_ascii=False) if not isinstance(v, ast.AST) else ast.dump(v)
    return s if len(s) <= limit else s[:limit - 3] + "..."


def constant_to_json(value):
    """CPython Constant value in the dump's convention (for messages)."""
    if value is None or isinstance(value, (bool, str)):
        return value
    if value is Ellipsis:
        return {"ellipsis": True}
    if isinstance(value, bytes):
        return {"bytes": value.hex()}
    if isinstance(value, int):
        return {"int": _int_text(value)}
    if isinstance(value, float):
        return {"float": repr(value)}
    if isinstance(value, complex):
        return {"complex": repr(value.imag)}
    return {"unknown": repr(value)}


def _int_text(value):
    old = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    try:
        return str(value)
    finally:
        sys.set_int_max_str_digits(old)


def same_text(a, b):
    """String equality, where a surrogate pair and the character it encodes
    count as equal: JSON cannot tell "\\ud83d\\ude00" from that
    character, while CPython keeps the two surrogates of such escapes."""
    if a == b:
        return True
    return a.encode("utf-16-le", "surrogatepass") == b.encode("utf-16-le", "surrogatepass")


def _float_text_matches(text, value):
    if not isinstance(text, str):
        return False
    try:
        f = float(text)
    except ValueError:
        return False
    return f == value or (f != f and value != value)


def _constant_matches(ours, value):
    if value is None or isinstance(value, bool):
        return ours is value
    if isinstance(value, str):
        return isinstance(ours, str) and same_text(ours, value)
    if not isinstance(ours, dict) or len(ours) != 1:
        return False
    if value is Ellipsis:
        return ours == {"ellipsis": True}
    if isinstance(value, bytes):
        return ours.get("bytes") == value.hex()
    if isinstance(value, int):
        return ours.get("int") == _int_text(value)
    if isinstance(value, float):
        return "float" in ours and _float_text_matches(ours["float"], value)
    if isinstance(value, complex):
        return value.real == 0 and "complex" in ours and _float_text_matches(ours["complex"], value.imag)
    return False


def compare_file(pyparse, path, data=None, keep=5):
    """Dumps `path` with pyparse and compares it with CPython's tree.
    Returns (TreeComparison or None, problem text or None)."""
    if data is None:
        with open(path, "rb") as f:
            data = f.read()
    verdict, tree = reference_parse(data)
    if tree is None:
        return None, "CPython does not accept it: %r" % verdict
    ours, problem = run_dump(pyparse, path)
    if problem:
        return None, problem
    cmp = TreeComparison(data, keep=keep)
    cmp.compare(ours, tree)
    return cmp, None


def format_mismatches(cmp, indent="    "):
    return "\n".join("%s[%s] %s: %s" % (indent, m.kind, m.path, m.detail) for m in cmp.examples)


# --------------------------------------------------------------------------
# Corpus


def corpus_root():
    """The standard library of the running CPython, or NOLRA_CORPUS."""
    root = os.environ.get("NOLRA_CORPUS")
    if root:
        return root
    return os.path.dirname(os.__file__)


def third_party_roots():
    """Directories of third-party code: NOLRA_THIRD_PARTY (a list joined by
    os.pathsep), else the site-packages and dist-packages of the Pythons
    installed on this machine (pyenv's and the system's)."""
    listed = os.environ.get("NOLRA_THIRD_PARTY")
    if listed:
        return [d for d in listed.split(os.pathsep) if d]
    pyenv = os.environ.get("PYENV_ROOT") or os.path.expanduser("~/.pyenv")
    patterns = [os.path.join(pyenv, "versions", "*", "lib", "python*", "site-packages"),
                "/usr/lib/python3/dist-packages", "/usr/local/lib/python3*/dist-packages",
                "/usr/local/lib/python3*/site-packages"]
    return sorted(d for pattern in patterns for d in glob.glob(pattern) if os.path.isdir(d))


def corpus_roots(roots, third_party):
    """The directories a corpus test reads: `roots` (the standard library
    when there are none) and, with `third_party`, third_party_roots()."""
    if third_party:
        return list(roots or []) + third_party_roots()
    return list(roots or [corpus_root()])


def corpus_files(roots=None):
    """Every .py file under the directories `roots` (a path or a list) except
    site-packages below them, sorted, once each, for the files that are valid
    UTF-8. Returns (files, skipped)."""
    if isinstance(roots, str):
        roots = [roots]
    files, skipped, seen = [], [], set()
    for root in roots or [corpus_root()]:
        for d, dirs, names in os.walk(root):
            rel = os.path.relpath(d, root)
            if "site-packages" in rel.split(os.sep):
                dirs[:] = []
                continue
            dirs[:] = sorted(x for x in dirs if x != "site-packages")
            for n in sorted(names):
                p = os.path.join(d, n)
                if not n.endswith(".py") or os.path.realpath(p) in seen or not os.path.isfile(p):
                    continue
                seen.add(os.path.realpath(p))
                with open(p, "rb") as f:
                    data = f.read()
                try:
                    data.decode("utf-8")
                except UnicodeDecodeError:
                    skipped.append(p)
                    continue
                files.append(p)
    return files, skipped


def setup_output():
    # Messages quote source text and values, which may hold lone surrogates.
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="backslashreplace", line_buffering=True)


def find_pyparse(argv_value):
    """The pyparse to test."""
    path = argv_value if argv_value is not None else os.environ.get("PYPARSE")
    if not path:
        sys.exit("pass --pyparse PATH (or set PYPARSE)")
    if not os.access(path, os.X_OK):
        sys.exit("pyparse not found or not executable: %s" % path)
    return os.path.abspath(path)


def chunks(seq, size):
    return [seq[i:i + size] for i in range(0, len(seq), size)]
