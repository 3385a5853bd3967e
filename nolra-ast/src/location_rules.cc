#include "location_rules.h"

#include <uriparser/Uri.h>

#include <array>
#include <new>

#include "nolra_utils/real_path.h"

namespace nolra_ast {
namespace {

// Whether RFC 3986 lets the byte stand unescaped in a path: letters,
// digits, the unreserved marks, the sub-delimiters, ":", "@", and "/"
// between segments. A table: every byte of every file's path is looked up.
constexpr std::array<bool, 256> kAllowedInPath = [] {
  std::array<bool, 256> allowed{};
  for (int c = 0; c < 256; ++c) {
    allowed[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  for (const char c : std::string_view("-._~!$&'()*+,;=:@/")) {
    allowed[static_cast<unsigned char>(c)] = true;
  }
  return allowed;
}();

bool allowed_in_path(char c) { return kAllowedInPath[static_cast<unsigned char>(c)]; }

// Appends the path as URI text to `out`: each backslash as "/", every
// byte that may not stand in a path, "%" among them, percent-encoded one by
// one, whatever the encoding of the name. A "?" and the first "#" are left
// as they stand, as they always were: they begin the URI's query and
// fragment. A later "#" is encoded, since a fragment cannot hold one.
// Runs of bytes that stand as written are appended whole.
void append_percent_encoded(std::string_view path, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  bool in_fragment = false;
  size_t run = 0;  // where the bytes not yet appended begin
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (allowed_in_path(c)) continue;
    if (c == '?' || (c == '#' && !in_fragment)) {
      in_fragment = in_fragment || c == '#';
      continue;
    }
    out.append(path.substr(run, i - run));
    run = i + 1;
    if (c == '\\') {
      out += '/';
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    const char escape[] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(escape, sizeof escape);
  }
  out.append(path.substr(run));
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
  const int status =
      uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error_position);
  // uriparser frees what it had allocated before it reports any failure.
  if (status == URI_ERROR_MALLOC) throw std::bad_alloc();  // says nothing of the text
  if (status != URI_SUCCESS) return false;
  const bool has_scheme = uri.scheme.first != nullptr;
  uriFreeUriMembersA(&uri);
  return has_scheme;
}

std::optional<std::string> location_uri_for_path(std::string_view path) {
  std::string canonical;
  if (!path.starts_with('/')) {
    std::optional<std::string> resolved = nolra_utils::real_path(path);
    if (!resolved) return std::nullopt;
    canonical = std::move(*resolved);
    path = canonical;
  }
  std::string uri = "file://";
  uri.reserve(uri.size() + 1 + path.size() + 16);
  // A backslash becomes "/" as it is encoded.
  if (!path.starts_with('/') && !path.starts_with('\\')) uri += '/';
  append_percent_encoded(path, uri);
  // Encoding leaves nothing invalid; the check guards the rule itself. It
  // runs once per file, not per location.
  if (!is_valid_uri(uri)) return std::nullopt;
  return uri;
}

}  // namespace nolra_ast
