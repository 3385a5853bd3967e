#include "nolra_ast/parsed_file.h"

#include <string>
#include <vector>

namespace nolra_ast {

void add_from_import(ImportMap& imports, std::optional<std::string_view> module, uint32_t level,
                     std::span<const ImportedName> names) {
  if (level > 0 || !module) return;
  nolra_utils::TextMap<nolra_utils::TextSet>& by_name = imports[std::string(*module)];
  for (const ImportedName& imported : names) {
    by_name[std::string(imported.name)].emplace(imported.as_name.value_or(imported.name));
  }
}

ImportMap collect_imports(const pyparser::Module& module) {
  ImportMap imports;
  std::vector<ImportedName> names;
  for (const pyparser::Stmt* statement : module.body()) {
    const auto* from_import = pyparser::dyn_cast<pyparser::ImportFrom>(statement);
    if (from_import == nullptr) continue;
    std::optional<std::string_view> module_name;
    if (from_import->module) module_name = module.text(from_import->module);
    names.clear();
    for (const pyparser::Alias* alias : from_import->names) {
      ImportedName& imported = names.emplace_back(ImportedName{module.text(alias->name), {}});
      if (alias->asname) imported.as_name = module.text(alias->asname);
    }
    add_from_import(imports, module_name, from_import->level(), names);
  }
  return imports;
}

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
