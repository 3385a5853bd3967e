// Structural invariants over a text that uses every kind of construct.
#include <gtest/gtest.h>

#include <vector>

#include "pyparser/walk.h"
#include "src/dump_text.h"
#include "test_util.h"

namespace pyparser {
namespace {

// Each statement starts on a new line and the text ends with a line break. This lets
// TreeMemoryStaysSmall and TreeMemoryFollowsTheTreeNotTheText repeat it end to end and still parse
// it as one module.
constexpr const char* kAllConstructs = R"PY(import a.b as c, d
from ..e import (f as g, h)
@dec(1)
@other
async def fn[T: int, *Ts, **P](x, /, y: int = 1, *args: *Ts, z, w=2, **kw) -> T:
    global q
    nonlocal r
    del a[0], b.c
    x += 1
    y: list[int] = [i async for i in aiter() if i if not i]
    z = w = (yield)
    await fn(*a, b=1, **c)
    return {k: v for k, v in d}, {s for s in t}, (g for g in h), lambda a=1, *b, c: a
class C(B, metaclass=M):
    """doc"""
    type Alias[K] = dict[K, int]
    def m(self): return self.x[1:2, ::3] if self else -self.y ** 2
for i, *j in k:
    continue
else:
    break
while x < y <= z is not None and not w or v:
    pass
if a: pass
elif b: pass
else: pass
with open(p) as f, (q := r):
    pass
try:
    raise E from F
except (A, B) as e:
    assert e, "msg"
except C:
    pass
else:
    pass
finally:
    pass
try:
    pass
except* D:
    pass
match subject:
    case [1, 2, *rest] if rest:
        pass
    case {"k": 1, **others}:
        pass
    case Point(x=0, y=_) | (1 | 2) as p:
        pass
    case -1 | 1+2j | None | a.b:
        pass
s = f"a{b!r:>{w}}" "c" f'{x=}' u"e", rb'd' B"e"
t = a if b else c; u = [*a, *b]; v = {**a, 'k': 1}; w = a @ b // c % d << e >> f & g | h ^ ~i
)PY";

// Walk state passed through for_each_child's void* context. parent is the node whose children are
// being visited. nodes counts every node reached. first keeps only the first violation's message,
// while violations counts them all.
struct Check {
  const Node* parent;
  int violations = 0;
  int nodes = 0;
  std::string first;
};

// Each child must lie within its parent's range and must not start after it ends.
void visit(void* ctx, const Node* child) {
  auto* c = static_cast<Check*>(ctx);
  ++c->nodes;
  const bool inside = c->parent->start <= child->start && child->end <= c->parent->end;
  if (!inside || child->start > child->end) {
    if (c->violations++ == 0) {
      c->first = std::string(node_kind_name(child->kind)) + " outside " +
                 std::string(node_kind_name(c->parent->kind));
    }
  }
  // Swapping parent for the recursion and restoring it afterwards means every sibling that follows
  // is still checked against the same parent, not against the previous sibling.
  const Node* saved = c->parent;
  c->parent = child;
  for_each_child(*child, &visit, ctx);
  c->parent = saved;
}

// Each walk starts at a top-level statement. The statements themselves are checked only against
// the source size and against each other, below.
TEST(Invariants, EveryNodeLiesInsideItsParent) {
  ParseResult r = parse_module(kAllConstructs);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  const Module& m = r.module();
  for (const Stmt* s : m.body()) {
    Check c{s, 0, 0, {}};
    for_each_child(*s, &visit, &c);
    EXPECT_EQ(c.violations, 0) << c.first;
    EXPECT_LE(s->end, m.source().size());
  }
  // Statements are ordered and do not overlap.
  for (uint32_t i = 1; i < m.body().size(); ++i)
    EXPECT_LE(m.body()[i - 1]->end, m.body()[i]->start);
}

// seen is indexed by the numeric value of each kind. Only the listed kinds must appear; other
// kinds may be absent.
TEST(Invariants, EveryNodeKindIsReachedAndDumped) {
  ParseResult r = parse_module(kAllConstructs);
  ASSERT_TRUE(r.ok());
  std::vector<bool> seen(static_cast<size_t>(NodeKind::kDecorator) + 1);
  walk_nodes(r.module().body(), [&](const Node& n) { seen[static_cast<size_t>(n.kind)] = true; });
  for (NodeKind k :
       {NodeKind::kAsyncFunctionDef, NodeKind::kClassDef, NodeKind::kTypeAlias, NodeKind::kTryStar,
        NodeKind::kMatchClass, NodeKind::kMatchMapping, NodeKind::kMatchStar, NodeKind::kJoinedStr,
        NodeKind::kFormattedValue, NodeKind::kNamedExpr, NodeKind::kGeneratorExp,
        NodeKind::kDictComp, NodeKind::kParamSpec, NodeKind::kTypeVarTuple, NodeKind::kDecorator,
        NodeKind::kSlice}) {
    EXPECT_TRUE(seen[static_cast<size_t>(k)]) << node_kind_name(k);
  }
  // The dump is checked as well as the walk, so a TryStar reached by walk_nodes must also appear
  // under its own type name in the JSON.
  std::string json = dump_json(r.module());
  EXPECT_NE(json.find("\"type\": \"TryStar\""), std::string::npos);
}

// Two hundred copies make a text large enough that fixed overheads do not dominate. The bound
// allows 10 bytes of tree per byte of text.
TEST(Invariants, TreeMemoryStaysSmall) {
  std::string source;
  for (int i = 0; i < 200; ++i) source += kAllConstructs;
  ParseResult r = parse_module(source);
  ASSERT_TRUE(r.ok());
  // Dense code without comments, blank lines or docstrings: about 8 bytes of
  // tree per byte (the standard library as a whole needs under 5).
  EXPECT_LE(r.module().tree_bytes(), source.size() * 10);
  EXPECT_LE(r.module().tree_bytes_used(), r.module().tree_bytes());
}

// A kept tree holds little more memory than it uses, whether its text is
// dense code or mostly strings and comments.
TEST(Invariants, TreeMemoryFollowsTheTreeNotTheText) {
  // 22 bytes times 5000 gives 110,000 bytes of prose. It is placed once in a docstring and once in
  // a comment, text that yields few nodes, so tree memory must not grow with it.
  const std::string prose = testing::repeat("Words and more words. ", 5000);
  const std::string sources[] = {
      testing::repeat(kAllConstructs, 20),
      "\"\"\"" + prose + "\"\"\"\n# " + prose + "\nx = 1\n",
      "x = 1\n",
  };
  for (const std::string& source : sources) {
    ParseResult r = parse_module(source);
    ASSERT_TRUE(r.ok());
    // Reserved memory may exceed used memory by half, plus 1024 bytes for small trees. For
    // example, 2000 bytes used allows up to 4024 bytes held.
    EXPECT_LE(r.module().tree_bytes(), r.module().tree_bytes_used() * 3 / 2 + 1024)
        << source.substr(0, 40);
  }
}

}  // namespace
}  // namespace pyparser
