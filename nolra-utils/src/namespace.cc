#include "nolra_utils/namespace.h"

#include <re2/re2.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <array>
#include <memory>
#include <new>
#include <vector>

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

const RE2& compiled_pass(size_t index) {
  // Compiled once, thread-safely, on first use, and never freed: background
  // workers may still be extracting while the process runs its exit-time
  // destructors.
  static const RE2* const pass0 = new RE2(kPasses[0].pattern);
  static const RE2* const pass1 = new RE2(kPasses[1].pattern);
  static const RE2* const pass2 = new RE2(kPasses[2].pattern);
  const RE2* passes[] = {pass0, pass1, pass2};
  const RE2& re = *passes[index];
  if (!re.ok()) NOLRA_INVARIANT_FAILURE("snake case pattern failed to compile: " + re.error());
  return re;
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

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Unicode default full lower-casing in the root locale: special casings apply,
// no language-specific rules, and a capital sigma becomes final at the end of
// a word.
std::string unicode_lower(std::string_view text) {
  std::string out(text);
  if (is_ascii(text)) {
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) {
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    NOLRA_INVARIANT_FAILURE(std::string("case map unavailable: ") + u_errorName(status));
  }
  // Lower-casing can grow UTF-8 text by at most a factor of 3 (U+0130 takes
  // 2 bytes and becomes 3), so one retry with the exact size suffices.
  out.resize(text.size() * 3 / 2 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                          text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) {
      NOLRA_INVARIANT_FAILURE(std::string("lower-casing failed: ") + u_errorName(status));
    }
    out.resize(static_cast<size_t>(length));
    return out;
  }
  NOLRA_INVARIANT_FAILURE("lower-casing did not converge");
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
  return unicode_lower(current);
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
