#include "locations.h"

#include <uriparser/Uri.h>

#include <cstdlib>
#include <memory>

namespace nolra_ast {
namespace {

// realpath() of a relative path, resolved from the working directory.
std::optional<std::string> canonicalize(std::string_view path) {
  // realpath takes a C string, so a path with an embedded NUL would be cut short; it is refused
  // instead.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string c_path(path);
  // With a null buffer realpath allocates the result, which unique_ptr frees with std::free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(c_path.c_str(), nullptr),
                                                      &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string with_spaces_escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') {
      escaped += "%20";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

Position position_of(const pyparser::LineIndex& lines, uint32_t offset) {
  const pyparser::LinePosition position = lines.position(offset);
  return Position{position.line, position.character};
}

Range range_of(const pyparser::LineIndex& lines, pyparser::TextRange range) {
  return Range{position_of(lines, range.start), position_of(lines, range.end)};
}

bool is_valid_uri(std::string_view text) {
  UriUriA uri;
  const char* error_position = nullptr;
  const int status = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(),
                                          &error_position);
  if (status != URI_SUCCESS) return false;
  // A relative reference such as "a/b" parses but has no scheme, so it is rejected.
  const bool has_scheme = uri.scheme.first != nullptr;
  uriFreeUriMembersA(&uri);
  return has_scheme;
}

std::optional<std::string> location_uri_for_path(std::string_view path) {
  std::string text;
  if (path.starts_with('/')) {
    text = path;
  } else {
    std::optional<std::string> canonical = canonicalize(path);
    if (!canonical) return std::nullopt;
    text = std::move(*canonical);
  }
  // Bytes that are not UTF-8 would become U+FFFD, which the URI check
  // rejects like every other non-ASCII character; so they are left as they
  // are and rejected below.
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (!text.starts_with('/')) text.insert(text.begin(), '/');

  std::string uri = "file://" + with_spaces_escaped(text);
  // Any other character a URI may not hold, non-ASCII bytes among them, fails this check and
  // leaves the result absent.
  if (!is_valid_uri(uri)) return std::nullopt;
  return uri;
}

std::optional<Location> file_location_for_range(std::string_view path, const Range& range) {
  std::optional<std::string> uri = location_uri_for_path(path);
  if (!uri) return std::nullopt;
  return Location{std::move(*uri), range};
}

}  // namespace nolra_ast
