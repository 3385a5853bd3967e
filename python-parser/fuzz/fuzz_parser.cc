// libFuzzer entry over the parser: any bytes must end in a tree or a syntax
// error, on a thread with a 2 MiB stack, with ranges inside the text.
//
// Built with clang and -fsanitize=fuzzer,address,undefined (fuzz/run.sh); the
// same entry is linked with a small replay main for ordinary builds, which
// runs it over the seed files as a test.

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "pyparser/lexer.h"
#include "pyparser/parser.h"
#include "pyparser/source.h"

namespace {

constexpr size_t kStackSize = 2 * 1024 * 1024;

[[noreturn]] void fail(const char* what, uint32_t a, uint32_t b, size_t size) {
  std::fprintf(stderr, "invariant broken: %s (%u, %u; text of %zu bytes)\n", what, a, b, size);
  std::abort();
}

void check_ranges_in_order(std::span<const pyparser::TextRange> ranges, std::string_view text, const char* what) {
  uint32_t last_end = 0;
  for (pyparser::TextRange r : ranges) {
    if (r.start > r.end || r.end > text.size()) fail(what, r.start, r.end, text.size());
    if (r.start < last_end) fail("comments out of order", last_end, r.start, text.size());
    if (text[r.start] != '#') fail("comment does not start with '#'", r.start, r.end, text.size());
    last_end = r.end;
  }
}

void check_one(std::string_view text) {
  pyparser::ParseResult result = pyparser::parse_module(text);
  if (result.ok()) {
    const pyparser::Module& module = result.module();
    check_ranges_in_order(module.comments().all(), text, "comment range outside the text");
    for (const pyparser::Stmt* s : module.body()) {
      if (s->start > s->end || s->end > text.size()) fail("statement range outside the text", s->start, s->end,
                                                           text.size());
    }
  } else {
    pyparser::TextRange r = result.error().range;
    if (r.start > r.end || r.end > text.size()) fail("error range outside the text", r.start, r.end, text.size());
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
  for (uint32_t offset : {uint32_t{0}, static_cast<uint32_t>(text.size() / 2), static_cast<uint32_t>(text.size())}) {
    pyparser::LinePosition p = index.position(offset);
    if (p.line >= index.line_count()) fail("line past the last line", p.line, index.line_count(), text.size());
  }
}

// One long-lived worker thread with a 2 MiB stack runs every input.
class SmallStackRunner {
 public:
  SmallStackRunner() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    if (pthread_create(&thread_, &attr, &SmallStackRunner::loop, this) != 0) {
      std::perror("pthread_create");
      std::abort();
    }
    pthread_attr_destroy(&attr);
  }

  void run(std::string_view text) {
    std::unique_lock<std::mutex> lock(mu_);
    input_ = text;
    pending_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return !pending_; });
  }

 private:
  static void* loop(void* self) {
    auto* r = static_cast<SmallStackRunner*>(self);
    for (;;) {
      std::unique_lock<std::mutex> lock(r->mu_);
      r->cv_.wait(lock, [r] { return r->pending_; });
      check_one(r->input_);
      r->pending_ = false;
      r->cv_.notify_all();
    }
    return nullptr;
  }

  pthread_t thread_{};
  std::mutex mu_;
  std::condition_variable cv_;
  std::string_view input_;
  bool pending_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SmallStackRunner* runner = new SmallStackRunner();
  runner->run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
