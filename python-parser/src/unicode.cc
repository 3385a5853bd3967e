#include "unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <new>

#include "pyparser/utf8.h"
#include "words.h"

namespace pyparser {

size_t find_invalid_utf8(std::string_view text) {
  using internal::kHighBits;
  using internal::load_word;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, 32 and then eight bytes at a time.
    while (i + 32 <= n) {
      const uint64_t any =
          load_word(s + i) | load_word(s + i + 8) | load_word(s + i + 16) | load_word(s + i + 24);
      if (any & kHighBits) break;
      i += 32;
    }
    while (i + 8 <= n) {
      if (load_word(s + i) & kHighBits) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    int len;
    uint32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      min = 0x10000;
    } else
      return i;
    if (i + len > n) return i;
    uint32_t cp = b & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

namespace internal {

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

#include "identifier_tables.inc"

// Whether cp lies in the class given by its sorted bounds (see the table file).
template <size_t N>
bool in_class(const uint32_t (&bounds)[N], uint32_t cp) {
  return (std::upper_bound(std::begin(bounds), std::end(bounds), cp) - std::begin(bounds)) % 2 == 1;
}

bool is_ascii_letter(uint32_t cp) { return (cp | 0x20) - 'a' < 26; }

}  // namespace

// The tables follow the Unicode version of Python 3.13, not the system ICU's.
bool is_xid_start(uint32_t cp) {
  if (cp < 0x80) return is_ascii_letter(cp);
  return in_class(kXidStartBounds, cp);
}

bool is_xid_continue(uint32_t cp) {
  if (cp < 0x80) return is_ascii_letter(cp) || (cp >= '0' && cp <= '9') || cp == '_';
  return in_class(kXidContinueBounds, cp);
}

bool is_printable(uint32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  return in_class(kPrintableBounds, cp);
}

namespace {

// The normalizer, or null when ICU has no NFKC data.
const icu::Normalizer2* nfkc_normalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  return U_SUCCESS(status) ? norm : nullptr;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the piece that begins at `start` ends: the end of the text when it
// is at most `piece_bytes` away, else the last code point at most that far on
// with a normalization boundary before it; npos when there is none. Each
// search goes back over part of the stretch the next piece begins with, so
// cutting a whole text costs one pass.
size_t nfkc_piece_end(const icu::Normalizer2& norm, std::string_view text, size_t start,
                      size_t piece_bytes) {
  if (text.size() - start <= piece_bytes) return text.size();
  for (size_t end = start + piece_bytes; end > start; --end) {
    if (is_continuation(text[end])) continue;
    uint32_t cp;
    decode_utf8(text, end, &cp);
    if (norm.hasBoundaryBefore(static_cast<UChar32>(cp))) return end;
  }
  return std::string_view::npos;
}

}  // namespace

// ICU's NFKC may follow an older Unicode version than the tables: it agrees
// with Python 3.13 on every character that can stand in an identifier (ICU
// 15.0 included; normalisation of assigned characters never changes), which
// the differential tests check.
//
// Normalising the pieces between normalization boundaries one by one gives
// what one pass over the whole text would.
std::string nfkc(std::string_view text, size_t piece_bytes) {
  const icu::Normalizer2* norm = nfkc_normalizer();
  if (norm == nullptr) return std::string(text);
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  for (size_t start = 0; start < text.size();) {
    size_t end = nfkc_piece_end(*norm, text, start, piece_bytes);
    if (end == std::string_view::npos) {
      // Ruled out by nfkc_fits(); cut after one code point rather than give
      // ICU a size it cannot take.
      end = start + 1;
      while (end < text.size() && is_continuation(text[end])) ++end;
    }
    UErrorCode status = U_ZERO_ERROR;
    norm->normalizeUTF8(0, icu::StringPiece(text.data() + start, static_cast<int32_t>(end - start)),
                        sink, nullptr, status);
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    if (U_FAILURE(status)) return std::string(text);
    start = end;
  }
  return out;
}

bool nfkc_fits(std::string_view text, size_t piece_bytes) {
  const icu::Normalizer2* norm = nfkc_normalizer();
  if (norm == nullptr) return true;
  for (size_t start = 0; start < text.size();) {
    const size_t end = nfkc_piece_end(*norm, text, start, piece_bytes);
    if (end == std::string_view::npos) return false;
    start = end;
  }
  return true;
}

namespace {

struct NamedChar {
  std::string_view name;
  uint32_t cp;
};

constexpr NamedChar kExtraNames[] = {
#include "name_aliases.inc"
};

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "CJK UNIFIED IDEOGRAPH-" followed by four or five upper-case hex digits:
// the code point if it is a unified ideograph of Python's Unicode data.
bool unified_ideograph(std::string_view digits, uint32_t* cp) {
  if (digits.size() != 4 && digits.size() != 5) return false;
  uint32_t v = 0;
  for (char c : digits) {
    if (!is_upper_hex(c)) return false;
    v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  static constexpr uint32_t kRanges[][2] = {
      {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0x20000, 0x2A6DF}, {0x2A700, 0x2B739},
      {0x2B740, 0x2B81D}, {0x2B820, 0x2CEA1}, {0x2CEB0, 0x2EBE0}, {0x2EBF0, 0x2EE5D},
      {0x30000, 0x3134A}, {0x31350, 0x323AF},
  };
  for (const auto& r : kRanges) {
    if (v >= r[0] && v <= r[1]) {
      *cp = v;
      return true;
    }
  }
  return false;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Names are compared without regard to case, except the ones made from a
// code point or from Hangul jamo, which must be written in upper case.
bool lookup_character_name(std::string_view name, uint32_t* cp) {
  if (name.empty() || name.size() > 256) return false;
  static constexpr std::string_view kUnified = "CJK UNIFIED IDEOGRAPH-";
  static constexpr std::string_view kHangul = "HANGUL SYLLABLE ";
  if (starts_with(name, kUnified)) return unified_ideograph(name.substr(kUnified.size()), cp);
  bool hangul = starts_with(name, kHangul);
  std::string upper(name);
  for (char& c : upper) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (hangul && c >= 'a' && c <= 'z') return false;
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // ICU also makes names from code points for Tangut ideographs, which
  // Python does not.
  if (!hangul && (starts_with(upper, kUnified) || starts_with(upper, kHangul) ||
                  starts_with(upper, "TANGUT IDEOGRAPH-"))) {
    return false;
  }
  auto it =
      std::lower_bound(std::begin(kExtraNames), std::end(kExtraNames), std::string_view(upper),
                       [](const NamedChar& e, std::string_view v) { return e.name < v; });
  if (it != std::end(kExtraNames) && it->name == upper) {
    *cp = it->cp;
    return true;
  }
  for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    UChar32 c = u_charFromName(choice, upper.c_str(), &status);
    // Names ICU could not load say nothing of this one.
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    if (U_SUCCESS(status) && c >= 0) {
      if (hangul && (c < 0xAC00 || c > 0xD7A3)) return false;
      *cp = static_cast<uint32_t>(c);
      return true;
    }
  }
  return false;
}

}  // namespace internal

void load_unicode_data() {
  (void)internal::nfkc_normalizer();
  UErrorCode status = U_ZERO_ERROR;
  (void)u_charFromName(U_UNICODE_CHAR_NAME, "BULLET", &status);
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

}  // namespace pyparser
