// Where the keywords of a call stand: for each `name=value`, the location
// of the name and of the value, keyed by the name. A decorator's call and a
// field's call record them as their kwarg_names and kwargs.
//
// Pure functions over one file's immutable data; safe on any thread.
#pragma once

#include "extract/extraction_source.h"
#include "nolra_ast/records.h"
#include "pyparser/ast.h"

namespace nolra_ast {

// Keyword name -> location of the name, and -> location of the value.
struct KeywordLocationMaps {
  LocationMap names;
  LocationMap values;
};

// The keyword maps of one call, keyed by each keyword's name as Python sees
// it (NFKC-normalised: `ﬁeld=` is "field"), the name's location covering it
// as written. A `**mapping` argument is in neither map; a repeated keyword
// keeps the later one's entries.
KeywordLocationMaps keyword_location_maps(const pyparser::Seq<pyparser::Keyword*>& keywords,
                                          const ExtractionSource& source);

// Replaces `names` and `values` with the keyword maps of `call`.
void set_call_keywords(const pyparser::Call& call, const ExtractionSource& source,
                       LocationMap& names, LocationMap& values);

}  // namespace nolra_ast
