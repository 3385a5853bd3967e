#include "nolra_ast/parser_cache.h"

namespace nolra_ast {
namespace {

std::vector<std::string> listed_files(const AstFileSystem& filesystem) {
  IoResult<std::vector<std::string>> files = filesystem.all_files();
  if (!files.ok()) return {};
  return std::move(files).value();
}

// Reads and parses one file: the outcome stored in its cache entry.
ParsedFileResult read_and_parse(const AstFileSystem& filesystem, std::string_view path) {
  IoResult<std::string> text = filesystem.read_to_string(path);
  if (!text.ok()) return "Failed to read " + std::string(path) + ": " + text.error().text;
  auto parsed = ParsedFile::parse(std::string(path), std::move(text).value());
  if (!parsed.ok()) return "Failed to parse " + std::string(path) + ": " + parsed.error().to_string();
  return std::move(parsed).value();
}

}  // namespace

AstFileParserCacheInner::AstFileParserCacheInner(AstFileSystemHandle provider, std::string root,
                                                 const std::vector<std::string>& files)
    : filesystem(std::move(provider)),
      project_root(root),
      module_names(std::move(root), files),
      entries({"AST file entry map lock poisoned", "AST parse cache lock poisoned for "}) {}

AstFileParserCache AstFileParserCache::create(std::string project_root,
                                              std::vector<std::string> files) {
  return with_filesystem(std::move(project_root),
                         std::make_shared<const StdAstFileSystem>(std::move(files)));
}

AstFileParserCache AstFileParserCache::with_filesystem(std::string project_root,
                                                       AstFileSystemHandle filesystem) {
  const std::vector<std::string> files = listed_files(*filesystem);
  return AstFileParserCache(std::make_shared<AstFileParserCacheInner>(
      std::move(filesystem), std::move(project_root), files));
}

IoResult<std::vector<std::string>> AstFileParserCache::all_files() const {
  return inner_->filesystem->all_files();
}

ParsedFileResult AstFileParserCache::get_parsed_file(std::string_view path) const {
  const AstFileSystem& filesystem = *inner_->filesystem;
  return inner_->entries.get_or_compute(path, [&] { return read_and_parse(filesystem, path); });
}

std::string AstFileParserCache::module_name_for_path(std::string_view path) const {
  return inner_->module_names.module_name_for_path(path);
}

}  // namespace nolra_ast
