// UTF-8 validation of source text, done once per text.
//
// A caller that reads text from outside (a file, a buffer of unknown bytes)
// checks it with find_invalid_utf8() and tells the lexer and parser it did
// (Utf8::kValid), so they do not check it again. Thread-safety: pure
// functions.
#ifndef PYPARSER_UTF8_H_
#define PYPARSER_UTF8_H_

#include <cstddef>
#include <string_view>

namespace pyparser {

// Offset of the first byte that is not part of well-formed UTF-8 (an
// overlong form, a surrogate, a value above U+10FFFF, a truncated sequence),
// or npos when the whole text is well-formed.
size_t find_invalid_utf8(std::string_view text);

// What the caller knows of a text's encoding. kValid promises that
// find_invalid_utf8() found nothing; the lexer then skips its own pass.
enum class Utf8 { kUnchecked, kValid };

}  // namespace pyparser

#endif  // PYPARSER_UTF8_H_
