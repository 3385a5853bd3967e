// Reading and parsing a file that is dropped soon: what the index does with
// each file, keeping only the records it extracts, with the memory that a
// thread reading file after file passes from one to the next.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "nolra_ast/file_system.h"
#include "nolra_ast/parsed_file.h"
#include "nolra_utils/fork_gate.h"
#include "nolra_utils/result.h"
#include "pyparser/parser.h"

namespace nolra_ast {

// What a thread that parses file after file passes from one to the next:
// the parser's memory and the buffer of the last text read.
struct FileScratch {
  pyparser::ParseScratch parse;
  std::string text;
};

// How a file is read and parsed for a cache's entry.
struct FileReading {
  // Lends its memory to the read and the parse, when given.
  FileScratch* scratch = nullptr;
  // Ended once the text is read, when given: a fork does not wait for the
  // read, which may block for good (a FIFO), but for the parse.
  nolra_utils::ForkPassage* passage = nullptr;
};

// Reads `path` through `filesystem` and parses it as
// AstFileParserCache::get_parsed_file() does, with the same failure
// messages, but keeping nothing and without an import map
// (ParsedFile::parse_briefly). A read that runs out of memory throws
// std::bad_alloc, as the parse does: the failure says nothing of the file,
// and a cache must not keep it as the file's outcome.
nolra_utils::Result<std::unique_ptr<ParsedFile>, std::string> read_and_parse_file_briefly(
    const AstFileSystem& filesystem, std::string_view path, const FileReading& how);

}  // namespace nolra_ast
