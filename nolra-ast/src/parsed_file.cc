#include "nolra_ast/parsed_file.h"

#include <string>

#include "from_imports.h"
#include "read_and_parse.h"

namespace nolra_ast {
namespace {

// The value of `key`, added empty when missing; the key is copied only then.
template <class Map>
typename Map::mapped_type& entry_of(Map& map, std::string_view key) {
  if (const auto found = map.find(key); found != map.end()) return found->second;
  return map.try_emplace(std::string(key)).first->second;
}

ImportMap collect_imports(const pyparser::Module& module) {
  ImportMap imports;
  for_each_from_import(module, [&imports](std::string_view from, std::string_view name,
                                          std::string_view local_name) {
    entry_of(entry_of(imports, from), name).emplace(local_name);
  });
  return imports;
}

}  // namespace

nolra_utils::Result<std::shared_ptr<const ParsedFile>, pyparser::SyntaxError> ParsedFile::parse(
    std::string path, std::string source, pyparser::Utf8 utf8) {
  auto parsed = parse_briefly(std::move(path), std::move(source), utf8, nullptr);
  if (!parsed.ok()) return std::move(parsed).error();
  return share(std::move(parsed).value());
}

std::shared_ptr<const ParsedFile> ParsedFile::share(std::unique_ptr<ParsedFile> file) {
  file->imports_ = collect_imports(file->module());
  return std::shared_ptr<const ParsedFile>(std::move(file));
}

nolra_utils::Result<std::unique_ptr<ParsedFile>, pyparser::SyntaxError> ParsedFile::parse_briefly(
    std::string path, std::string source, pyparser::Utf8 utf8, pyparser::ParseScratch* scratch) {
  // Built in place first, so the tree can point into the final text.
  std::unique_ptr<ParsedFile> file(new ParsedFile(std::move(path), std::move(source)));
  pyparser::ParseResult parsed = scratch != nullptr
                                     ? pyparser::parse_module(file->source_, utf8, *scratch)
                                     : pyparser::parse_module(file->source_, utf8);
  if (!parsed.ok()) return parsed.error();  // a failed parse keeps nothing of a scratch's
  file->parsed_.emplace(std::move(parsed));
  return file;
}

void ParsedFile::recycle(std::unique_ptr<ParsedFile> file, FileScratch& scratch) {
  if (file->parsed_) scratch.parse.recycle(std::move(*file->parsed_));
  file->parsed_.reset();  // the tree points into the text
  scratch.text = std::move(file->source_);
}

}  // namespace nolra_ast
