#include "pyparser/source.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pyparser {

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080u;

uint64_t load_word(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  uint64_t high = 0;
  for (; end - p >= 8; p += 8) high |= load_word(p);
  for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
  return (high & kHighBits) == 0;
}

// Bytes of the form 10xxxxxx in [p, end): the bytes of a UTF-8 text that
// begin no character.
uint32_t count_continuation_bytes(const char* p, const char* end) {
  uint32_t count = 0;
  for (; end - p >= 8; p += 8) {
    const uint64_t word = load_word(p);
    // Bit 7 of a byte set and bit 6 (shifted into bit 7's place) clear.
    count += static_cast<uint32_t>(std::popcount(word & ~(word << 1) & kHighBits));
  }
  for (; p < end; ++p) count += (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
  return count;
}

// The next "\n" or "\r" at or after `p`, found with one memchr per kind, so
// that the whole text is scanned once for each.
class LineBreakFinder {
 public:
  explicit LineBreakFinder(std::string_view text)
      : p_(text.data()),
        end_(text.data() + text.size()),
        feed_(find('\n')),
        carriage_return_(find('\r')) {}

  // The offset just after the next line break ("\r\n" is one), or null.
  const char* next_line_start() {
    const char* const brk = std::min(feed_, carriage_return_);
    if (brk == end_) return nullptr;
    p_ = brk + 1;
    if (*brk == '\r' && p_ < end_ && *p_ == '\n') ++p_;
    if (feed_ < p_) feed_ = find('\n');
    if (carriage_return_ < p_) carriage_return_ = find('\r');
    return p_;
  }

 private:
  const char* find(char c) const {
    const void* found = std::memchr(p_, c, static_cast<size_t>(end_ - p_));
    return found == nullptr ? end_ : static_cast<const char*>(found);
  }

  const char* p_;
  const char* const end_;
  const char* feed_;
  const char* carriage_return_;
};

}  // namespace

LineIndex LineIndex::from_source_text(std::string_view text) {
  LineIndex index;
  index.text_ = text;
  index.bom_ = text.starts_with("\xEF\xBB\xBF");
  index.line_starts_.push_back(0);
  LineBreakFinder breaks(text);
  while (const char* line_start = breaks.next_line_start()) {
    index.line_starts_.push_back(static_cast<uint32_t>(line_start - text.data()));
  }
  if (!is_ascii(text)) {
    index.checkpoints_.reserve(text.size() / kCheckpointStride + 1);
    uint32_t before = 0;
    for (size_t block = 0; block <= text.size(); block += kCheckpointStride) {
      index.checkpoints_.push_back(before);
      const size_t block_end = std::min(text.size(), block + kCheckpointStride);
      before += count_continuation_bytes(text.data() + block, text.data() + block_end);
    }
  }
  return index;
}

uint32_t LineIndex::line_of(uint32_t offset) const {
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  return static_cast<uint32_t>(it - line_starts_.begin()) - 1;
}

uint32_t LineIndex::continuation_bytes_before(uint32_t offset) const {
  if (checkpoints_.empty()) return 0;
  const uint32_t block = offset / kCheckpointStride;
  return checkpoints_[block] +
         count_continuation_bytes(text_.data() + block * kCheckpointStride, text_.data() + offset);
}

LinePosition LineIndex::position(uint32_t offset) const {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  const uint32_t line = line_of(offset);
  const uint32_t start = line_starts_[line];
  // Characters are the bytes that are not continuation bytes.
  uint32_t chars =
      (offset - start) - (continuation_bytes_before(offset) - continuation_bytes_before(start));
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
