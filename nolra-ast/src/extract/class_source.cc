#include "extract/class_source.h"

#include <algorithm>

#include "nolra_utils/white_space.h"

namespace nolra_ast {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Offset of the first "\r" or "\n" at or after `from`; npos when none is.
// A plain loop: find_first_of() searches the set once per byte.
size_t find_line_end(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (is_line_end(text[i])) return i;
  }
  return std::string_view::npos;
}

// Start of the line that holds `offset`: just after the last line end
// before it, or the start of the text, after a byte-order mark (which is no
// part of the first line's text).
size_t line_start_before(std::string_view text, size_t offset) {
  for (size_t i = std::min(offset, text.size()); i > 0; --i) {
    if (is_line_end(text[i - 1])) return i;
  }
  const bool after_mark = text.starts_with(kByteOrderMark) && offset >= kByteOrderMark.size();
  return after_mark ? kByteOrderMark.size() : 0;
}

// Offset of the end of the line that holds `offset`: of its "\n" (the "\r"
// of a "\r\n" stays inside the line) or of its lone "\r"; the text's size
// on the last line.
size_t line_end_from(std::string_view text, size_t offset) {
  for (size_t end = find_line_end(text, offset); end != std::string_view::npos;
       end = find_line_end(text, end + 1)) {
    if (text[end] == '\n' || !text.substr(end + 1).starts_with('\n')) return end;
  }
  return text.size();
}

struct SourceLine {
  std::string_view content;
  std::string_view ending;  // "\r\n", "\n", "\r" or empty
  bool blank;               // nothing but white space in `content`
};

// Calls `visit` with each line of `text`, in order.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const size_t end = find_line_end(text, 0);
    size_t ending = 0;
    if (end != std::string_view::npos) ending = text.substr(end).starts_with("\r\n") ? 2 : 1;
    const std::string_view content = text.substr(0, end);
    visit(SourceLine{content, text.substr(content.size(), ending),
                     nolra_utils::trim_white_space(content).empty()});
    text.remove_prefix(content.size() + ending);
  }
}

std::string_view indentation(std::string_view content) {
  return content.substr(0, content.find_first_not_of(" \t"));
}

// The longest indentation that every non-blank line starts with.
std::string_view common_indentation(std::string_view text) {
  std::optional<std::string_view> common;
  for_each_line(text, [&common](const SourceLine& line) {
    if (line.blank) return;
    const std::string_view own = indentation(line.content);
    if (!common) {
      common = own;
      return;
    }
    size_t shared = 0;
    while (shared < common->size() && shared < own.size() && (*common)[shared] == own[shared]) {
      ++shared;
    }
    common = common->substr(0, shared);
  });
  return common.value_or(std::string_view{});
}

}  // namespace

pyparser::TextRange definition_line_range(std::string_view text, uint32_t name_start) {
  const size_t start = line_start_before(text, name_start);
  const size_t end = line_end_from(text, name_start);
  return {static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
}

std::string class_source_text(std::string_view text, pyparser::TextRange class_range,
                              std::optional<uint32_t> first_decorator_start) {
  const size_t start = line_start_before(text, first_decorator_start.value_or(class_range.start));
  const size_t end = std::min(text.size(), line_end_from(text, class_range.end) + 1);
  const std::string_view cut = text.substr(start, end - start);

  const size_t prefix = common_indentation(cut).size();
  std::string dedented;
  dedented.reserve(cut.size());
  for_each_line(cut, [&](const SourceLine& line) {
    if (!line.blank) dedented += line.content.substr(prefix);
    dedented += line.ending;
  });
  return dedented;
}

}  // namespace nolra_ast
