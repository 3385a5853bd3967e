// Hostile and extreme inputs end in a tree or a syntax error, never a crash,
// also on a thread with a stack of kThreadStackBytes (the size the indexing
// workers use).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pyparser/lexer.h"
#include "src/unicode.h"
#include "test_util.h"

namespace pyparser {
namespace {

using testing::on_small_stack;
using testing::repeat;

// Each case pairs an input with whether it must parse: deep nesting, such as 100,000 minus signs,
// nots or lambdas, must end in an error while 3,000 or 1,000 still parse, so the depth limits lie
// between those counts; long flat chains, a megabyte on one line and 20,000 elifs must parse.
TEST(Robustness, PathologicalTextsOnA2MiBStack) {
  struct Case {
    std::string name;
    std::string source;
    bool accepted;
  };
  std::vector<Case> cases = {
      {"100,000 unary minus signs", repeat("-", 100000) + "1", false},
      {"3,000 unary minus signs", repeat("-", 3000) + "1", true},
      {"100,000 nots", repeat("not ", 100000) + "x", false},
      {"3,000 nots", repeat("not ", 3000) + "x", true},
      {"100,000 nested lambdas", repeat("lambda: ", 100000) + "x", false},
      {"1,000 nested lambdas", repeat("lambda: ", 1000) + "x", true},
      {"100,000 conditional expressions", repeat("a if b else ", 100000) + "c", false},
      {"100,000 powers", repeat("2**", 100000) + "2", false},
      {"100,000 open parentheses", repeat("(", 100000), false},
      {"100,000 open brackets and braces", repeat("[{", 50000), false},
      {"deeply nested f-strings", repeat("f'{", 200) + "1" + repeat("}'", 200), false},
      {"a megabyte on one line", "x = [" + repeat("1, ", 350000) + "]", true},
      {"a long attribute chain", "a" + repeat(".b", 100000), true},
      {"a long call chain", "a" + repeat("()", 100000), true},
      {"long binary chains", "x = a" + repeat(" + a", 100000) + repeat(" and b", 100000), true},
      {"many elifs", "if a: pass\n" + repeat("elif b: pass\n", 20000), true},
      {"a NUL byte", std::string("x = 1\0", 6), false},
      {"many statements", repeat("x = 1; y = 2\n", 50000), true},
  };
  for (const Case& c : cases) {
    // For every rejected case the error range must also be well formed: start no greater than end,
    // and end within the source.
    on_small_stack([&] {
      ParseResult r = parse_module(c.source);
      EXPECT_EQ(r.ok(), c.accepted) << c.name << ": " << (r.ok() ? "ok" : r.error().to_string());
      if (!r.ok()) {
        EXPECT_LE(r.error().range.start, r.error().range.end) << c.name;
        EXPECT_LE(r.error().range.end, c.source.size()) << c.name;
      }
    });
  }
}

// Counts non-overlapping matches by resuming each search just past the previous match: "aaaa"
// holds "aa" twice, not three times.
size_t occurrences(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size()))
    ++count;
  return count;
}

// Only dump_json runs on the small stack, since parsing happens beforehand on the test's own
// stack, so this tests the dumper's depth handling alone; the brace counts must also balance and
// the dump must end with the Module's type_ignores.
TEST(Robustness, DumpOfDeepTreesOnA2MiBStack) {
  for (const testing::DeepTree& tree : testing::deep_trees()) {
    ParseResult r = parse_module(tree.source);
    ASSERT_TRUE(r.ok()) << tree.name << ": " << r.error().to_string();
    on_small_stack([&] {
      const std::string json = dump_json(r.module());
      // One object per node and the Module's, each closed.
      EXPECT_EQ(occurrences(json, "{\"type\": "), tree.nodes + 1) << tree.name;
      EXPECT_EQ(occurrences(json, "{"), occurrences(json, "}")) << tree.name;
      EXPECT_TRUE(json.ends_with(", \"type_ignores\": []}")) << tree.name;
    });
  }
}

