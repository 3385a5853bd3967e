#include "lower_case.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "nolra_utils/invariant.h"

namespace nolra_utils::internal {
namespace {

using CaseMap = std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>;

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

void check_status(UErrorCode status, const char* what) {
  if (U_SUCCESS(status)) return;
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  NOLRA_INVARIANT_FAILURE(std::string(what) + u_errorName(status));
}

// The empty locale is the root locale (a null one would be the process's
// default): no Turkish, Lithuanian or other language-specific rules.
CaseMap open_root_case_map() {
  UErrorCode status = U_ZERO_ERROR;
  CaseMap map(ucasemap_open("", 0, &status), &ucasemap_close);
  check_status(status, "case map unavailable: ");
  return map;
}

// Lowers `text` into `out` with one ICU call; `text` is at most a piece and
// two pad bytes long, so every size fits ICU's int32_t.
void lower_piece(const UCaseMap* map, std::string_view text, std::string& out) {
  // Lower-casing grows UTF-8 text by at most 3/2 (U+0130 takes 2 bytes and
  // becomes 3), so one retry with the exact size suffices.
  out.resize(text.size() * 3 / 2 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                             static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(length));
      continue;
    }
    check_status(status, "lower-casing failed: ");
    out.resize(static_cast<size_t>(length));
    return;
  }
  NOLRA_INVARIANT_FAILURE("lower-casing did not converge");
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the piece that begins at `start` ends: `piece_bytes` on, moved back
// to the start of its code point, or forward past it when the piece is
// shorter than that code point. A code point has at most three continuation
// bytes; a longer run of them is ill-formed and may be cut anywhere.
size_t piece_end(std::string_view text, size_t start, size_t piece_bytes) {
  if (text.size() - start <= piece_bytes) return text.size();
  const size_t target = start + piece_bytes;
  for (size_t end = target; end > start && target - end <= 3; --end) {
    if (!is_continuation(text[end])) return end;
  }
  size_t end = target;
  while (end < text.size() && end - target < 3 && is_continuation(text[end])) ++end;
  return end;
}

// Final_Sigma looks past case-ignorable code points to the nearest other one
// and asks whether it is cased. These are the properties ICU's mapping reads;
// ill-formed bytes (negative) are neither, as there.
bool is_case_ignorable(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }
bool is_cased(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_CASED); }

// The first code point at or after `from` that is not case-ignorable.
struct Neighbour {
  size_t offset;  // where it begins; the text's size when there is none
  bool cased;
};

Neighbour next_non_ignorable(std::string_view text, size_t from) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t length = text.size();
  for (size_t i = from; i < length;) {
    const size_t begin = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (!is_case_ignorable(c)) return {begin, is_cased(c)};
  }
  return {length, false};
}

// Whether the last code point in [floor, end) that is not case-ignorable is
// cased; absent when there is none.
std::optional<bool> last_non_ignorable_is_cased(std::string_view text, size_t floor, size_t end) {
  while (end > floor) {
    // U8_PREV reads at most four bytes back: a window that short keeps its
    // int32_t offsets small on any text.
    const size_t base = end - floor > 4 ? end - 4 : floor;
    const auto* window = reinterpret_cast<const uint8_t*>(text.data() + base);
    int32_t i = static_cast<int32_t>(end - base);
    UChar32 c;
    U8_PREV(window, 0, i, c);
    end = base + static_cast<size_t>(i);
    if (!is_case_ignorable(c)) return is_cased(c);
  }
  return std::nullopt;
}

// Lowers a text longer than a piece, piece by piece, each cut at the start
// of a code point. In the root locale every mapping but one depends on its
// code point alone; Final_Sigma turns a capital sigma final when the nearest
// code point before it that is not case-ignorable is cased and the nearest
// one after it is not, and either may lie beyond a cut. So each piece gets a
// cased, not case-ignorable pad ("a") on a side where that nearest code point
// beyond the cut is cased, and nothing where it is not or there is none,
// which ICU reads alike as the end of the text. The pads lower to one "a"
// each at the ends of the output and are dropped.
void lower_in_pieces(const UCaseMap* map, std::string_view text, size_t piece_bytes,
                     std::string& out) {
  constexpr char kPad = 'a';
  out.clear();
  out.reserve(text.size());
  std::string padded;
  std::string lowered;
  bool cased_before = false;  // the nearest such code point before the piece
  Neighbour after{0, false};  // the nearest such code point at or after its end
  for (size_t start = 0; start < text.size();) {
    const size_t end = piece_end(text, start, piece_bytes);
    // A neighbour found for an earlier cut is still the nearest while all
    // between is case-ignorable; keeping it keeps the scans linear.
    if (after.offset < end) after = next_non_ignorable(text, end);
    padded.clear();
    if (cased_before) padded += kPad;
    padded.append(text.substr(start, end - start));
    if (after.cased) padded += kPad;
    lower_piece(map, padded, lowered);
    const size_t front = cased_before ? 1 : 0;
    out.append(lowered, front, lowered.size() - front - (after.cased ? 1 : 0));
    cased_before = last_non_ignorable_is_cased(text, start, end).value_or(cased_before);
    start = end;
  }
}

}  // namespace

std::string unicode_lower(std::string_view text, size_t piece_bytes) {
  if (piece_bytes == 0 || piece_bytes > kLowerCasePieceBytes) {
    NOLRA_INVARIANT_FAILURE("lower-casing piece size out of range");
  }
  std::string out;
  if (is_ascii(text)) {
    out.assign(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const CaseMap map = open_root_case_map();
  if (text.size() <= piece_bytes) {
    lower_piece(map.get(), text, out);
  } else {
    lower_in_pieces(map.get(), text, piece_bytes, out);
  }
  return out;
}

}  // namespace nolra_utils::internal
