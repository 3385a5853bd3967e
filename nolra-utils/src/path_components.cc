#include "nolra_utils/path_components.h"

namespace nolra_utils {
namespace {

// Position of the "." that separates stem and extension in a file name, or
// npos when the name has no extension.
size_t extension_dot(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}

}  // namespace

std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> components;
  append_path_components(path, components);
  return components;
}

void append_path_components(std::string_view path, std::vector<PathComponent>& components) {
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) components.push_back({ComponentKind::kRoot, path.substr(0, 1)});

  bool first_piece = true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(start, end - start);
    if (piece == "..") {
      components.push_back({ComponentKind::kParentDir, piece});
    } else if (piece == ".") {
      if (first_piece && !absolute) {
        components.push_back({ComponentKind::kCurrentDir, piece});
      }
    } else if (!piece.empty()) {
      components.push_back({ComponentKind::kNormal, piece});
    }
    first_piece = false;
    start = end + 1;
  }
}

std::optional<std::string_view> file_name(std::string_view path) {
  // Most paths end in a name: neither "/" nor "." last, so the last piece is
  // neither empty, "." nor "..", and is the last component.
  if (!path.empty() && path.back() != '/' && path.back() != '.') {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }
  const std::vector<PathComponent> components = path_components(path);
  if (components.empty() || components.back().kind != ComponentKind::kNormal) {
    return std::nullopt;
  }
  return components.back().text;
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const std::optional<std::string_view> name = file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = extension_dot(*name);
  if (dot == std::string_view::npos) return std::nullopt;
  return name->substr(dot + 1);
}

std::string_view file_stem(std::string_view name) {
  const size_t dot = extension_dot(name);
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace nolra_utils
