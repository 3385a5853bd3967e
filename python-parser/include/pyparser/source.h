// Line/character positions and comment ranges of a source text.
//
// Both classes are immutable once built and may be shared between threads
// (a LineIndex keeps only a search hint, which any thread may update).
#ifndef PYPARSER_SOURCE_H_
#define PYPARSER_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pyparser/token.h"

namespace pyparser {

// A 0-based line and a 0-based character offset within the line, counted in
// Unicode scalar values.
struct LinePosition {
  uint32_t line = 0;
  uint32_t character = 0;
  friend bool operator==(LinePosition a, LinePosition b) {
    return a.line == b.line && a.character == b.character;
  }
};

// Maps byte offsets to LinePositions. Lines end at "\n", "\r\n" or a lone
// "\r". On the first line a leading UTF-8 byte-order mark is not counted.
// Keeps a view of the text: the text must outlive the index.
//
// A position costs a search for its line that starts from the line found
// last (a few steps for an offset near it, logarithmic in the distance
// otherwise) plus, in a text with non-ASCII bytes, a scan of at most
// kCheckpointStride bytes near each end of the span from the line's start,
// whatever the length of its line. An all-ASCII text needs no checkpoints:
// its columns are byte differences.
class LineIndex {
 public:
  // Bytes between two checkpoints of a non-ASCII text: the bound of the
  // scan per position, traded against 4 bytes of table per stride.
  static constexpr uint32_t kCheckpointStride = 256;

  static LineIndex from_source_text(std::string_view text);

  // `offset` is clamped to the text's length; an offset inside a multi-byte
  // character counts the characters that start before it.
  LinePosition position(uint32_t offset) const;
  uint32_t line_count() const { return static_cast<uint32_t>(line_starts_.size()); }
  // 0-based line that holds `offset`.
  uint32_t line_of(uint32_t offset) const;

 private:
  // The line found last, where the next search starts. Only a hint: any
  // line gives the same results, so threads that share an index may
  // overwrite each other's.
  struct LastLine {
    LastLine() = default;
    LastLine(const LastLine& other) : line(other.line.load(std::memory_order_relaxed)) {}
    LastLine& operator=(const LastLine& other) {
      line.store(other.line.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
    std::atomic<uint32_t> line{0};
  };

  // UTF-8 continuation bytes before `offset`, and in [start, offset), of a
  // text with checkpoints.
  uint32_t continuation_bytes_before(uint32_t offset) const;
  uint32_t continuation_bytes_between(uint32_t start, uint32_t offset) const;

  std::string_view text_;
  std::vector<uint32_t> line_starts_;
  // Empty for an all-ASCII text; else entry k counts the continuation bytes
  // before offset k * kCheckpointStride.
  std::vector<uint32_t> checkpoints_;
  bool bom_ = false;
  mutable LastLine last_line_;
};

// The ranges of all comments of a text ("#" to the end of its line, the line
// break excluded), in source order. A view: a parsed Module holds the ranges
// in its tree's memory.
class CommentRanges {
 public:
  CommentRanges() = default;
  explicit CommentRanges(std::span<const TextRange> ranges) : ranges_(ranges) {}

  std::span<const TextRange> all() const { return ranges_; }
  size_t size() const { return ranges_.size(); }
  bool empty() const { return ranges_.empty(); }
  auto begin() const { return ranges_.begin(); }
  auto end() const { return ranges_.end(); }

  // The comments that lie wholly inside `range` (start >= range.start and
  // end <= range.end), in order.
  std::span<const TextRange> comments_in_range(TextRange range) const;

  // Whether only spaces, tabs and form feeds stand between the start of the
  // comment's line and its "#".
  static bool is_own_line(TextRange comment, std::string_view source);

 private:
  std::span<const TextRange> ranges_;
};

}  // namespace pyparser

#endif  // PYPARSER_SOURCE_H_
