/*
 * Caches parsed files by path. get_parsed_file asks the once-map for the path's entry, and on the
 * first request reads the text through the shared filesystem, parses it and attaches the import
 * map. read_and_parse_file_briefly is the shared read-then-parse step, which can also reuse a
 * scratch's text buffer and parser memory.
 */
#include "nolra_ast/parser_cache.h"

#include <new>

#include "nolra_utils/once_map.h"
#include "read_and_parse.h"

namespace nolra_ast {

// Only `entries` changes after construction.
struct AstFileParserCacheInner {
  explicit AstFileParserCacheInner(AstFileSystemHandle provider)
      : filesystem(std::move(provider)),
        entries({"AST file entry map lock poisoned", "AST parse cache lock poisoned for "}) {}

  AstFileSystemHandle filesystem;
  nolra_utils::OnceMap<ParsedFile> entries;
};

nolra_utils::Result<std::unique_ptr<ParsedFile>, std::string> read_and_parse_file_briefly(
    const AstFileSystem& filesystem, std::string_view path, const FileReading& how) {
  FileScratch* const scratch = how.scratch;
  IoResult<std::string> text =
      scratch != nullptr ? filesystem.read_to_string_reusing(path, std::move(scratch->text))
                         : filesystem.read_to_string(path);
  // Ends the passage after the read and before the parse, so a fork waits for the parse but not
  // for a read that may never finish.
  if (how.passage != nullptr) how.passage->end();
  if (!text.ok()) {
    // Thrown instead of returned, so running out of memory is never stored as this file's outcome.
    if (text.error().out_of_memory) throw std::bad_alloc();
    // For path "pkg/a.py" this gives "Failed to read pkg/a.py: " followed by the provider's
    // message.
    return "Failed to read " + std::string(path) + ": " + text.error().text;
  }
  // The provider has checked the text's UTF-8.
  auto parsed =
      ParsedFile::parse_briefly(std::string(path), std::move(text).value(), pyparser::Utf8::kValid,
                                scratch != nullptr ? &scratch->parse : nullptr);
  if (!parsed.ok())
    return "Failed to parse " + std::string(path) + ": " + parsed.error().to_string();
  return std::move(parsed).value();
}

namespace {

// Reads `path` through `filesystem` and parses it, keeping nothing: what
// get_parsed_file() computes for a path it has not met. Ends `passage` once
// the file is read.
ParsedFileResult read_and_parse_file(const AstFileSystem& filesystem, std::string_view path,
                                     nolra_utils::ForkPassage& passage) {
  // Has no scratch, so each call allocates fresh buffers; the tree is kept in the cache and is not
  // recycled.
  auto parsed = read_and_parse_file_briefly(filesystem, path, {.passage = &passage});
  if (!parsed.ok()) return std::move(parsed).error();
  // Adds the import map and makes the file shared and immutable.
  return ParsedFile::share(std::move(parsed).value());
}

}  // namespace

AstFileParserCache AstFileParserCache::create(std::vector<std::string> files) {
  // The standard filesystem is built over the same list of files.
  return with_filesystem(std::make_shared<const StdAstFileSystem>(std::move(files)));
}

AstFileParserCache AstFileParserCache::with_filesystem(AstFileSystemHandle filesystem) {
  return AstFileParserCache(std::make_shared<AstFileParserCacheInner>(std::move(filesystem)));
}

IoResult<std::vector<std::string>> AstFileParserCache::all_files() const {
  return inner_->filesystem->all_files();
}

ParsedFileResult AstFileParserCache::get_parsed_file(std::string_view path) const {
  const AstFileSystem& filesystem = *inner_->filesystem;
  // The lambda holds `path` and `filesystem` by reference, so it is valid only while this call
  // runs.
  return inner_->entries.get_or_compute(path, [&](nolra_utils::ForkPassage& passage) {
    return read_and_parse_file(filesystem, path, passage);
  });
}

}  // namespace nolra_ast
