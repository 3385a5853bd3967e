// What the parsed-file cache keeps of a file besides its syntax tree.
//
// Thread-safety: plain values; an ImportMap is read-only once its file's
// record is built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "keyed_hash.h"

namespace nolra_ast {

// Module as written (dots included) -> imported name -> the local names
// bound to it, gathered from a file's top-level `from M import N [as A]`.
using ImportMap = TextMap<TextMap<TextSet>>;

// One name of a from-import: `N` or `N as A`; a star import is the name "*".
struct ImportedName {
  std::string_view name;
  std::optional<std::string_view> as_name;
};

// Records one top-level from-import statement. Only absolute ones count:
// with leading dots (`level` > 0), or without a module, nothing is added.
void add_from_import(ImportMap& imports, std::optional<std::string_view> module, uint32_t level,
                     std::span<const ImportedName> names);

}  // namespace nolra_ast
