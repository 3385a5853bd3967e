// A parsed file: what the parsed-file cache keeps of each file, and what the
// index extracts a file's records from before it drops the file.
//
// Thread-safety: a ParsedFile is immutable once built and is shared,
// read-only, by its cache entry and every caller that received it. An
// ImportMap is a plain value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "nolra_utils/keyed_hash.h"
#include "nolra_utils/result.h"
#include "pyparser/parser.h"

namespace nolra_ast {

// Module as written (dots included) -> imported name -> the local names
// bound to it, gathered from a file's top-level absolute
// `from M import N [as A]` (relative imports bind nothing).
using ImportMap = nolra_utils::TextMap<nolra_utils::TextMap<nolra_utils::TextSet>>;

// The memory a thread that parses file after file passes on
// (read_and_parse.h).
struct FileScratch;

// One parsed file: its path as requested, its whole text, its syntax tree
// (top-level statements with their subtrees, byte ranges into `source()`),
// its import map and its comment ranges.
class ParsedFile {
 public:
  // Parses `source`; on a syntax error returns the parser's error and keeps
  // nothing. Utf8::kValid says the text's UTF-8 has been checked already.
  static nolra_utils::Result<std::shared_ptr<const ParsedFile>, pyparser::SyntaxError> parse(
      std::string path, std::string source, pyparser::Utf8 utf8 = pyparser::Utf8::kUnchecked);

  // The same for a file that is dropped soon, without its import map (its
  // imports() is empty): extraction reads the few imports it needs from the
  // tree. With a `scratch`, the parse uses the memory it kept of earlier
  // parses, and recycle() gives it back.
  static nolra_utils::Result<std::unique_ptr<ParsedFile>, pyparser::SyntaxError> parse_briefly(
      std::string path, std::string source, pyparser::Utf8 utf8, pyparser::ParseScratch* scratch);

  // A file of parse_briefly() made into one that is kept and shared, as
  // parse() returns it: its import map is added.
  static std::shared_ptr<const ParsedFile> share(std::unique_ptr<ParsedFile> file);

  // Ends `file`, giving its tree's memory and its text's buffer to
  // `scratch` for the next read and parse.
  static void recycle(std::unique_ptr<ParsedFile> file, FileScratch& scratch);

  ParsedFile(const ParsedFile&) = delete;
  ParsedFile& operator=(const ParsedFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& source() const { return source_; }
  const pyparser::Seq<pyparser::Stmt*>& body() const { return module().body(); }
  const ImportMap& imports() const { return imports_; }
  const pyparser::CommentRanges& comment_ranges() const { return module().comments(); }
  // The tree, for identifier texts and string values.
  const pyparser::Module& module() const { return parsed_->module(); }

 private:
  ParsedFile(std::string path, std::string source)
      : path_(std::move(path)), source_(std::move(source)) {}

  std::string path_;
  // The tree points into this text, so it never moves once parsed.
  std::string source_;
  std::optional<pyparser::ParseResult> parsed_;
  ImportMap imports_;
};

}  // namespace nolra_ast
