"""Inputs of the project benchmark and its equality check: a generated
nolra project and the listing of a directory of third-party code."""

import os

DEFAULT_CORPUS = os.path.expanduser("~/.pyenv/versions/3.11.7/lib/python3.11/site-packages")

FIELDS = 12  # distinct field names of each generated UserFeatures class

HEADER = '''\
"""Generated module {i}."""
from datetime import datetime

from nolra import online, offline as batch
from nolra.features import feature, features, stream

THRESHOLD = {{"low": 1, "high": {i}}}
'''

FEATURE_CLASS = '''

@features(name="shop{i}::user", owner="team-{team}", max_staleness="1d")
class UserFeatures{i}:
    """Users of shard {i}."""

    # The user's id.
    id: int
    # Age of the user in years.
    # :owner: growth-team
    # :tags: pii, core
    age: int = feature(max_staleness="1h", etl_offline_to_online=True)
    name: str
    # Free text.
    #
    # :tags: pii
    email: "str"
    created_at: datetime = feature(max_staleness="7d")
    score: float
    # :owner: risk
    risk = feature(version=2, default=0.5)
    tier: int = 1
    city: str  # trailing comments belong to nothing
    country: str
    active: bool
    {accented}: float
    name: str = feature(description="second declaration")

    def normalised_score(self, scale: float = 1.0) -> float:
        return self.score * scale


@features
class OrderFeatures:
    id: int
    # Total in cents.
    total: int
    placed_at: datetime
'''

RESOLVERS = '''

@online(tags={{"team": "growth", "tier": {team}, "owner" "s": 1, 3: 4}}, cron="1h")
def get_age_{i}(uid: UserFeatures{i}.id, *rest, flag: bool = False) -> UserFeatures{i}.age:
    if uid:
        return 42
    return 0


@batch
def get_name_{i}(uid: UserFeatures{i}.id) -> UserFeatures{i}.name:
    return "user " + str(uid)


@stream(source={{"topic": "orders-{i}", "partitions": 8}}, max_staleness="5m")
async def order_total_{i}(
    oid: OrderFeatures.id,
    /,
    placed: OrderFeatures.placed_at = None,
    **options,
):
    """Stream resolver."""
    def scaled(x):
        return x * THRESHOLD["high"]
    return scaled(oid)


def helper_{i}(a, b=1, *args, c, **kw):
    if a:
        for x in args:
            return x
    else:
        return {{"a": a, "b": b}}
'''

NESTED = '''

def factory_{i}():
\t@features(name=f"dyn{{1}}")
\tclass Nested{i}:
\t\t# Nested field.
\t\tvalue: int
\t\tother = feature()
\treturn Nested{i}
'''


EDGE_HEADER = "from nolra.features import features, feature\nfrom nolra import online, offline\n"

# Small files for the corners that neither the corpus nor the generated
# project reaches often: line ends, non-ASCII text, comment blocks, decorator
# and parameter forms, dict keys, repeated fields, import forms.
EDGE_FILES = {
    "bom.py": "\ufeff" + EDGE_HEADER + """\
@features
class A:
    é: int = feature(ä=1)
@online(a=1)
def f(é, *  args, **  kw): return é
""",
    "crlf.py": (EDGE_HEADER + """\
@features
class A:
    # c
    x: int

@online
def f(x) :
    return x
""").replace("\n", "\r\n"),
    "non_ascii.py": EDGE_HEADER + """\
@features
class Ünïcode:
    größe: int
    ß = feature(b=1)

@online(a={'é': 'ü'})
def ƒ(α: 'ä', β=1) -> 'é':
    return '😀é'
""",
    "tabs_and_form_feed.py": EDGE_HEADER + """\
def outer():
\t@features
\tclass A:
\t\t# c
\t\tx: int

\t    \t
\t\ty = 1
\treturn A
\x0c
@features
class B:
    x: int
""",
    "comments.py": EDGE_HEADER + """\
@features
class A:
    # A

    # B
    x: int
    #
    y: int
    # A
    #
    # B
    z: int
    ##:owner: a
    # # :owner: b
    # :tags: a, b  c,,d
    # :tags:
    w: int
    v = 1  # note
    u: int; t: int
    if True:
        # inner
        pass
    # :owner:
    s: int
    # A
    #
    #
    r: int
    # :Owner: x
    q = (  # open
        # inside
        1)
    p: int
""",
    "decorator_forms.py": EDGE_HEADER + '''\
@ features
class A: x: int
@(features)
class B:
  x: int
@features(name='a' 'b')
class C: pass
@features(name=r'raw\\n', x=u'u')
class D: pass
@features(name=b'x')
class E: pass
@other
@features(name="""tri
ple""")
class F:
    """doc"""
    x: int
@(online)(a=1)
def f(): pass
@online
@offline(a=1)
def g(): pass
@features(name='x', name='y')
class G: pass
@x.features
class H: pass
@features(name=f'{x}')
class I: pass
''',
    "parameters.py": EDGE_HEADER + """\
@online
def f(a, /, b: int = 1, *args: int, c, **kw) : pass
def g(
    a,  # first (a)
    b=')',
) :
    return
def h(*, k): pass
async  def \\
  i(): return 1
def j() -> int: return 1
class K:
    @online
    def m(self): pass
def l(a, a2=(1, 2), *, b=[3]): return
""",
    "returns.py": EDGE_HEADER + """\
def f(x):
    if x:
        return 1
    def g():
        return 2
    try:
        return 3
    except E:
        return 4
    finally:
        pass
    match x:
        case 1:
            return 5
    while x:
        return
    else:
        return 6
    return g
def h():
    return
    return 1
""",
    "dict_keys.py": EDGE_HEADER + """\
@online(tags={'a': 1, 'b' 'c': 2, 3: 4, **x, 'a': 5, f'g': 6, b'h': 7, 'i\\n': {'j': 1}},
        o={}, p={1: 2}, q=dict(a=1))
def f(): pass
""",
    "fields.py": EDGE_HEADER + """\
@features
class A:
    x: int
    x = feature(a=1)
    y: int = feature(a=1)
    y = 3
    z = feature(a=1)
    z: str
    w: int
    w: str
    v = 1
    v = 2
    (p): int
    q += 1
    r = s = 1
    self.t: int = 1
    n: int = 5
""",
    "long_header.py": EDGE_HEADER + """\
@features(
    name='x',  # comment
    owner='y',
)
class A(
    Base,
):
    x: int
""",
    "aliases.py": """\
from nolra.features import features as fs
from nolra import online as resolver
from nolra.features import *
if True:
    from nolra import offline
@fs
class A: x: int
@features
class B: x: int
@resolver
def f(): pass
@offline
def g(): pass
@online
def h(): pass
""",
    "no_final_newline.py": EDGE_HEADER + "@features\nclass A:\n    x: int",
    "empty.py": "",
    "bom_first_line.py": "\ufeff@features\nclass A:\n    x: int\n" + EDGE_HEADER,
    "lone_cr.py": (EDGE_HEADER + "@features\nclass A:\n    # c\n    x: int\n\n@online\ndef f(x):\n"
                   "    return x\n").replace("\n", "\r"),
    "keywords_nfkc.py": EDGE_HEADER + "@online(\ufb01eld=1, n\u0303=2)\ndef f(): pass\n"
                        "@features(\ufb01eld=1)\nclass A:\n    x = feature(\ufb01eld=2)\n",
    # Paths that are no URI as written.
    "josé/文档.py": EDGE_HEADER + "@online\ndef f(): pass\n",
    "a%zz|b[c]{d}^e`f\"g<h>.py": EDGE_HEADER + "@online\ndef f(): pass\n",
    "a#1?x=2 3.py": EDGE_HEADER + "@online\ndef f(): pass\n",
}


