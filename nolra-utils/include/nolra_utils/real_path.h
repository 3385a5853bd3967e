// The canonical absolute form of a path, as realpath(3) gives it, without
// its length limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nolra_utils {

// Symbolic links followed in resolving one path before it counts as a loop:
// glibc's realpath() allows as many (its ELOOP threshold).
inline constexpr int kMaxSymbolicLinks = 40;

// `path` made absolute from the working directory, with ".", ".." and every
// symbolic link resolved. Absent when realpath() would fail for any reason
// but length: a component does not exist, is not a directory where one is
// needed, cannot be searched, or links loop (more than kMaxSymbolicLinks).
// A working directory or a result longer than PATH_MAX is resolved all the
// same. Memory that runs out, the system's included (ENOMEM), throws
// std::bad_alloc: it says nothing of the path. Reads the file system anew on
// every call; thread-safe.
std::optional<std::string> real_path(std::string_view path);

}  // namespace nolra_utils
