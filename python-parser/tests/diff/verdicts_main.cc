// Parses many small texts in one process, for the differential tests that
// try a great number of them (every code point, for instance):
//
//   pyparser_verdicts < TEXTS
//
// TEXTS are separated by NUL bytes (which they cannot hold). One line per
// text: "ok" or "error MESSAGE at byte range START..END".
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "pyparser/parser.h"

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string out;
  std::string_view rest = input;
  while (!rest.empty()) {
    size_t end = rest.find('\0');
    std::string_view text = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    pyparser::ParseResult result = pyparser::parse_module(text);
    out += result.ok() ? "ok" : "error " + result.error().to_string();
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
