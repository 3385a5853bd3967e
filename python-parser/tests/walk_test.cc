#include "pyparser/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pyparser/parser.h"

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
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C", "m", "i1", "i2", "i3", "f1", "f2", "t1", "t2", "t3", "t4",
                                             "w1", "m1", "M2", "l1"}));
  EXPECT_EQ(returns, 2);
}

}  // namespace
}  // namespace pyparser
