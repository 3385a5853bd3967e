// Helpers shared by the parser's tests.
#ifndef PYPARSER_TESTS_TEST_UTIL_H_
#define PYPARSER_TESTS_TEST_UTIL_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/dump.h"
#include "pyparser/parser.h"
#include "small_stack.h"

namespace pyparser::testing {

// "ok" or the error as "MESSAGE at byte range S..E".
inline std::string verdict(std::string_view source) {
  ParseResult r = parse_module(source);
  return r.ok() ? "ok" : r.error().to_string();
}

inline bool accepts(std::string_view source) { return parse_module(source).ok(); }

// Runs fn on a thread with a stack of kThreadStackBytes, the size the
// indexing workers use, and waits for it.
inline void on_small_stack(std::function<void()> fn) { SmallStackThread().run(std::move(fn)); }

inline std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Trees far deeper than kMaxNestingDepth: the parser builds these chains in
// loops, without nesting. `nodes` counts every node of the tree.
struct DeepTree {
  const char* name;
  std::string source;
  size_t nodes;
};

inline std::vector<DeepTree> deep_trees() {
  constexpr size_t kLinks = 200000;
  return {
      // Expr, Name, an Attribute each.
      {"attribute chain", "a" + repeat(".b", kLinks) + "\n", 2 + kLinks},
      {"call chain", "a" + repeat("()", kLinks) + "\n", 2 + kLinks},
      // A Subscript and a Constant each.
      {"subscript chain", "a" + repeat("[0]", kLinks) + "\n", 2 + 2 * kLinks},
      // A BinOp and a Name each.
      {"binary operator chain", "a" + repeat(" + a", kLinks) + "\n", 2 + 2 * kLinks},
      // Assign and two Names; Attribute, Call, Subscript, BinOp, three Names each.
      {"mixed trailers and operators", "x = a" + repeat(".b(c)[d] * e", kLinks / 4) + "\n",
       3 + 7 * (kLinks / 4)},
      // If, Name, Pass each.
      {"elif chain", "if a:\n    pass\n" + repeat("elif a:\n    pass\n", kLinks / 2),
       3 * (kLinks / 2 + 1)},
  };
}

}  // namespace pyparser::testing

#endif  // PYPARSER_TESTS_TEST_UTIL_H_
