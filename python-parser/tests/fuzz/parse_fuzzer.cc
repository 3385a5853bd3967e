// libFuzzer target: any input must end in a tree or a syntax error. Built
// with -DPYPARSER_FUZZ=ON and clang; the tree of an accepted input is walked
// and dumped so that every node is read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pyparser/dump.h"
#include "pyparser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  pyparser::ParseResult result = pyparser::parse_module(source);
  if (result.ok()) {
    std::string json = pyparser::dump_json(result.module());
    if (json.empty()) __builtin_trap();
  } else if (result.error().range.start > result.error().range.end || result.error().range.end > size) {
    __builtin_trap();
  }
  return 0;
}
