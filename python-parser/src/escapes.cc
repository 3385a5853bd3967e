#include "escapes.h"

#include <cstdint>

#include "unicode.h"

namespace pyparser::internal {
namespace {

// Returns -1 for a byte that is not a hex digit, so read_hex can stop on it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `count` hex digits at content[pos]; returns false when fewer follow.
bool read_hex(std::string_view content, size_t pos, int count, uint32_t* value) {
  // Checks the bounds before reading. For example, content "\x4" with pos 2 and count 2 needs four
  // bytes but has three, so this returns false.
  if (pos + count > content.size()) return false;
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    int h = hex_value(content[pos + i]);
    if (h < 0) return false;
    // Accumulates the most significant digit first: "1F" gives 1*16+15 = 31. *value is written
    // only on success.
    v = v * 16 + static_cast<uint32_t>(h);
  }
  *value = v;
  return true;
}

}  // namespace

// Each escape moves i over its own text, so the loop's ++i lands on the first unread byte. For
// "\x41", i moves by 3 and then by 1, ending just past the "1".
bool check_escapes(std::string_view content, bool is_bytes, EscapeProblem* problem) {
  size_t n = content.size();
  for (size_t i = 0; i < n; ++i) {
    if (content[i] != '\\') continue;
    if (i + 1 >= n) return true;  // a backslash before a replacement field
    char c = content[i + 1];
    uint32_t v = 0;
    switch (c) {
      case 'x':
        if (!read_hex(content, i + 2, 2, &v)) {
          *problem = {i, 2,
                      is_bytes ? "invalid \\x escape in bytes literal" : "truncated \\xXX escape"};
          return false;
        }
        // Together with the loop's ++i, this steps past the backslash, the 'x' and both digits.
        i += 3;
        break;
      case 'u':
      case 'U': {
        if (is_bytes) {
          ++i;
          break;
        }
        int digits = c == 'u' ? 4 : 8;
        if (!read_hex(content, i + 2, digits, &v)) {
          *problem = {i, 2, c == 'u' ? "truncated \\uXXXX escape" : "truncated \\UXXXXXXXX escape"};
          return false;
        }
        // Eight hex digits can give values up to 0xFFFFFFFF. Anything above U+10FFFF fails with
        // the whole escape as the span, e.g. length 10 for "\U00110000".
        if (v > 0x10FFFF) {
          *problem = {i, static_cast<size_t>(2 + digits),
                      "illegal Unicode character in \\U escape"};
          return false;
        }
        i += 1 + digits;
        break;
      }
      case 'N': {
        if (is_bytes) {
          ++i;
          break;
        }
        // The name's "{" must come right after "\N".
        if (i + 2 >= n || content[i + 2] != '{') {
          *problem = {i, 2, "malformed \\N character escape"};
          return false;
        }
        size_t close = content.find('}', i + 3);
        // A missing "}" and an empty name ("\N{}", where close == i+3) are both reported as
        // malformed.
        if (close == std::string_view::npos || close == i + 3) {
          *problem = {i, 2, "malformed \\N character escape"};
          return false;
        }
        if (!lookup_character_name(content.substr(i + 3, close - i - 3), &v)) {
          *problem = {i, close + 1 - i, "unknown Unicode character name"};
          return false;
        }
        // Leaves i on the "}" so that the loop's increment steps past it.
        i = close;
        break;
      }
      default:
        // Skipping the second backslash of "\\" keeps it from being read as the start of another
        // escape.
        ++i;  // skip the escaped character (a second backslash in particular)
        break;
    }
  }
  return true;
}

// Appends to out without clearing it. Each byte is tested in a fixed order: line breaks first,
// then doubled braces, then raw or plain characters, and only then escapes.
void decode_content(std::string_view content, bool raw, bool is_bytes, bool format_middle,
                    std::string& out) {
  size_t n = content.size();
  // For bytes, only the low byte of the value is kept, so octal "\777" (511) stores 0xFF. For str,
  // the value is written as UTF-8.
  auto put = [&](uint32_t v) {
    if (is_bytes)
      out.push_back(static_cast<char>(v & 0xFF));
    else
      append_utf8(out, v);
  };
  size_t i = 0;
  while (i < n) {
    char c = content[i];
    // Line breaks are normalised even in raw content, because this test runs before the raw check.
    if (c == '\r') {
      out.push_back('\n');
      i += (i + 1 < n && content[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    // Only a doubled brace is collapsed. A single brace is copied unchanged by the next branch.
    if (format_middle && (c == '{' || c == '}') && i + 1 < n && content[i + 1] == c) {
      out.push_back(c);
      i += 2;
      continue;
    }
    // In raw content, a backslash and the character after it are both copied, on successive passes
    // through this branch.
    if (c != '\\' || raw) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= n) {  // lone backslash before a replacement field
      out.push_back('\\');
      ++i;
      continue;
    }
    char e = content[i + 1];
    // i now points past the escape letter, and each case moves it further over any digits or name.
    i += 2;
    switch (e) {
      // A backslash followed by a line break is a line continuation and appends nothing. The '\r'
      // case also consumes a following '\n'.
      case '\n':
        break;
      case '\r':
        if (i < n && content[i] == '\n') ++i;
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\'':
        out.push_back('\'');
        break;
      case '"':
        out.push_back('"');
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        // Takes up to three octal digits in all: "\101" gives 1*64+0*8+1 = 65.
        uint32_t v = static_cast<uint32_t>(e - '0');
        for (int k = 0; k < 2 && i < n && content[i] >= '0' && content[i] <= '7'; ++k, ++i)
          v = v * 8 + (content[i] - '0');
        put(v);
        break;
      }
      case 'x': {
        uint32_t v = 0;
        // Relies on the content having passed check_escapes, so two hex digits follow.
        read_hex(content, i, 2, &v);
        i += 2;
        put(v);
        break;
      }
      case 'u':
      case 'U':
        if (is_bytes) {
          out.push_back('\\');
          out.push_back(e);
        } else {
          int digits = e == 'u' ? 4 : 8;
          uint32_t v = 0;
          read_hex(content, i, digits, &v);
          i += digits;
          put(v);
        }
        break;
      case 'N':
        if (is_bytes) {
          out.push_back('\\');
          out.push_back('N');
        } else {
          // i is on the "{", so the name runs from i+1 up to the "}". v stays U+FFFD when no "}"
          // follows.
          size_t close = content.find('}', i);
          uint32_t v = 0xFFFD;
          if (close != std::string_view::npos) {
            lookup_character_name(content.substr(i + 1, close - i - 1), &v);
            i = close + 1;
          }
          put(v);
        }
        break;
      default:
        // An unrecognised escape such as "\d" keeps its backslash.
        out.push_back('\\');
        // The escaped character itself is copied by the loop.
        i -= 1;
        break;
    }
  }
}

}  // namespace pyparser::internal
