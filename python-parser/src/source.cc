#include "pyparser/source.h"

#include <algorithm>

namespace pyparser {

LineIndex LineIndex::from_source_text(std::string_view text) {
  LineIndex index;
  index.text_ = text;
  index.line_starts_.push_back(0);
  index.bom_ = text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
               static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '\n') {
      index.line_starts_.push_back(static_cast<uint32_t>(i + 1));
    } else if (c == '\r') {
      if (i + 1 < n && text[i + 1] == '\n') ++i;
      index.line_starts_.push_back(static_cast<uint32_t>(i + 1));
    }
  }
  return index;
}

uint32_t LineIndex::line_of(uint32_t offset) const {
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  return static_cast<uint32_t>(it - line_starts_.begin()) - 1;
}

LinePosition LineIndex::position(uint32_t offset) const {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  uint32_t line = line_of(offset);
  uint32_t start = line_starts_[line];
  uint32_t chars = 0;
  for (uint32_t i = start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++chars;
  }
  if (line == 0 && bom_ && chars > 0) --chars;
  return {line, chars};
}

std::span<const TextRange> CommentRanges::comments_in_range(TextRange range) const {
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), range.start,
                                [](const TextRange& r, uint32_t v) { return r.start < v; });
  auto last = first;
  while (last != ranges_.end() && last->end <= range.end) ++last;
  return {first, last};
}

bool CommentRanges::is_own_line(TextRange comment, std::string_view source) {
  uint32_t i = comment.start;
  while (i > 0) {
    char c = source[i - 1];
    if (c == '\n' || c == '\r') return true;
    if (c != ' ' && c != '\t' && c != '\f') return false;
    --i;
  }
  return true;
}

}  // namespace pyparser
