#include "extract/extraction_source.h"

#include <utility>

namespace nolra_ast {

namespace {

// Locations of the file at `path`. An absolute path's URI depends on the
// path alone, so it is built and checked once per extraction; a relative
// path is canonicalised anew for every location, since the file system may
// change meanwhile.
RangeLocator locator_for_path(const std::string& path) {
  if (!path.starts_with('/')) {
    return [&path](const Range& range) { return file_location_for_range(path, range); };
  }
  return [uri = location_uri_for_path(path)](const Range& range) -> std::optional<Location> {
    if (!uri) return std::nullopt;
    return Location{*uri, range};
  };
}

}  // namespace

ExtractionSource::ExtractionSource(const ParsedFile& file, const pyparser::LineIndex& lines)
    : ExtractionSource(file, lines, locator_for_path(file.path())) {}

ExtractionSource::ExtractionSource(const ParsedFile& file, const pyparser::LineIndex& lines,
                                   RangeLocator locate)
    : file_(file), lines_(lines), locate_(std::move(locate)) {}

}  // namespace nolra_ast
