// Paths read as sequences of components, as written: nothing is resolved and
// the file system is never touched.
//
// Pure functions; safe to call from any number of threads. Views returned
// point into the `path` argument, which must outlive them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nolra_utils {

enum class ComponentKind {
  kRoot,        // the "/" at the very start
  kCurrentDir,  // "." as the first piece of a relative path
  kParentDir,   // ".."
  kNormal,      // any other piece
};

struct PathComponent {
  ComponentKind kind;
  std::string_view text;  // "/", ".", ".." or the piece itself

  bool operator==(const PathComponent&) const = default;
};

// Splits at "/". Empty pieces (repeated or trailing separators) are dropped,
// and so is every "." except the first piece of a relative path:
// "./a//b/./c/" -> [".", "a", "b", "c"], "/x/../y" -> ["/", "x", "..", "y"].
std::vector<PathComponent> path_components(std::string_view path);

// The same, appended to `out`: a caller that splits path after path reuses
// one vector.
void append_path_components(std::string_view path, std::vector<PathComponent>& out);

// The last component when it is a normal one: "pkg.py/" -> "pkg.py";
// absent for "", "/", "a/.." and ".".
std::optional<std::string_view> file_name(std::string_view path);

// The text after the last "." of the file name, absent when the name has no
// "." or its only "." is its first character: "a.tar.py" -> "py",
// "..py" -> "py", "a." -> "", ".py" -> absent.
std::optional<std::string_view> path_extension(std::string_view path);

// The file name without its extension and the "." before it; the whole name
// when it has no extension: "a.b.py" -> "a.b", ".hidden" -> ".hidden".
std::string_view file_stem(std::string_view name);

}  // namespace nolra_utils
