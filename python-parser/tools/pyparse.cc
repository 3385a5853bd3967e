// pyparse: checks Python files with our parser, or prints one file's tree.
//
//   pyparse FILE...       one line per file: "ok PATH" or
//                         "error PATH: MESSAGE at byte range START..END"
//   pyparse --dump FILE   the file's syntax tree as JSON (pyparser/dump.h)
//
// Files are read as bytes and parsed as UTF-8 text. Exit status: 0 when every
// file parsed, 1 when any had a syntax error, 2 for usage or I/O errors.
//
// The ranges in the tree follow CPython's node positions (converted to byte
// offsets), with two intended differences:
//   - a decorated FunctionDef, AsyncFunctionDef or ClassDef starts at the "@"
//     of its first decorator (CPython: at "def", "async" or "class");
//   - the arg of a star parameter (*args, **kwargs) starts at its star
//     (CPython: at its name).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "pyparser/dump.h"
#include "pyparser/parser.h"

namespace {

bool read_file(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return !in.bad();
}

int usage() {
  std::fprintf(stderr, "usage: pyparse FILE...\n       pyparse --dump FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  if (std::strcmp(argv[1], "--dump") == 0) {
    if (argc != 3) return usage();
    std::string source;
    if (!read_file(argv[2], &source)) {
      std::fprintf(stderr, "pyparse: cannot read %s\n", argv[2]);
      return 2;
    }
    pyparser::ParseResult result = pyparser::parse_module(source);
    if (!result.ok()) {
      std::printf("error %s: %s\n", argv[2], result.error().to_string().c_str());
      return 1;
    }
    std::string json = pyparser::dump_json(result.module());
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  int status = 0;
  std::string source;
  for (int i = 1; i < argc; ++i) {
    if (!read_file(argv[i], &source)) {
      std::printf("error %s: cannot read file at byte range 0..0\n", argv[i]);
      status = 2;
      continue;
    }
    pyparser::ParseResult result = pyparser::parse_module(source);
    if (result.ok()) {
      std::printf("ok %s\n", argv[i]);
    } else {
      std::printf("error %s: %s\n", argv[i], result.error().to_string().c_str());
      if (status == 0) status = 1;
    }
  }
  return status;
}
