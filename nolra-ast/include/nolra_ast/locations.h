// Source locations in the sense of the Language Server Protocol: a file URI
// and a range of two positions.
//
// Positions count lines from 0 and characters from 0 in Unicode scalar
// values (not UTF-16 code units). location_rules.h holds how byte offsets
// become positions, and how a file's path becomes its locations' URI.
//
// All types are plain values.
#pragma once

#include <cstdint>

#include "nolra_utils/shared_text.h"

namespace nolra_ast {

struct Position {
  uint32_t line = 0;
  uint32_t character = 0;

  bool operator==(const Position&) const = default;
};

// `end` is exclusive: the position just after the last character.
struct Range {
  Position start;
  Position end;

  bool operator==(const Range&) const = default;
};

// Made by extraction, from the URI of location_uri_for_path(); `uri` always
// parses under RFC 3986. Every location of one file shares its URI's text.
struct Location {
  nolra_utils::SharedText uri;
  Range range;

  bool operator==(const Location&) const = default;
};

}  // namespace nolra_ast
