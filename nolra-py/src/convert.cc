/*
 * Builds the Python form of a location, a tuple of four ints from its range, and of a text set, a
 * list sorted by bytes so that equal sets give equal lists.
 */
#include "convert.h"

#include <algorithm>

namespace nolra_py {

PyObject* to_python(const nolra_ast::Location& location) {
  const nolra_ast::Range& range = location.range;
  // The k format reads unsigned long, hence the casts.
  return Py_BuildValue("(kkkk)", static_cast<unsigned long>(range.start.line),
                       static_cast<unsigned long>(range.start.character),
                       static_cast<unsigned long>(range.end.line),
                       static_cast<unsigned long>(range.end.character));
}

PyObject* to_python(const nolra_utils::TextSet& texts) {
  std::vector<std::string_view> sorted(texts.begin(), texts.end());
  // std::string_view compares as unsigned bytes: code point order for UTF-8.
  std::sort(sorted.begin(), sorted.end());
  return to_python(sorted);
}

}  // namespace nolra_py
