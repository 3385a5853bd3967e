/*
 * Cuts a class's source text out of a file and dedents it. class_source_text takes whole lines
 * from the line of the first decorator (or of the class) through the line feed ending the class's
 * last line. It splits that cut into lines with their endings, finds the indentation prefix shared
 * by every non-blank line, and strips it. definition_line_range gives the bytes of the line
 * holding a definition's name, without its line feed.
 */
#include "class_source.h"

#include <vector>

#include "white_space.h"

namespace nolra_ast {
namespace {

// Offset just after the last line feed before `offset`, or 0.
size_t line_start_before(std::string_view text, size_t offset) {
  // The zero check keeps offset - 1 from wrapping; searching from offset - 1 still finds a feed
  // sitting right before offset.
  if (offset == 0) return 0;
  const size_t feed = text.rfind('\n', offset - 1);
  return feed == std::string_view::npos ? 0 : feed + 1;
}

struct SourceLine {
  std::string_view content;
  std::string_view ending;  // "\r\n", "\n" or empty
  bool blank;               // nothing but white space in `content`
};

std::vector<SourceLine> split_lines(std::string_view text) {
  std::vector<SourceLine> lines;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    // A line keeps its line feed; a final line without one is taken whole, so the loop always
    // ends.
    std::string_view line = text.substr(0, feed == std::string_view::npos ? text.size() : feed + 1);
    text.remove_prefix(line.size());
    size_t ending = 0;
    if (line.ends_with("\r\n")) {
      ending = 2;
    } else if (line.ends_with('\n')) {
      ending = 1;
    }
    const std::string_view content = line.substr(0, line.size() - ending);
    lines.push_back({content, line.substr(content.size()), nolra_utils::trim_white_space(content).empty()});
  }
  return lines;
}

std::string_view indentation(std::string_view content) {
  return content.substr(0, content.find_first_not_of(" \t"));
}

// The longest indentation that every non-blank line starts with.
std::string_view common_indentation(const std::vector<SourceLine>& lines) {
  std::optional<std::string_view> common;
  for (const SourceLine& line : lines) {
    if (line.blank) continue;
    const std::string_view own = indentation(line.content);
    if (!common) {
      common = own;
      continue;
    }
    size_t shared = 0;
    // Compared byte by byte, so "  x" and "\tx" share an empty prefix.
    while (shared < common->size() && shared < own.size() && (*common)[shared] == own[shared]) {
      ++shared;
    }
    common = common->substr(0, shared);
  }
  return common.value_or(std::string_view{});
}

}  // namespace

pyparser::TextRange definition_line_range(std::string_view text, uint32_t name_start) {
  const size_t start = line_start_before(text, name_start);
  // The range stops before the feed, or at the text's end on a last line.
  size_t end = text.find('\n', name_start);
  if (end == std::string_view::npos) end = text.size();
  return {static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
}

std::string class_source_text(std::string_view text, pyparser::TextRange class_range,
                              std::optional<uint32_t> first_decorator_start) {
  const size_t start = line_start_before(text, first_decorator_start.value_or(class_range.start));
  const size_t feed = text.find('\n', class_range.end);
  const size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
  const std::string_view cut = text.substr(start, end - start);

  const std::vector<SourceLine> lines = split_lines(cut);
  const size_t prefix = common_indentation(lines).size();
  std::string dedented;
  dedented.reserve(cut.size());
  for (const SourceLine& line : lines) {
    // Every non-blank line starts with the prefix, so the cut stays in bounds; blank lines keep
    // only their endings, whatever spaces they held.
    if (!line.blank) dedented += line.content.substr(prefix);
    dedented += line.ending;
  }
  return dedented;
}

}  // namespace nolra_ast
