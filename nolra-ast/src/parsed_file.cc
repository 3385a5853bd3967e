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
  // Built in place first, so the tree can point into the final text.
  std::shared_ptr<ParsedFile> file(new ParsedFile(std::move(path), std::move(source)));
  pyparser::ParseResult parsed = pyparser::parse_module(file->source_, utf8);
  if (!parsed.ok()) return parsed.error();
  file->parsed_.emplace(std::move(parsed));
  file->imports_ = collect_imports(file->module());
  return std::shared_ptr<const ParsedFile>(std::move(file));
}

}  // namespace nolra_ast
