// Every allocation of a parse fails in turn, ICU's included: the parse then
// throws std::bad_alloc or gives the tree it gives with memory to spare,
// never a syntax error that memory caused.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "failing_allocations.h"
#include "fork_test_support.h"
#include "pyparser/dump.h"
#include "pyparser/parser.h"

namespace pyparser {
namespace {

using nolra_utils::testing::call_failing_at;
using nolra_utils::testing::count_allocations;
using nolra_utils::testing::FailingAllocations;
using nolra_utils::testing::sweep_allocations;

// Names that NFKC changes, a long name beyond ASCII, and named escapes, which
// read ICU's normalization and name data.
constexpr const char* kSource =
    "ｎａｍｅ = '\\N{BULLET}' + \"\\N{LATIN SMALL LETTER A}\"\n"
    "ﬁeld_with_a_long_name_ÄÖÜ_straße = f'{ｎａｍｅ}\\N{EM DASH}'\n";

std::string parsed(const char* source) {
  const ParseResult result = parse_module(source);
  return result.ok() ? dump_json(result.module()) : "error: " + result.error().to_string();
}

// What `parse` answers in a child of its own, which begins as this process
// is; "bad_alloc" when it throws std::bad_alloc.
template <class Parse>
std::string answer_in_child(Parse parse) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const int status = nolra_utils::testing::fork_and_wait([&] {
    ::close(pipe_ends[0]);
    const std::optional<std::string> answer = parse();
    const std::string text = answer ? *answer : "bad_alloc";
    return ::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                                : 1;
  });
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, got);
  ::close(pipe_ends[0]);
  return status == 0 ? text : "child ended with " + std::to_string(status);
}

// ICU loads its data on the first parse that needs it. In a process that
// has not loaded it, each allocation of that parse fails in turn, each time
// in a child of its own: the parse fails with std::bad_alloc or answers
// right.
TEST(ExhaustedMemory, TheFirstParseThatLoadsUnicodeData) {
  const std::string expected = answer_in_child([] { return std::optional(parsed(kSource)); });
  ASSERT_FALSE(expected.starts_with("error")) << expected;
  const size_t total = std::stoul(answer_in_child([] {
    return std::optional(std::to_string(count_allocations([] { (void)parsed(kSource); })));
  }));
  sweep_allocations(total, 1, [&](size_t n, FailingAllocations::Mode mode) {
    const std::string answer =
        answer_in_child([&] { return call_failing_at(n, mode, [] { return parsed(kSource); }); });
    if (answer != "bad_alloc") {
      EXPECT_EQ(answer, expected) << "allocation " << n << ", mode " << static_cast<int>(mode);
    }
  });
}

TEST(ExhaustedMemory, ParsesOnceUnicodeDataIsLoaded) {
  load_unicode_data();
  const std::string expected = parsed(kSource);
  const size_t total = count_allocations([] { (void)parsed(kSource); });
  sweep_allocations(total, 1, [&](size_t n, FailingAllocations::Mode mode) {
    const std::optional<std::string> answer =
        call_failing_at(n, mode, [] { return parsed(kSource); });
    if (answer) {
      EXPECT_EQ(*answer, expected) << "allocation " << n;
    }
    EXPECT_EQ(parsed(kSource), expected) << "allocation " << n;
  });
}

}  // namespace
}  // namespace pyparser
