#include "nolra_utils/namespace.h"

#include <re2/re2.h>

#include <array>
#include <memory>
#include <new>

#include "lower_case.h"
#include "nolra_utils/invariant.h"

namespace nolra_utils {
namespace {

// One regex pass: a pattern with two or one capture groups and a template
// that places an underscore around them.
struct SnakePass {
  const char* pattern;
  // Written between group 1 and group 2 (or before group 1 when the pattern
  // has a single group).
  bool underscore_before_first_group;
};

constexpr std::array<SnakePass, 3> kPasses = {{
    {"(.)([A-Z][a-z]+)", false},   // "${1}_${2}"
    {"__([A-Z])", true},           // "_${1}"
    {"([a-z0-9])([A-Z])", false},  // "${1}_${2}"
}};

// The pass's pattern, compiled. One that fails to compile is not kept, and
// can only have met exhausted memory: the patterns are fixed and valid.
const RE2* compile_pass(size_t index) {
  auto re = std::make_unique<RE2>(kPasses[index].pattern, RE2::Quiet);
  if (re->ok()) return re.release();
  // RE2 reports a compile that outgrows its memory budget this way.
  if (re->error_code() == RE2::ErrorPatternTooLarge) throw std::bad_alloc();
  NOLRA_INVARIANT_FAILURE("snake case pattern failed to compile: " + re->error());
}

const RE2& compiled_pass(size_t index) {
  // Compiled once, thread-safely, on first use, and never freed: background
  // workers may still be extracting while the process runs its exit-time
  // destructors. A compile that throws leaves its pass to the next call.
  static const RE2* const pass0 = compile_pass(0);
  static const RE2* const pass1 = compile_pass(1);
  static const RE2* const pass2 = compile_pass(2);
  const RE2* passes[] = {pass0, pass1, pass2};
  return *passes[index];
}

// Replaces every leftmost-first, non-overlapping match of the pass from left
// to right. Returns false, writing nothing, when nothing matches, so that a
// pass without a match costs no copy.
bool replace_all(std::string_view input, size_t pass_index, std::string* out) {
  const RE2& re = compiled_pass(pass_index);
  const bool single_group = kPasses[pass_index].underscore_before_first_group;
  re2::StringPiece groups[3];
  const int group_count = single_group ? 2 : 3;
  size_t position = 0;
  bool matched = false;
  while (position < input.size() && re.Match(re2::StringPiece(input.data(), input.size()), position,
                                             input.size(), RE2::UNANCHORED, groups, group_count)) {
    if (!matched) {
      out->clear();
      out->reserve(input.size() + 8);
      matched = true;
    }
    const size_t match_start = static_cast<size_t>(groups[0].data() - input.data());
    out->append(input.substr(position, match_start - position));
    if (single_group) {
      out->push_back('_');
      out->append(groups[1].data(), groups[1].size());
    } else {
      out->append(groups[1].data(), groups[1].size());
      out->push_back('_');
      out->append(groups[2].data(), groups[2].size());
    }
    position = match_start + groups[0].size();
  }
  if (matched) out->append(input.substr(position));
  return matched;
}

}  // namespace

std::string to_snake_case(std::string_view name) {
  std::string buffers[2];
  std::string_view current = name;
  int next_buffer = 0;
  for (size_t pass = 0; pass < kPasses.size(); ++pass) {
    std::string& out = buffers[next_buffer];
    if (replace_all(current, pass, &out)) {
      current = out;
      next_buffer ^= 1;
    }
  }
  return internal::unicode_lower(current);
}

std::string build_namespaced_name(std::optional<std::string_view> namespace_,
                                  std::optional<std::string_view> name) {
  std::string result;
  auto append_piece = [&result](std::string_view piece) {
    if (!result.empty()) result += "::";
    result += piece;
  };
  std::string_view rest = namespace_.value_or(std::string_view());
  while (!rest.empty()) {
    const size_t separator = rest.find("::");
    const std::string_view piece = rest.substr(0, separator);
    if (!piece.empty()) append_piece(to_snake_case(piece));
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 2);
  }
  if (name && !name->empty()) append_piece(*name);
  return result;
}

}  // namespace nolra_utils
