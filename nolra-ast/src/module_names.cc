#include "module_names.h"

#include "nolra_utils/path_components.h"

namespace nolra_ast {
namespace {

using nolra_utils::ComponentKind;
using nolra_utils::file_name;
using nolra_utils::file_stem;
using nolra_utils::path_components;
using nolra_utils::PathComponent;

constexpr std::string_view kPythonSuffix = ".py";

bool starts_with_components(const std::vector<PathComponent>& path,
                            const std::vector<PathComponent>& prefix) {
  if (prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != prefix[i]) return false;
  }
  return true;
}

// The dotted parts of the components below the root; may be empty.
std::vector<std::string_view> module_parts(const std::vector<PathComponent>& relative) {
  std::vector<std::string_view> parts;
  for (const PathComponent& component : relative) {
    if (component.kind != ComponentKind::kNormal) continue;
    std::string_view text = component.text;
    if (text.ends_with(kPythonSuffix)) {
      text.remove_suffix(kPythonSuffix.size());
      if (text == "__init__") continue;
    }
    parts.push_back(text);
  }
  return parts;
}

std::string join_with_dots(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '.';
    joined += parts[i];
  }
  return joined;
}

// The name of a path that yields no part: its file stem, else the whole path.
std::string fallback_name(std::string_view path) {
  const std::optional<std::string_view> name = file_name(path);
  return std::string(name ? file_stem(*name) : path);
}

// One text per component sequence: components joined by "/", the root being
// a leading "/". Pieces never hold "/", so equal texts mean equal sequences.
std::string component_key(const std::vector<PathComponent>& components) {
  std::string key;
  for (const PathComponent& component : components) {
    if (component.kind == ComponentKind::kRoot) {
      key += '/';
      continue;
    }
    if (!key.empty() && key != "/") key += '/';
    key += component.text;
  }
  return key;
}

// The module name of the path whose components are `components`, under the
// root whose components are `root`.
std::string module_name_of(std::string_view path, const std::vector<PathComponent>& components,
                           const std::vector<PathComponent>& root) {
  if (!starts_with_components(components, root)) return fallback_name(path);
  const std::vector<PathComponent> relative(
      components.begin() + static_cast<ptrdiff_t>(root.size()), components.end());
  const std::vector<std::string_view> parts = module_parts(relative);
  if (parts.empty()) return fallback_name(path);
  return join_with_dots(parts);
}

}  // namespace

std::string absolute_form(std::string_view path, std::string_view project_root) {
  if (path.starts_with('/')) return std::string(path);
  std::string joined(project_root);
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  joined += path;
  return joined;
}

std::string module_name_for_absolute_path(std::string_view path, std::string_view project_root) {
  return module_name_of(path, path_components(path), path_components(project_root));
}

ModuleNames::ModuleNames(std::string project_root, const std::vector<std::string>& files)
    : project_root_(std::move(project_root)) {
  // Each path is split once, for its key and its name.
  const std::vector<PathComponent> root = path_components(project_root_);
  names_.reserve(files.size());
  for (const std::string& file : files) {
    const std::string absolute = absolute_form(file, project_root_);
    const std::vector<PathComponent> components = path_components(absolute);
    names_.insert_or_assign(component_key(components), module_name_of(absolute, components, root));
  }
}

std::string ModuleNames::module_name_for_path(std::string_view path) const {
  const std::string absolute = absolute_form(path, project_root_);
  const std::vector<PathComponent> components = path_components(absolute);
  if (!names_.empty()) {
    if (const auto found = names_.find(component_key(components)); found != names_.end()) {
      return found->second;
    }
  }
  return module_name_of(absolute, components, path_components(project_root_));
}

}  // namespace nolra_ast
