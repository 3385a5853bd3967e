/*
 * Tests the two tree walkers. walk_statements must reach statements nested in every compound body
 * in source order, and walk_nodes must visit each node before its children. Both must finish on
 * trees hundreds of thousands of levels deep while running on the small worker stack, so they
 * cannot recurse once per level.
 */
#include "pyparser/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/dump_text.h"
#include "test_util.h"

namespace pyparser {
namespace {

TEST(Walk, VisitsNestedBodiesInSourceOrder) {
  const char* text =
      "def a():\n"
      "    def b(): return 1\n"
      "    return b\n"
      "class C:\n"
      "    def m(self): pass\n"
      "if x:\n"
      "    def i1(): pass\n"
      "elif y:\n"
      "    def i2(): pass\n"
      "else:\n"
      "    def i3(): pass\n"
      "for v in w:\n"
      "    def f1(): pass\n"
      "else:\n"
      "    def f2(): pass\n"
      "try:\n"
      "    def t1(): pass\n"
      "except E:\n"
      "    def t2(): pass\n"
      "else:\n"
      "    def t3(): pass\n"
      "finally:\n"
      "    def t4(): pass\n"
      "with c:\n"
      "    def w1(): pass\n"
      "match s:\n"
      "    case 1:\n"
      "        def m1(): pass\n"
      "    case _:\n"
      "        class M2: pass\n"
      "while z:\n"
      "    def l1(): pass\n"
      "f = lambda: 0\n";
  ParseResult r = parse_module(text);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  std::vector<std::string> names;
  int returns = 0;
  walk_statements(r.module().body(), [&](const Stmt& s) {
    if (const auto* f = dyn_cast<FunctionDef>(&s)) names.emplace_back(r.module().text(f->name));
    if (const auto* c = dyn_cast<ClassDef>(&s)) names.emplace_back(r.module().text(c->name));
    if (s.kind == NodeKind::kReturn) ++returns;
  });
  // Bodies, else-branches, handlers, finally and match cases are all entered. The lambda in the
  // last line yields no name because it is an expression, not a statement.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C", "m", "i1", "i2", "i3", "f1", "f2", "t1",
                                             "t2", "t3", "t4", "w1", "m1", "M2", "l1"}));
  // The two returns are "return 1" in b and "return b" in a. A lambda body is an expression, so it
  // adds no Return.
  EXPECT_EQ(returns, 2);
}

TEST(Walk, StatementsOfAnElifChainOnASmallStack) {
  constexpr size_t kElifs = 100000;
  const std::string text =
      "if a:\n    x = 0\n" + testing::repeat("elif a:\n    x = 1\n", kElifs) + "else:\n    y = 2\n";
  ParseResult r = parse_module(text);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  testing::on_small_stack([&] {
    size_t ifs = 0;
    size_t assignments = 0;
    uint32_t last_start = 0;
    bool in_order = true;
    walk_statements(r.module().body(), [&](const Stmt& s) {
      if (s.kind == NodeKind::kIf) ++ifs;
      if (s.kind == NodeKind::kAssign) ++assignments;
      // Start offsets never decrease, so each nested elif is visited after the If that holds it.
      in_order = in_order && s.start >= last_start;
      last_start = s.start;
    });
    EXPECT_EQ(ifs, kElifs + 1);
    EXPECT_EQ(assignments, kElifs + 2);
    EXPECT_TRUE(in_order);
  });
}

std::vector<std::string> node_kinds(std::string_view text) {
  ParseResult r = parse_module(text);
  EXPECT_TRUE(r.ok()) << r.error().to_string();
  std::vector<std::string> kinds;
  // On a parse failure the EXPECT above records it, and an empty list is returned.
  if (r.ok())
    walk_nodes(r.module().body(),
               [&](const Node& n) { kinds.emplace_back(node_kind_name(n.kind)); });
  return kinds;
}

TEST(Walk, NodesEachBeforeItsChildrenInFieldOrder) {
  // The target Name comes first, then the value. Attribute's child is its Subscript and
  // Subscript's is its Call, whose f, a and keyword (with b) come before the slice c; the
  // attribute name d is no node.
  EXPECT_EQ(
      node_kinds("x = f(a, k=b)[c].d + -e\n"),
      (std::vector<std::string>{"Assign", "Name", "BinOp", "Attribute", "Subscript", "Call", "Name",
                                "Name", "keyword", "Name", "Name", "UnaryOp", "Name"}));
  EXPECT_EQ(node_kinds("@d\ndef f(a=1) -> r:\n    return a\nif t:\n    pass\n"),
            (std::vector<std::string>{"FunctionDef", "decorator", "Name", "arguments", "arg",
                                      "Constant", "Name", "Return", "Name", "If", "Name", "Pass"}));
}

TEST(Walk, NodesOfDeepTreesOnASmallStack) {
  for (const testing::DeepTree& tree : testing::deep_trees()) {
    ParseResult r = parse_module(tree.source);
    ASSERT_TRUE(r.ok()) << tree.name << ": " << r.error().to_string();
    testing::on_small_stack([&] {
      size_t nodes = 0;
      walk_nodes(r.module().body(), [&](const Node&) { ++nodes; });
      // The counts come from DeepTree::nodes, e.g. 2 + 200000 for the attribute chain.
      EXPECT_EQ(nodes, tree.nodes) << tree.name;
    });
  }
}

}  // namespace
}  // namespace pyparser
