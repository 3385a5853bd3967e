// Prints the comment ranges that pyparser reports for each file, for the
// differential tests to compare with CPython's tokenizer:
//
//   pyparser_comment_ranges FILE...
//
// One line per file: "ok PATH<TAB>START END OWN_LINE ..." (OWN_LINE is 1 when
// the comment stands on its own line) or "error PATH".
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pyparser/parser.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::printf("error %s\n", argv[i]);
      continue;
    }
    pyparser::ParseResult result = pyparser::parse_module(text);
    if (!result.ok()) {
      std::printf("error %s\n", argv[i]);
      continue;
    }
    std::printf("ok %s\t", argv[i]);
    const char* sep = "";
    for (pyparser::TextRange r : result.module().comments()) {
      std::printf("%s%u %u %d", sep, r.start, r.end,
                  pyparser::CommentRanges::is_own_line(r, text) ? 1 : 0);
      sep = " ";
    }
    std::printf("\n");
  }
  return 0;
}
