// Escape checking and decoding of string literal contents (internal).
#ifndef PYPARSER_SRC_ESCAPES_H_
#define PYPARSER_SRC_ESCAPES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace pyparser::internal {

struct EscapeProblem {
  size_t offset = 0;  // within the content
  size_t length = 0;
  const char* message = nullptr;
};

// Checks the escape sequences of a non-raw literal's content: truncated \x,
// \u and \U escapes, code points above U+10FFFF, malformed or unknown \N{...}
// names. Bytes literals only know \x. Returns false and fills *problem when
// an escape cannot be decoded.
bool check_escapes(std::string_view content, bool is_bytes, EscapeProblem* problem);

// Appends the decoded value of a literal's content. `raw` keeps backslashes;
// `format_middle` turns "{{" and "}}" into single braces; bytes append one
// byte per value, str appends UTF-8 (lone surrogates in their three-byte
// form). Line breaks "\r\n" and "\r" read as "\n". The content must have
// passed check_escapes.
void decode_content(std::string_view content, bool raw, bool is_bytes, bool format_middle,
                    std::string& out);

}  // namespace pyparser::internal

#endif  // PYPARSER_SRC_ESCAPES_H_
