// Parsing with a ParseScratch: the same results as without, whatever came
// before, and bounded memory kept between parses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/arena_pool.h"
#include "test_util.h"

namespace pyparser {
namespace {

// The verdict and, for a tree, its dump and comment ranges: what a parse's
// result shows.
std::string outcome(const ParseResult& r) {
  if (!r.ok()) return "error " + r.error().to_string();
  std::string out = dump_json(r.module());
  for (TextRange c : r.module().comments()) {
    out += " #" + std::to_string(c.start) + ".." + std::to_string(c.end);
  }
  return out;
}

// Texts that leave different state behind: comments, f-strings and their
// stacks, non-ASCII names, deep nesting, errors from the lexer and the
// parser, and one larger than a pool block.
std::vector<std::string> mixed_texts() {
  return {
      "x = 1  # one\n# two\n",
      "def f(a, /, b=2, *c, d, **e):\n    return f'{a!r:>{b}} {c=}' # t\n",
      "match p:\n    case [1, *r] | {'k': v, **kw} if v: pass\n    case C(x=1): pass\n",
      "é = 1\nclass Ｃ: pass\n",
      "x = (1 +\n",
      "f'{'\n",
      "def f(:\n    pass\n",
      "",
      "y = " + testing::repeat("[", 150) + testing::repeat("]", 150) + "\n",
      testing::repeat("def g(a, b):\n    return [a, b, {a: b}]  # c\n", 3000),
      "z = 2\n",
  };
}

TEST(ParseScratch, ResultsMatchParsesWithoutOne) {
  const std::vector<std::string> texts = mixed_texts();
  ParseScratch scratch;
  // Twice over, so that each text also follows every other.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      ParseResult with = parse_module(text, Utf8::kUnchecked, scratch);
      EXPECT_EQ(outcome(with), outcome(parse_module(text))) << text.substr(0, 60);
      scratch.recycle(std::move(with));
    }
  }
}

TEST(ParseScratch, KeptResultsOutliveLaterParsesAndTheScratch) {
  const std::vector<std::string> texts = mixed_texts();
  std::vector<ParseResult> kept;
  std::vector<std::string> expected;
  {
    ParseScratch scratch;
    for (const std::string& text : texts) {
      ParseResult r = parse_module(text, Utf8::kUnchecked, scratch);
      expected.push_back(outcome(r));
      kept.push_back(std::move(r));
      // A later parse whose tree is recycled must not reuse a kept tree's memory.
      scratch.recycle(parse_module(texts[1], Utf8::kUnchecked, scratch));
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(outcome(kept[i]), expected[i]) << i;
  // Any result may go back to any scratch, also one parsed without.
  ParseScratch other;
  for (ParseResult& r : kept) other.recycle(std::move(r));
  other.recycle(parse_module(texts[0]));
  ParseResult again = parse_module(texts[1], Utf8::kUnchecked, other);
  EXPECT_EQ(outcome(again), expected[1]);
}

TEST(ParseScratch, KeepsMemoryUpToItsLimits) {
  ParseScratch scratch;
  EXPECT_EQ(scratch.bytes_kept(), 0u);
  scratch.recycle(parse_module("x = 1\n", Utf8::kUnchecked, scratch));
  const size_t small = scratch.bytes_kept();
  EXPECT_GE(small, ArenaBlockPool::kBlockBytes);
  // The same text again takes what the first parse left.
  scratch.recycle(parse_module("x = 1\n", Utf8::kUnchecked, scratch));
  EXPECT_EQ(scratch.bytes_kept(), small);

  // A tree and tokens well beyond both limits: the scratch keeps exactly its
  // arena limit of blocks and lets the oversized buffers go.
  const std::string huge = testing::repeat("a(b, c[d], e.f)\n", 100000);
  ParseResult big = parse_module(huge, Utf8::kUnchecked, scratch);
  ASSERT_TRUE(big.ok());
  EXPECT_GT(big.module().tree_bytes(), 2 * ParseScratch::kMaxKeptArenaBytes);
  const size_t buffers_while_parsed = scratch.bytes_kept();
  scratch.recycle(std::move(big));
  EXPECT_EQ(scratch.bytes_kept() - buffers_while_parsed, ParseScratch::kMaxKeptArenaBytes);
  EXPECT_LE(scratch.bytes_kept(),
            ParseScratch::kMaxKeptArenaBytes + ParseScratch::kMaxKeptBufferBytes);
  EXPECT_LE(buffers_while_parsed, ParseScratch::kMaxKeptBufferBytes);
}

TEST(ParseScratch, FailedParseKeepsItsBlocks) {
  ParseScratch scratch;
  ParseResult r = parse_module("x = [1, 2]\ndef f(:\n", Utf8::kUnchecked, scratch);
  ASSERT_FALSE(r.ok());
  EXPECT_GE(scratch.bytes_kept(), ArenaBlockPool::kBlockBytes);
  scratch.recycle(std::move(r));  // nothing more to take
  EXPECT_EQ(outcome(parse_module("x\n", Utf8::kUnchecked, scratch)), outcome(parse_module("x\n")));
}

TEST(Arena, PoolBlocksAndOversizedAllocations) {
  ArenaBlockPool pool(2 * ArenaBlockPool::kBlockBytes);
  {
    Arena arena;
    arena.draw_from(&pool);
    // Small allocations fill pool blocks; one larger than a block gets its
    // own, and the block in use stays in use.
    auto* a = static_cast<char*>(arena.allocate(100, 8));
    auto* big = static_cast<char*>(arena.allocate(3 * ArenaBlockPool::kBlockBytes, 16));
    auto* b = static_cast<char*>(arena.allocate(100, 16));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_LT(b - a, static_cast<std::ptrdiff_t>(ArenaBlockPool::kBlockBytes));
    big[3 * ArenaBlockPool::kBlockBytes - 1] = 1;
    for (int i = 0; i < 2000; ++i) arena.allocate(64, 8);  // into a second pool block
    EXPECT_EQ(arena.bytes_used(), 3 * ArenaBlockPool::kBlockBytes + 200 + 2000 * 64);
    arena.release_to(pool);
    EXPECT_EQ(arena.bytes_reserved(), 0u);
  }
  // The two pool blocks are kept; the oversized one is freed.
  EXPECT_EQ(pool.bytes_kept(), 2 * ArenaBlockPool::kBlockBytes);
}

}  // namespace
}  // namespace pyparser
