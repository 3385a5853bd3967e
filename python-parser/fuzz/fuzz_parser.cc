// libFuzzer entry over the parser: any bytes must end in a tree or a syntax
// error, on a thread with a stack of kThreadStackBytes, with ranges inside
// the text, and the same with a ParseScratch that earlier inputs used; a tree
// is walked and dumped whole.
//
// Built with clang and -fsanitize=fuzzer,address,undefined (fuzz/run.sh); the
// same entry is linked with a small replay main for ordinary builds, which
// runs it over the seed files as a test.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/dump.h"
#include "pyparser/lexer.h"
#include "pyparser/parser.h"
#include "pyparser/source.h"
#include "pyparser/walk.h"
#include "small_stack.h"

namespace {

[[noreturn]] void fail(const char* what, uint32_t a, uint32_t b, size_t size) {
  std::fprintf(stderr, "invariant broken: %s (%u, %u; text of %zu bytes)\n", what, a, b, size);
  std::abort();
}

void check_ranges_in_order(std::span<const pyparser::TextRange> ranges, std::string_view text,
                           const char* what) {
  uint32_t last_end = 0;
  for (pyparser::TextRange r : ranges) {
    if (r.start > r.end || r.end > text.size()) fail(what, r.start, r.end, text.size());
    if (r.start < last_end) fail("comments out of order", last_end, r.start, text.size());
    if (text[r.start] != '#') fail("comment does not start with '#'", r.start, r.end, text.size());
    last_end = r.end;
  }
}

// The verdict and, for a tree, its dump and comment ranges.
std::string outcome(const pyparser::ParseResult& result) {
  if (!result.ok()) return result.error().to_string();
  std::string out = pyparser::dump_json(result.module());
  for (pyparser::TextRange c : result.module().comments()) {
    out += " " + std::to_string(c.start) + ".." + std::to_string(c.end);
  }
  return out;
}

// One scratch for every input, as an indexing worker keeps one for all its
// files: whatever an earlier input left in it must not show in a result.
void check_scratch_parse(std::string_view text, const pyparser::ParseResult& fresh) {
  // Never destroyed, so that exit has nothing to free.
  static auto* scratch = new pyparser::ParseScratch();
  pyparser::ParseResult result = pyparser::parse_module(text, pyparser::Utf8::kUnchecked, *scratch);
  if (outcome(result) != outcome(fresh)) fail("a parse with a scratch differs", 0, 0, text.size());
  scratch->recycle(std::move(result));
}

void check_one(std::string_view text) {
  pyparser::ParseResult result = pyparser::parse_module(text);
  check_scratch_parse(text, result);
  if (result.ok()) {
    const pyparser::Module& module = result.module();
    check_ranges_in_order(module.comments().all(), text, "comment range outside the text");
    pyparser::walk_nodes(module.body(), [&](const pyparser::Node& n) {
      if (n.start > n.end || n.end > text.size())
        fail("node range outside the text", n.start, n.end, text.size());
    });
    if (!pyparser::dump_json(module).ends_with("\"type_ignores\": []}"))
      fail("dump cut short", 0, 0, text.size());
  } else {
    pyparser::TextRange r = result.error().range;
    if (r.start > r.end || r.end > text.size())
      fail("error range outside the text", r.start, r.end, text.size());
    if (result.error().message.empty()) fail("empty error message", r.start, r.end, text.size());
  }

  std::vector<pyparser::Token> tokens;
  std::vector<pyparser::TextRange> comments;
  if (!pyparser::tokenize(text, tokens, comments)) {
    if (tokens.empty() || tokens.back().kind != pyparser::TokenKind::kEndMarker) {
      fail("token list does not end with ENDMARKER", 0, 0, text.size());
    }
    check_ranges_in_order(comments, text, "lexer comment outside the text");
  }

  pyparser::LineIndex index = pyparser::LineIndex::from_source_text(text);
  for (uint32_t offset :
       {uint32_t{0}, static_cast<uint32_t>(text.size() / 2), static_cast<uint32_t>(text.size())}) {
    pyparser::LinePosition p = index.position(offset);
    if (p.line >= index.line_count())
      fail("line past the last line", p.line, index.line_count(), text.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed, so that exit has no thread to join.
  static auto* thread = new pyparser::SmallStackThread();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  thread->run([text] { check_one(text); });
  return 0;
}
