/*
 * Builds an ExtractionSource over a parsed file and its line index. The two-argument form uses
 * file_location_for_range on the file's own path as its default locator.
 */
#include "type_parsing_source.h"

#include <utility>

namespace nolra_ast {

ExtractionSource::ExtractionSource(const ParsedFileCache& file, const pyparser::LineIndex& lines)
    : ExtractionSource(file, lines, [&file](const Range& range) {
        return file_location_for_range(file.path(), range);
      }) {}

ExtractionSource::ExtractionSource(const ParsedFileCache& file, const pyparser::LineIndex& lines,
                                   RangeLocator locate)
    : file_(file), lines_(lines), locate_(std::move(locate)) {}

}  // namespace nolra_ast
