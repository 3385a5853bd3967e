#include "module_names.h"

#include <optional>
#include <span>

#include "nolra_utils/path_components.h"

namespace nolra_ast {
namespace {

using nolra_utils::ComponentKind;
using nolra_utils::file_name;
using nolra_utils::file_stem;
using nolra_utils::path_components;
using nolra_utils::PathComponent;

constexpr std::string_view kPythonSuffix = ".py";

bool starts_with_components(std::span<const PathComponent> path,
                            std::span<const PathComponent> prefix) {
  if (prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != prefix[i]) return false;
  }
  return true;
}

// The parts of the components below the root, joined with dots; absent
// when there is no part (a part itself may be empty: ".py").
std::optional<std::string> dotted_parts(std::span<const PathComponent> relative) {
  std::optional<std::string> joined;
  for (const PathComponent& component : relative) {
    if (component.kind != ComponentKind::kNormal) continue;
    std::string_view text = component.text;
    if (text.ends_with(kPythonSuffix)) {
      text.remove_suffix(kPythonSuffix.size());
      if (text == "__init__") continue;
    }
    if (joined) {
      *joined += '.';
    } else {
      joined.emplace();
    }
    *joined += text;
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
// Written into `key`, whose memory is reused.
void write_component_key(std::span<const PathComponent> components, std::string& key) {
  key.clear();
  for (const PathComponent& component : components) {
    if (component.kind == ComponentKind::kRoot) {
      key += '/';
      continue;
    }
    if (!key.empty() && key != "/") key += '/';
    key += component.text;
  }
}

// The module name of the path whose components are `components`, under the
// root whose components are `root`.
std::string module_name_of(std::string_view path, std::span<const PathComponent> components,
                           std::span<const PathComponent> root) {
  if (!starts_with_components(components, root)) return fallback_name(path);
  std::optional<std::string> name = dotted_parts(components.subspan(root.size()));
  if (!name) return fallback_name(path);
  return std::move(*name);
}

// Writes the absolute form of `path` into `absolute`, whose memory is reused.
void write_absolute_form(std::string_view path, std::string_view project_root,
                         std::string& absolute) {
  if (path.starts_with('/')) {
    absolute.assign(path);
    return;
  }
  absolute.assign(project_root);
  if (!absolute.empty() && !absolute.ends_with('/')) absolute += '/';
  absolute += path;
}

}  // namespace

std::string absolute_form(std::string_view path, std::string_view project_root) {
  std::string absolute;
  write_absolute_form(path, project_root, absolute);
  return absolute;
}

ModuleNames::ModuleNames(std::string project_root, const std::vector<std::string>& files)
    : project_root_(std::move(project_root)) {
  const std::vector<PathComponent> root = path_components(project_root_);
  std::string absolute;
  std::vector<PathComponent> components;
  std::string key;
  for (const std::string& file : files) {
    write_absolute_form(file, project_root_, absolute);
    if (file_name(absolute)) continue;  // the rule's name is the stored one
    components.clear();
    nolra_utils::append_path_components(absolute, components);
    write_component_key(components, key);
    whole_text_names_.insert_or_assign(key, module_name_of(absolute, components, root));
  }
}

std::string ModuleNames::module_name_for_path(std::string_view path) const {
  const std::string absolute = absolute_form(path, project_root_);
  const std::vector<PathComponent> components = path_components(absolute);
  if (!whole_text_names_.empty()) {
    std::string key;
    write_component_key(components, key);
    if (const auto found = whole_text_names_.find(key); found != whole_text_names_.end()) {
      return found->second;
    }
  }
  return module_name_of(absolute, components, path_components(project_root_));
}

}  // namespace nolra_ast