// A fixed seed makes every run produce the same texts, so a failure repeats; a crash is the
// failure looked for, and rejected texts are only checked for an error end within the text.
TEST(Robustness, RandomBytesAndMutationsNeverCrash) {
  std::mt19937 rng(12345);
  const std::string seed_text =
      "def f(a, *b, **c):\n    return [x async for x in y if x] + {k: v for k, v in d}\n"
      "match x:\n    case [1, *r] | {'a': _}: pass\ns = f'{a!r:>{w}}' b'x'\nclass C(B): x: int = "
      "1\n";
  // The literal ends in an explicit NUL plus its own terminator; sizeof alphabet - 1 drops only
  // the terminator, so the explicit NUL can still be picked.
  const char alphabet[] = "()[]{}:;,.=+-*/%@&|^~!<>'\"#\\ \t\n\r\fafrbuxej_019$?`\xC3\xA9\0";
  on_small_stack([&] {
    for (int i = 0; i < 3000; ++i) {
      std::string s = seed_text;
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        // at can equal s.size(), so an insert may append at the end, while delete and replace skip
        // that position.
        size_t at = rng() % (s.size() + 1);
        char c = alphabet[rng() % (sizeof alphabet - 1)];
        switch (rng() % 3) {
          case 0:
            if (at < s.size()) s.erase(at, 1);
            break;
          case 1:
            s.insert(s.begin() + static_cast<long>(at), c);
            break;
          default:
            if (at < s.size()) s[at] = c;
            break;
        }
      }
      ParseResult r = parse_module(s);
      if (!r.ok()) {
        ASSERT_LE(r.error().range.end, s.size()) << s;
      }
    }
    for (int i = 0; i < 2000; ++i) {
      // rng() % 64 gives lengths from 0 to 63 bytes, the empty text included.
      std::string s(rng() % 64, '\0');
      for (char& c : s) c = static_cast<char>(rng() & 0xFF);
      ParseResult r = parse_module(s);
      if (!r.ok()) {
        ASSERT_LE(r.error().range.end, s.size());
      }
    }
  });
}

// The limit is inclusive: kMaxBracketDepth nested parentheses parse and one more does not; the
// expected byte range 200..201 is written out rather than derived from the constant.
TEST(Robustness, BracketLimitBoundary) {
  auto nested = [](int n) { return repeat("(", n) + "1" + repeat(")", n); };
  EXPECT_TRUE(testing::accepts(nested(kMaxBracketDepth)));
  EXPECT_EQ(testing::verdict(nested(kMaxBracketDepth + 1)),
            "too many nested parentheses at byte range 200..201");
}

// nested(levels) writes levels if-lines, the i-th indented by i spaces, then a pass indented by
// levels: nested(2) is "if 1:\n if 1:\n  pass\n".
TEST(Robustness, IndentationLimitBoundary) {
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += std::string(i, ' ') + "if 1:\n";
    return s + std::string(levels, ' ') + "pass\n";
  };
  // The base level counts: 99 nested blocks fit in 100 levels.
  EXPECT_TRUE(testing::accepts(nested(kMaxIndentLevels - 1)));
  ParseResult r = parse_module(nested(kMaxIndentLevels));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "too many levels of indentation");
}

// Here the limit is exclusive: kMaxFStringNesting - 1 nested f-strings parse and
// kMaxFStringNesting do not; nested(2) is "f'{f'{1}'}'".
TEST(Robustness, FStringNestingLimitBoundary) {
  auto nested = [](int n) { return repeat("f'{", n) + "1" + repeat("}'", n); };
  EXPECT_TRUE(testing::accepts(nested(kMaxFStringNesting - 1)));
  EXPECT_FALSE(testing::accepts(nested(kMaxFStringNesting)));
}

// "\u00E9" and then combining acutes: one stretch without a normalization
// boundary, which NFKC can take whole up to internal::kNfkcPieceBytes. Names
// of hundreds of MiB take seconds to lex and normalise: labelled slow.
TEST(SlowLimits, NameNormalizationBoundary) {
  const auto assignment = [](size_t name_bytes) {
    return "\u00E9" + repeat("\u0301", (name_bytes - 2) / 2) + " = 1\n";
  };
  constexpr size_t kLongest = internal::kNfkcPieceBytes;
  EXPECT_TRUE(testing::accepts(assignment(kLongest)));
  EXPECT_EQ(testing::verdict(assignment(kLongest + 2)),
            "identifier too long to normalize at byte range 0.." + std::to_string(kLongest + 2));
}

}  // namespace
}  // namespace pyparser