def write_edge_files(root):
    """Writes EDGE_FILES under root/edge and returns their paths."""
    paths = []
    for name, text in EDGE_FILES.items():
        path = os.path.join(root, "edge", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        paths.append(path)
    return paths


def generated_file(i):
    """Source text of the i-th generated module: two feature classes, three
    resolvers and a helper; every 23rd with non-ASCII text, every 37th with a
    feature class nested in a function, every 50th with CRLF line ends."""
    accented = "größe_ü" if i % 23 == 0 else "height"
    text = HEADER.format(i=i) + FEATURE_CLASS.format(i=i, team=i % 7, accented=accented)
    text += RESOLVERS.format(i=i, team=i % 5)
    if i % 37 == 0:
        text += NESTED.format(i=i)
    if i % 50 == 0:
        text = text.replace("\n", "\r\n")
    return text


def generated_names(i):
    """(feature classes, resolvers) of the i-th generated module."""
    return [f"UserFeatures{i}", "OrderFeatures"], [f"get_age_{i}", f"get_name_{i}", f"order_total_{i}"]


def generated_module(i):
    return f"shop{i // 100}.orders{i}"


def write_generated_project(root, count):
    """Writes count modules under root (100 per package) and returns their paths."""
    paths = []
    for i in range(count):
        path = os.path.join(root, f"shop{i // 100}", f"orders{i}.py")
        if i % 100 == 0:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(os.path.join(os.path.dirname(path), "__init__.py"), "w") as f:
                f.write("")
        with open(path, "w", newline="") as f:
            f.write(generated_file(i))
        paths.append(path)
    return paths


def corpus_files(root):
    """Every .py file under root, in sorted order."""
    files = []
    for directory, subdirectories, names in os.walk(root):
        subdirectories.sort()
        files += [os.path.join(directory, n) for n in names if n.endswith(".py")]
    return sorted(files)


# Appended to a copy of each corpus file, so that its common decorators stand
# for nolra's: dataclasses become feature classes, properties and static and
# class methods resolvers, and lru_cache(maxsize=...) a resolver with keywords.
NOLRA_IMPORTS = (b"\nfrom nolra.features import features as dataclass, features as total_ordering\n"
                 b"from nolra import online as property, offline as staticmethod, stream as classmethod\n"
                 b"from nolra.features import online as lru_cache, stream as validator\n")


def write_decorated_copy(paths, source_root, target_root):
    """Copies the files under target_root with NOLRA_IMPORTS appended; returns the new paths."""
    copies = []
    for path in paths:
        copy = os.path.join(target_root, os.path.relpath(path, source_root))
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        with open(path, "rb") as f:
            data = f.read()
        with open(copy, "wb") as f:
            f.write(data + NOLRA_IMPORTS)
        copies.append(copy)
    return copies


def source_bytes(paths):
    return sum(os.path.getsize(p) for p in paths)
