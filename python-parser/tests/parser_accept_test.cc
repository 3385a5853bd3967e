// Texts that CPython 3.13's ast.parse accepts, including ones that only its
// compiler would reject. Each must parse.
#include <gtest/gtest.h>

#include "test_util.h"

namespace pyparser {
namespace {

// Each case is a whole module text for which testing::verdict must return exactly "ok"; the groups
// run from soft keywords through parameters, expressions, compiler-only rejections and literals to
// line layout, and the last two cases check that an empty text and a lone comment with no final
// newline are still modules.
TEST(ParserAccepts, TrickyButValidText) {
  const char* cases[] = {
      // Soft keywords used as names and as keywords.
      "match = case = type = _ = 1\nmatch(x)\nmatch[a]: int\nprint(match, case)\n",
      "match x:\n    case 1 | 2 | -3 | 1+2j | 'a' 'b' | None | a.b.c:\n        pass\n",
      ("match (x, y):\n    case [1, *rest] | (a, *_):\n        pass\n    case {'k': v, **kw} if "
       "v:\n        pass\n"
       "    case Point(1, y=0) as p:\n        pass\n    case *a, b:\n        pass\n    case {}:\n  "
       "      pass\n"),
      "match *a, b:\n    case _:\n        pass\n",
      "type X = int\ntype Y[T: int = str, *Ts = *tuple[int], **P = [int]] = dict[T, P]\n",
      "def f[T, *Ts, **P](x: T, *args: *Ts, **kw: P.kwargs) -> T: ...\nclass C[T](Base[T]): pass\n",
      // Parameters in every order the grammar allows.
      "def f(a, /, b=1, *args, c, d=2, **kw): pass\ndef g(a=1, /, b=2, *, c, d=3): pass\n",
      "def f(**kw,): pass\ndef g(*a,): pass\nlambda: 0\nlambda a, /, *, b: 0\nlambda *a, **k: 0\n",
      // Expressions.
      "x = [y := 1, (z := 2)]\nf(a := 1)\na[b := 1]\nif (n := len(a)) > 10: pass\n",
      "x = *a, *b\nfor x in *a, *b: pass\nreturn *a, b\n",
      "a[1:2, ::3, *b]\na[*b]\na[()]\na[:, :]\n",
      "x = yield\nx = yield from y\nawait x\nasync def f():\n    async for a in b: pass\n    async "
      "with c as d: pass\n",
      "f(*a, b, *c, d=1, **e, f=2)\nf(x for x in y)\nf(a)(b)[c].d\n",
      // Name characters of Unicode 15.1: U+200C, U+200D, U+30FB, U+FF65, U+2EBF0.
      "a\xE2\x80\x8C\xE2\x80\x8D\xE3\x83\xBB\xEF\xBD\xA5 = \xF0\xAE\xAF\xB0\n",
      "(a()).b: int\n(1).c: int\n((a := 1)).b: int\n(a.b): int\n(a).b += 1\n(a).b = 1\n",
      "x = 1 if y else 2 if z else 3\nnot not not x\n-+~x ** -y\n",
      "[x for x in y if a if b for z in w]\n{k: v for k, v in d}\n{x async for x in y}\n",
      "x = (yield)\ndel (a), [b], c.d, e[f]\ndel ()\n() = []\n[] = ()\n",
      "with (a as b, c as d,): pass\nwith (a, b) as c: pass\nwith (yield): pass\nwith a, (b): "
      "pass\n",
      "try:\n    pass\nexcept* E:\n    pass\n",
      "try:\n    pass\nexcept E as e:\n    pass\nelse:\n    pass\nfinally:\n    pass\n",
      "@a.b(c)\n@(d := e)\n@f[0] or g\nclass C: pass\n",
      "from . import a\nfrom .. a import (b as c, d,)\nfrom ... import *\nimport a . b as c\n",
      "global a, b\nnonlocal c\nassert x, 'y'\nraise\nraise E from None\n",
      // Things only the compiler rejects.
      "*a = 1\n*a\na = *b\ndef f(a, a): pass\nf(a=1, a=2)\nreturn\nbreak\nyield\n",
      "__debug__ = 1\nasync for x in y: pass\n[x async for x in y]\n",
      // Literals and strings.
      "x = 0, 00, 0_0, 0x_1f, 0o7_7, 0b1, 1_0.5e-1_0, 1j, 1.J, 1if 1 else 2\n",
      "s = 'a' \"b\" '''c''' r'\\d' u'e'\nb = b'f' rb'g' Br'h'\n",
      "s = f'{x!r:>{w}.{p}}' f\"{'nested'}\" f'{x=}' f'''{\n    x # comment\n}''' rf'\\{x}'\n",
      "s = f'{f\"{f'{1}'}\"}' f'{x:{y}}' f'{{}}' f'{ {1: 2}[1] }' f'{x!s:}' f'{*a,}'\n",
      "s = '\\N{LATIN SMALL LETTER A}\\N{latin small letter b}\\x41\\u0042\\U00000043\\101\\q'\n",
      // Lines, continuations, indentation.
      "if x:\n\tpass\n\n# comment\n   \t\n\f\nelse:\n        pass\n",
      "x = [\n  1,\n\n# c\n  2]\ny = \\\n  3\n",
      "\xEF\xBB\xBFx = 1\r\ny = 2\rz = 3",
      "\xC3\xA9t\xC3\xA9 = 1\n\xEF\xAC\x81 = 2\n",
      "",
      "# only a comment",
  };
  // The cases are C strings, so a NUL byte inside one would cut the text short there; each source
  // is streamed into the failure message so that a failing case names itself.
  for (const char* source : cases) {
    EXPECT_EQ(testing::verdict(source), "ok") << source;
  }
}

// The name's text comes back normalised to "fi" while its range, 0..3, still spans the ligature's
// three source bytes: ranges index the original text, and text() gives the normalised name.
TEST(ParserAccepts, NonAsciiIdentifiersAreNormalised) {
  ParseResult r = parse_module("\xEF\xAC\x81 = 1\n");  // U+FB01 LATIN SMALL LIGATURE FI
  ASSERT_TRUE(r.ok());
  // Each ASSERT_NE stops the test before a null node would be dereferenced on the following line.
  const auto* assign = dyn_cast<Assign>(r.module().body()[0]);
  ASSERT_NE(assign, nullptr);
  const auto* name = dyn_cast<Name>(assign->targets[0]);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(r.module().text(*name), "fi");
  EXPECT_EQ(name->range(), (TextRange{0, 3}));
}

// The dot counts sit at and just past 16 bits (0xFFFF, 0x10000, 0x10003) and go on to a million,
// and level() must equal each one, so a level narrower than 32 bits would fail here.
TEST(ParserAccepts, RelativeImportLevelHasNoLimitButTheText) {
  for (uint32_t dots : {1u, 0xFFFFu, 0x10000u, 0x10003u, 1000000u}) {
    // Ellipsis tokens count three levels each.
    std::string source = "from " + std::string(dots, '.') + "a import b\n";
    ParseResult r = parse_module(source);
    ASSERT_TRUE(r.ok()) << dots << " dots: " << r.error().to_string();
    const auto* from = dyn_cast<ImportFrom>(r.module().body()[0]);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->level(), dots);
    // The statement's range stops before the trailing newline: with one dot the source "from .a
    // import b\n" is 17 bytes and the range is 0..16.
    EXPECT_EQ(from->range(), (TextRange{0, static_cast<uint32_t>(source.size() - 1)}));
  }
}

// string_value gives a literal's decoded value, joining implicitly concatenated parts, while
// is_single_str_literal is true only for a str constant written as one part; u'q' counts as one,
// but bytes and f-strings do not.
TEST(ParserAccepts, StringValuesAndParts) {
  ParseResult r =
      parse_module("a = 'x\\ty' \"z\"\nb = r'\\n'\nc = b'\\x00\\xff'\nd = u'q'\ne = f'{x}'\n");
  ASSERT_TRUE(r.ok());
  const Module& m = r.module();
  // static_cast does no check, so this relies on every statement of the text being an Assign; only
  // the values are checked by kind.
  auto value = [&](int i) { return static_cast<const Assign*>(m.body()[i])->value; };
  const auto* a = dyn_cast<Constant>(value(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(m.string_value(*a), "x\tyz");
  // 'x\ty' and "z" are kept as two parts, which is why the constant is not a single str literal
  // even though its value is one string.
  EXPECT_EQ(a->parts.size(), 2u);
  EXPECT_FALSE(Module::is_single_str_literal(a));
  const auto* b = dyn_cast<Constant>(value(1));
  EXPECT_EQ(m.string_value(*b), "\\n");
  EXPECT_TRUE(Module::is_single_str_literal(b));
  EXPECT_TRUE(b->parts[0].is_raw());
  const auto* c = dyn_cast<Constant>(value(2));
  EXPECT_EQ(c->value_kind(), ConstantKind::kBytes);
  // The expected value is built with an explicit length of 2 so that the NUL byte is kept rather
  // than ending the string.
  EXPECT_EQ(m.string_value(*c), std::string("\x00\xff", 2));
  EXPECT_FALSE(Module::is_single_str_literal(c));
  const auto* d = dyn_cast<Constant>(value(3));
  EXPECT_TRUE(d->has_u_kind());
  EXPECT_TRUE(Module::is_single_str_literal(d));
  EXPECT_EQ(value(4)->kind, NodeKind::kJoinedStr);
  EXPECT_FALSE(Module::is_single_str_literal(value(4)));
}

TEST(ParserAccepts, CallKeywordsDictItemsAndParameters) {
  ParseResult r =
      parse_module("f(a, name = 1, **kw)\nx = {'k': 1, **m}\ndef g(a, *b: int, c=2, **d): pass\n");
  ASSERT_TRUE(r.ok());
  const Module& m = r.module();
  const auto* call = dyn_cast<Call>(static_cast<const ExprStmt*>(m.body()[0])->value);
  ASSERT_EQ(call->keywords.size(), 2u);
  EXPECT_EQ(m.text(call->keywords[0]->arg), "name");
  // The keyword's range, 5..13, covers "name = 1" with its spaces, from the name's first byte to
  // the end of the value.
  EXPECT_EQ(call->keywords[0]->range(), (TextRange{5, 13}));
  // The **kw entry is also a keyword, but one with an empty arg, which is how a double-star
  // argument is told apart from a named one.
  EXPECT_FALSE(call->keywords[1]->arg);
  const auto* dict = dyn_cast<Dict>(static_cast<const Assign*>(m.body()[1])->value);
  ASSERT_EQ(dict->keys.size(), 2u);
  // A **m item in a dict shows up as a null key at its own position among the keys.
  EXPECT_EQ(dict->keys[1], nullptr);
  const auto* def = dyn_cast<FunctionDef>(m.body()[2]);
  const Arguments* args = def->args;
  // The arguments' range takes in both parentheses, while the vararg and kwarg ranges take in
  // their star prefixes and, for b, the annotation.
  EXPECT_EQ(m.slice(args->range()), "(a, *b: int, c=2, **d)");
  EXPECT_EQ(m.slice(args->vararg->range()), "*b: int");
  EXPECT_EQ(m.slice(args->kwarg->range()), "**d");
  // Only c comes after *b, so kw_defaults has one entry, for c's default of 2.
  EXPECT_EQ(args->kw_defaults.size(), 1u);
}

}  // namespace
}  // namespace pyparser
