// Helpers shared by the parser's tests.
#ifndef PYPARSER_TESTS_TEST_UTIL_H_
#define PYPARSER_TESTS_TEST_UTIL_H_

#include <string>
#include <string_view>

#include "pyparser/dump.h"
#include "pyparser/parser.h"

namespace pyparser::testing {

// "ok" or the error as "MESSAGE at byte range S..E".
inline std::string verdict(std::string_view source) {
  ParseResult r = parse_module(source);
  return r.ok() ? "ok" : r.error().to_string();
}

inline bool accepts(std::string_view source) { return parse_module(source).ok(); }

}  // namespace pyparser::testing

#endif  // PYPARSER_TESTS_TEST_UTIL_H_
