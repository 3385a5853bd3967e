#include "pyparser/source.h"

#include <algorithm>
#include <bit>

#include "words.h"

namespace pyparser {

namespace {

using internal::count_marked;
using internal::equal_bytes;
using internal::kHighBits;
using internal::load_word;
using internal::match_byte;

// Bytes of the form 10xxxxxx in [p, end): the bytes of a UTF-8 text that
// begin no character.
uint32_t count_continuation_bytes(const char* p, const char* end) {
  uint32_t count = 0;
  for (; end - p >= 8; p += 8) {
    const uint64_t word = load_word(p);
    // Bit 7 of a byte set and bit 6 (shifted into bit 7's place) clear.
    count += count_marked(word & ~(word << 1) & kHighBits);
  }
  for (; p < end; ++p) count += (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
  return count;
}

// One bit per byte of a word's marks, the first byte lowest.
constexpr uint64_t mark_bits(uint64_t marks) {
  return ((marks >> 7) * 0x0102040810204080ull) >> 56;
}
static_assert(mark_bits(0x8000000000000080ull) == 0x81);

// What the line-start scan needs of a block of 64 bytes.
struct BlockMarks {
  uint64_t feeds;  // a bit per "\n", the first byte lowest
  bool returns;    // whether the block may hold a "\r"
  bool high;       // whether the block holds a byte above 0x7F
};

#if defined(__SSE2__)
BlockMarks block_marks(const char* block) {
  using internal::byte_bits;
  using internal::load_16;
  using internal::splat;
  __m128i returns = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  uint64_t feeds = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = load_16(block + 16 * k);
    feeds |= uint64_t{byte_bits(_mm_cmpeq_epi8(v, splat('\n')))} << (16 * k);
    returns = _mm_or_si128(returns, _mm_cmpeq_epi8(v, splat('\r')));
    high = _mm_or_si128(high, v);
  }
  return {feeds, byte_bits(returns) != 0, byte_bits(high) != 0};
}
#else
BlockMarks block_marks(const char* block) {
  uint64_t feeds = 0, returns = 0, high = 0;
  for (int k = 0; k < 8; ++k) {
    const uint64_t word = load_word(block + 8 * k);
    high |= word;
    returns |= match_byte(word, '\r');
    feeds |= mark_bits(equal_bytes(word, '\n')) << (8 * k);
  }
  return {feeds, returns != 0, (high & kHighBits) != 0};
}
#endif

// Appends the offset just after each line break of `text` ("\r\n" is one)
// to `starts`, in one pass over the text; returns whether the text is all
// ASCII.
//
// The text goes in blocks of 64 bytes, a bit per byte marking the "\n"s, so
// that a branch is taken per block instead of per break, whose places no
// predictor could guess: the first eight starts of a block are stored
// whether or not there are so many, through room made ahead, and only a
// block with more looks at the rest. A block that may hold a "\r" is looked
// at byte by byte.
bool append_line_starts(std::string_view text, std::vector<uint32_t>& starts) {
  constexpr size_t kBlock = 64;
  const char* const bytes = text.data();
  const size_t size = text.size();
  size_t used = starts.size();
  starts.resize(used + size / 32 + kBlock);
  // The breaks in [from, to), byte by byte; there is room for them.
  auto add_breaks_in = [&](size_t from, size_t to) {
    for (size_t at = from; at < to; ++at) {
      const char c = bytes[at];
      const bool crlf = c == '\r' && at + 1 < size && bytes[at + 1] == '\n';
      if ((c == '\n' || c == '\r') && !crlf) starts[used++] = static_cast<uint32_t>(at + 1);
    }
  };
  bool high = false;
  size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) {
    if (starts.size() - used < kBlock) starts.resize(starts.size() * 2);
    const BlockMarks marks = block_marks(bytes + i);
    high |= marks.high;
    if (marks.returns) {
      add_breaks_in(i, i + kBlock);
      continue;
    }
    uint64_t feeds = marks.feeds;
    uint32_t* const out = starts.data() + used;
    const auto base = static_cast<uint32_t>(i + 1);
    // Counted as the marks are taken: the baseline x86-64 has no popcount
    // instruction, and std::popcount would call a library routine.
    size_t count = 0;
    // Unrolled: the loop's own counting would cost as much as its stores.
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      out[k] = base + static_cast<uint32_t>(std::countr_zero(feeds));
      count += feeds != 0;
      feeds &= feeds - 1;
    }
    for (; feeds != 0; feeds &= feeds - 1) {
      out[count++] = base + static_cast<uint32_t>(std::countr_zero(feeds));
    }
    used += count;
  }
  for (size_t at = i; at < size; ++at) high |= static_cast<unsigned char>(bytes[at]) >= 0x80;
  if (starts.size() - used < kBlock) starts.resize(used + kBlock);
  add_breaks_in(i, size);
  starts.resize(used);
  return !high;
}

}  // namespace

LineIndex LineIndex::from_source_text(std::string_view text) {
  LineIndex index;
  index.text_ = text;
  index.bom_ = text.starts_with("\xEF\xBB\xBF");
  index.line_starts_.push_back(0);
  if (!append_line_starts(text, index.line_starts_)) {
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

// Positions are mostly asked for in order, near the last one: the search
// starts from the line found last, widening its steps until it passes the
// offset, then halves the last step.
uint32_t LineIndex::line_of(uint32_t offset) const {
  const uint32_t* const starts = line_starts_.data();
  const auto count = static_cast<uint32_t>(line_starts_.size());
  const uint32_t last = last_line_.line.load(std::memory_order_relaxed);
  // Lines lo to hi - 1 hold the offset: starts[lo] <= offset < starts[hi].
  uint32_t lo = last, hi = last + 1;
  if (starts[last] <= offset) {
    for (uint32_t step = 1; hi < count && starts[hi] <= offset; step *= 2) {
      lo = hi;
      hi = count - lo > step ? lo + step : count;
    }
  } else {
    // Line 0 starts at 0, at or before any offset.
    hi = last;
    for (uint32_t step = 1;; step *= 2) {
      lo = hi > step ? hi - step : 0;
      if (starts[lo] <= offset) break;
      hi = lo;
    }
  }
  const uint32_t line =
      static_cast<uint32_t>(std::upper_bound(starts + lo + 1, starts + hi, offset) - starts) - 1;
  if (line != last) last_line_.line.store(line, std::memory_order_relaxed);
  return line;
}

uint32_t LineIndex::continuation_bytes_before(uint32_t offset) const {
  const uint32_t block = offset / kCheckpointStride;
  return checkpoints_[block] +
         count_continuation_bytes(text_.data() + block * kCheckpointStride, text_.data() + offset);
}

// Counted directly over a span as short as a stride, else from the
// checkpoints: either way at most a stride's bytes are read at each end.
uint32_t LineIndex::continuation_bytes_between(uint32_t start, uint32_t offset) const {
  if (offset - start <= kCheckpointStride) {
    return count_continuation_bytes(text_.data() + start, text_.data() + offset);
  }
  return continuation_bytes_before(offset) - continuation_bytes_before(start);
}

LinePosition LineIndex::position(uint32_t offset) const {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  const uint32_t line = line_of(offset);
  const uint32_t start = line_starts_[line];
  // Characters are the bytes that are not continuation bytes.
  uint32_t chars = offset - start;
  if (!checkpoints_.empty()) chars -= continuation_bytes_between(start, offset);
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
