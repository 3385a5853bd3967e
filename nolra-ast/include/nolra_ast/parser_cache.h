// The parsed-file cache: each path text is read through the source-text
// provider and parsed at most once per cache, and its outcome, a shared
// ParsedFile or a failure message, is kept for the cache's life.
//
//   AstFileParserCache cache = AstFileParserCache::create({"/proj/a.py"});
//   auto file = cache.get_parsed_file("/proj/a.py");
//   if (!file.ok()) report(file.error());  // "Failed to read ...", "Failed to parse ..."
//
// An AstFileParserCache is a shared handle: copies are cheap and share all
// state. Thread-safety: any number of threads may use any copies at once.
// Concurrent requests for one path wait for the first and share its outcome;
// different paths are read and parsed in parallel. No lock of the cache's map
// is held while a file is read or parsed. Memory that runs out, in the read
// (a text too large to hold) as anywhere, throws std::bad_alloc and leaves
// the path for a later call to read and parse. A fork does not wait for a read
// (once_map.h): a child finds the file being read not yet read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nolra_ast/file_system.h"
#include "nolra_ast/parsed_file.h"
#include "nolra_utils/result.h"

namespace nolra_ast {

// The state all copies of a cache share (parser_cache.cc).
struct AstFileParserCacheInner;

using ParsedFileResult = nolra_utils::Result<std::shared_ptr<const ParsedFile>, std::string>;

class AstFileParserCache {
 public:
  // A cache over a StdAstFileSystem of `files` (".py" paths only, sorted,
  // without duplicates). Reads no file.
  static AstFileParserCache create(std::vector<std::string> files);

  // A cache over `filesystem`. Reads no file.
  static AstFileParserCache with_filesystem(AstFileSystemHandle filesystem);

  // The provider's list, asked anew on every call.
  IoResult<std::vector<std::string>> all_files() const;

  // The parsed file at `path` (any path, listed or not, taken exactly as
  // written), or one of the messages "Failed to read <path>: <error>",
  // "Failed to parse <path>: <error> at byte range S..E", "AST file entry
  // map lock poisoned", "AST parse cache lock poisoned for <path>".
  ParsedFileResult get_parsed_file(std::string_view path) const;

 private:
  explicit AstFileParserCache(std::shared_ptr<AstFileParserCacheInner> inner)
      : inner_(std::move(inner)) {}

  std::shared_ptr<AstFileParserCacheInner> inner_;
};

}  // namespace nolra_ast
