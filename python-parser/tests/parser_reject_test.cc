// Texts that CPython 3.13's ast.parse rejects: each gives our error, with
// its message and range.
#include <gtest/gtest.h>

#include "test_util.h"

namespace pyparser {
namespace {

// message is matched as a substring of the error's message, so a case needs only a distinctive
// part of it, but range must match exactly; ranges are half-open byte offsets, so "f() = 1" with
// 0..3 covers "f()".
struct RejectCase {
  const char* source;
  const char* message;  // a part of the message
  TextRange range;
};

// An ASSERT inside a helper returns only from check, not from the TEST, so a case that
// unexpectedly parses is reported and the remaining cases still run.
void check(const RejectCase& c) {
  ParseResult r = parse_module(c.source);
  ASSERT_FALSE(r.ok()) << c.source;
  EXPECT_NE(r.error().message.find(c.message), std::string::npos)
      << c.source << ": " << r.error().to_string();
  EXPECT_EQ(r.error().range, c.range) << c.source << ": " << r.error().to_string();
}

// Each range marks the offending target rather than the whole statement: "(a := 1) = 2" gives
// 1..7, inside the parentheses, and "x = yield = 1" gives 4..9, just the yield.
TEST(ParserRejects, InvalidTargets) {
  const RejectCase cases[] = {
      {"f() = 1", "cannot assign to function call", {0, 3}},
      {"a + 1 = 2", "cannot assign to expression", {0, 5}},
      {"(a := 1) = 2", "cannot assign to named expression", {1, 7}},
      {"x = yield = 1", "cannot assign to yield expression", {4, 9}},
      {"del *a", "cannot delete starred", {4, 6}},
      {"del f()", "cannot delete function call", {4, 7}},
      {"a, b += 1", "illegal expression for augmented assignment", {0, 4}},
      {"a, b: int", "only single target (not tuple) can be annotated", {0, 4}},
      {"[a]: int", "only single target (not list) can be annotated", {0, 3}},
      {"(a).b: int", "illegal target for annotation", {0, 5}},
      {"((x.y))(z)[0]: int = 1", "illegal target for annotation", {0, 13}},
      {"for f() in x: pass", "cannot assign to function call", {4, 7}},
      {"with a as f(): pass", "cannot assign to function call", {10, 13}},
      {"[x for 1 in y]", "cannot assign to literal", {7, 8}},
      {"f(a.b := 1)", "cannot use assignment expressions with attribute", {2, 5}},
  };
  for (const RejectCase& c : cases) check(c);
}

// An error can mark an empty range: "x = 1 if y" is 10 bytes long and reports 10..10 at its very
// end, where 'else' was expected; "print 'x'" marks the string at 6..9.
TEST(ParserRejects, MisplacedConstructs) {
  const RejectCase cases[] = {
      {"x := 1", "invalid syntax", {2, 4}},
      {"(*a)", "cannot use starred expression here", {1, 3}},
      {"f(x for x in y, 1)", "generator expression must be parenthesized", {2, 14}},
      {"f(a=1, b)", "positional argument follows keyword argument", {7, 8}},
      {"f(**a, *b)", "iterable argument unpacking follows keyword argument unpacking", {7, 8}},
      {"f(a.b=1)", "expression cannot contain assignment", {2, 5}},
      {"class A(x for x in y): pass", "generator expression must be parenthesized", {8, 9}},
      {"[*a for a in b]", "iterable unpacking cannot be used in comprehension", {1, 3}},
      {"x = 1 if y", "expected 'else' after 'if' expression", {10, 10}},
      {"await await x", "invalid syntax", {6, 11}},
      {"print 'x'", "invalid syntax", {6, 9}},
      {"1 = 1\n", "cannot assign to literal", {0, 1}},
      {"b'a' 'b'", "cannot mix bytes and nonbytes literals", {0, 8}},
  };
  for (const RejectCase& c : cases) check(c);
}

TEST(ParserRejects, ParameterOrder) {
  const RejectCase cases[] = {
      {"def f(a=1, b): pass",
       "parameter without a default follows parameter with a default",
       {11, 12}},
      {"def f(*): pass", "named arguments must follow bare *", {7, 8}},
      {"def f(*, **k): pass", "named arguments must follow bare *", {12, 13}},
      {"def f(**k, a): pass", "arguments cannot follow var-keyword argument", {11, 12}},
      {"def f(/, a): pass", "at least one argument must precede /", {6, 7}},
      {"def f(*a, /): pass", "/ must be ahead of *", {10, 11}},
      {"def f(*a=1): pass", "var-positional argument cannot have default value", {8, 9}},
      {"lambda *: 0", "named arguments must follow bare *", {8, 9}},
      {"def f[](): pass", "type parameter list cannot be empty", {5, 7}},
  };
  for (const RejectCase& c : cases) check(c);
}

// "try:\n    pass\n" is 14 bytes long and reports the empty range 14..14 at its end; "if x:\npass"
// marks the unindented pass on the next line, 6..10.
TEST(ParserRejects, BlocksAndStatements) {
  const RejectCase cases[] = {
      {"if x:\npass", "expected an indented block", {6, 10}},
      {" x = 1", "unexpected indent", {1, 1}},
      {"if x: if y: pass", "invalid syntax", {6, 8}},
      {"try:\n    pass\n", "expected 'except' or 'finally' block", {14, 14}},
      {"try:\n pass\nexcept* E:\n pass\nexcept F:\n pass",
       "cannot have both 'except' and 'except*'",
       {28, 34}},
      {"try:\n pass\nexcept*:\n pass", "invalid syntax", {18, 19}},
      {"try:\n pass\nexcept A, B:\n pass",
       "multiple exception types must be parenthesized",
       {19, 20}},
      {"from a import b,", "trailing comma not allowed without surrounding parentheses", {16, 16}},
      {"from a import (*)", "expected a name to import", {15, 16}},
      {"@f\nx = 1", "expected 'def' or 'class' after decorators", {3, 4}},
      {"async x = 1", "expected 'def', 'for' or 'with' after 'async'", {6, 7}},
      {"match x:\n    case *a: pass", "star pattern outside a sequence pattern", {18, 20}},
      {"match x:\n    case 1+1: pass", "imaginary number required in complex literal", {20, 21}},
      {"match x:\n    case -1j+1j: pass", "real number required in complex literal", {18, 21}},
      {"match x:\n    case a(b=1, 2): pass",
       "positional patterns follow keyword patterns",
       {25, 26}},
      {"f'{}'", "f-string: valid expression required before '}'", {3, 4}},
      {"f'{x!z}'", "f-string: invalid conversion character 'z'", {5, 6}},
      {"f'{x:{y:{z:{w}}}}'", "f-string: expressions nested too deeply", {10, 11}},
      {"f'{lambda x:1}'", "invalid syntax", {12, 13}},
  };
  for (const RejectCase& c : cases) check(c);
}

TEST(ParserRejects, SyntaxErrorBeforeALexicalErrorComesFirst) {
  // CPython reads tokens lazily: the error on line 1 is found first.
  check({"x = = 1\ns = 'unterminated\n", "invalid syntax", {4, 5}});
  check({"x = 1\ns = 'unterminated\n", "unterminated string literal", {10, 23}});
}

}  // namespace
}  // namespace pyparser
