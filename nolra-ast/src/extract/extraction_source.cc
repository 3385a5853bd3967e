/*
 * Builds the per-file view that turns byte ranges into Locations, either through the path's URI or
 * through a given locator.
 */
#include "extract/extraction_source.h"

#include <utility>

namespace nolra_ast {

ExtractionSource::ExtractionSource(const ParsedFile& file, const pyparser::LineIndex& lines)
    : file_(file), lines_(lines) {
  // The URI is computed once here; when there is none, uri_ stays empty and every location() call
  // yields nothing.
  if (std::optional<std::string> uri = location_uri_for_path(file.path())) uri_.emplace(*uri);
}

// uri_ stays unset here, so the path is never resolved.
ExtractionSource::ExtractionSource(const ParsedFile& file, const pyparser::LineIndex& lines,
                                   RangeLocator locate)
    : file_(file), lines_(lines), locate_(std::move(locate)) {}

}  // namespace nolra_ast
