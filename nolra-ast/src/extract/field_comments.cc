#include "extract/field_comments.h"

#include <algorithm>

#include "nolra_utils/white_space.h"

namespace nolra_ast {
namespace {

constexpr std::string_view kOwnerMarker = ":owner:";
constexpr std::string_view kTagsMarker = ":tags:";

// The lines of `text`: cut after each "\n", each piece without its final
// "\n" or "\r\n"; a final "\n" is not followed by an empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

void append_tags(std::string_view listed, std::vector<std::string>& tags) {
  std::string spaced(listed);
  std::replace(spaced.begin(), spaced.end(), ',', ' ');
  for (const std::string_view word : nolra_utils::split_white_space(spaced))
    tags.emplace_back(word);
}

std::string join_lines(std::span<const std::string_view> lines) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

// The own-line comments of a class, consumed in step with its fields.
class CandidateComments {
 public:
  CandidateComments(const ExtractionSource& source, pyparser::TextRange class_range)
      : source_(source), comments_(source.file().comment_ranges().comments_in_range(class_range)) {
    skip_trailing_comments();
  }

  bool has_next() const { return next_ < comments_.size(); }
  pyparser::TextRange peek() const { return comments_[next_]; }
  uint32_t peek_line() const { return source_.line_of(peek().start); }
  void advance() {
    ++next_;
    skip_trailing_comments();
  }

 private:
  // Comments behind code take no part at all.
  void skip_trailing_comments() {
    while (has_next() && !pyparser::CommentRanges::is_own_line(peek(), source_.text())) ++next_;
  }

  const ExtractionSource& source_;
  std::span<const pyparser::TextRange> comments_;
  size_t next_ = 0;
};

// Comments on consecutive lines, the last of them on `last_line`.
struct CommentBlock {
  std::vector<pyparser::TextRange> comments;
  uint32_t last_line = 0;
};

// Consumes the candidates that stand before `field_line` and leaves the last
// block they form in `block` (whose room is reused); false when they form
// none.
bool last_block_before(CandidateComments& candidates, uint32_t field_line, CommentBlock& block) {
  bool found = false;
  while (candidates.has_next()) {
    const uint32_t line = candidates.peek_line();
    if (line >= field_line) break;
    if (!found || line != block.last_line + 1) block.comments.clear();
    found = true;
    block.comments.push_back(candidates.peek());
    block.last_line = line;
    candidates.advance();
  }
  return found;
}

}  // namespace

std::string_view clean_comment_text(std::string_view comment) {
  comment.remove_prefix(std::min(comment.find_first_not_of('#'), comment.size()));
  return nolra_utils::trim_white_space(comment);
}

FieldCommentMetadata metadata_of_block(std::span<const std::string_view> cleaned_lines) {
  FieldCommentMetadata metadata;
  metadata.comment = join_lines(cleaned_lines);
  std::vector<std::string_view> description_lines;
  for (const std::string_view line : lines_of(*metadata.comment)) {
    const std::string_view trimmed = nolra_utils::trim_white_space(line);
    if (trimmed.starts_with(kOwnerMarker)) {
      metadata.owner =
          std::string(nolra_utils::trim_white_space(trimmed.substr(kOwnerMarker.size())));
    } else if (trimmed.starts_with(kTagsMarker)) {
      append_tags(trimmed.substr(kTagsMarker.size()), metadata.tags);
    } else {
      description_lines.push_back(line);
    }
  }
  std::string description = join_lines(description_lines);
  if (!nolra_utils::trim_white_space(description).empty())
    metadata.description = std::move(description);
  return metadata;
}

FieldCommentMap collect_field_comment_metadata(const ExtractionSource& source,
                                               pyparser::TextRange class_range,
                                               std::span<const FieldStatement> fields) {
  FieldCommentMap comments;
  CandidateComments candidates(source, class_range);
  CommentBlock block;
  std::vector<std::string_view> cleaned;
  for (const FieldStatement& field : fields) {
    const uint32_t field_line = source.line_of(field.statement->start);
    // Only a block that ends right above the field belongs to it; any other
    // is dropped, not offered to a later field.
    if (!last_block_before(candidates, field_line, block) || block.last_line + 1 != field_line) {
      continue;
    }
    cleaned.clear();
    for (const pyparser::TextRange comment : block.comments) {
      cleaned.push_back(clean_comment_text(source.text().substr(comment.start, comment.length())));
    }
    comments.insert_or_assign(std::string(field.name), metadata_of_block(cleaned));
  }
  return comments;
}

const FieldCommentMetadata& metadata_for(const FieldCommentMap& comments, std::string_view name) {
  // Made once and never freed: a worker may read it while the process exits.
  static const FieldCommentMetadata* const kEmpty = new FieldCommentMetadata();
  const auto entry = comments.find(name);
  return entry == comments.end() ? *kEmpty : entry->second;
}

}  // namespace nolra_ast
