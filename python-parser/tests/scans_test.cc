// The lexer's byte scans against plain byte loops, on texts whose stops
// fall at every offset of the vector, word and byte parts of a scan.
#include "src/scans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace pyparser::internal {
namespace {

// The first offset from p on where stop(byte) holds, or the text's size.
template <class Stop>
uint32_t first_stop(const std::string& text, uint32_t p, Stop stop) {
  while (p < text.size() && !stop(static_cast<unsigned char>(text[p]))) ++p;
  return p;
}

bool is_identifier_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}

TEST(Scans, AgreeWithByteLoopsAtEveryOffset) {
  // Bytes that each scan runs over or stops at, non-ASCII ones included.
  const std::string alphabet = "aZ_9 .\t\n\r\"'\\\x80\xC3\xA9\xFF";
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 70, ' ');
    // Long runs of one byte, so that stops fall late as often as early.
    const char run = alphabet[random() % alphabet.size()];
    for (char& c : text) c = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : run;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto n = static_cast<uint32_t>(text.size());
    for (uint32_t p = 0; p <= n; ++p) {
      SCOPED_TRACE(testing::PrintToString(text) + " from " + std::to_string(p));
      EXPECT_EQ(count_spaces(bytes, p, n),
                first_stop(text, p, [](auto c) { return c != ' '; }) - p);
      EXPECT_EQ(find_line_break(bytes, p, n),
                first_stop(text, p, [](auto c) { return c == '\n' || c == '\r'; }));

      bool non_ascii = false;
      const uint32_t end = scan_identifier(bytes, p, n, &non_ascii);
      EXPECT_EQ(end, first_stop(text, p, [](auto c) { return !is_identifier_byte(c); }));
      EXPECT_EQ(non_ascii, first_stop(text, p, [](auto c) { return c >= 0x80; }) < end);

      for (unsigned char quote : {'"', '\''}) {
        for (bool triple : {false, true}) {
          for (bool is_bytes : {false, true}) {
            EXPECT_EQ(find_string_stop(bytes, p, n, quote, triple, is_bytes),
                      first_stop(text, p,
                                 [&](auto c) {
                                   return c == quote || c == '\\' ||
                                          (!triple && (c == '\n' || c == '\r')) ||
                                          (is_bytes && c >= 0x80);
                                 }))
                << "quote " << quote << " triple " << triple << " bytes " << is_bytes;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace pyparser::internal
