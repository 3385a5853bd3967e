#include "location_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "nolra_ast/parsed_file.h"
#include "test_support.h"

namespace nolra_ast {
namespace {

using testing::ScopedWorkingDirectory;
using testing::TempDir;

struct UriCase {
  const char* path;
  std::optional<std::string> uri;
};

TEST(LocationUri, AbsolutePathsAreTakenAsWritten) {
  // None of these files exist: absolute paths never touch the file system.
  const UriCase cases[] = {
      {"/proj/pkg/my file.py", "file:///proj/pkg/my%20file.py"},
      {"/proj/pkg/../pkg/m.py", "file:///proj/pkg/../pkg/m.py"},
      {"/proj//./m.py", "file:///proj//./m.py"},
      {"/proj/a-._~!$&'()*+,;=:@b.py", "file:///proj/a-._~!$&'()*+,;=:@b.py"},
      {"/proj/a#1.py", "file:///proj/a#1.py"},          // fragment "1.py"
      {"/proj/a?x?y#z.py", "file:///proj/a?x?y#z.py"},  // query "x?y"
      {"/proj/a\\b.py", "file:///proj/a/b.py"},
      // A literal "%" is encoded too, so that the URI names this file and
      // not "aA.py" or "a b.py".
      {"/proj/a%41.py", "file:///proj/a%2541.py"},
      {"/proj/a%20b.py", "file:///proj/a%2520b.py"},
      {"/proj/a%zz.py", "file:///proj/a%25zz.py"},
      // Bytes that no path may hold, a name in any encoding byte by byte.
      {"/proj/\xC3\xBC.py", "file:///proj/%C3%BC.py"},
      {"/\xE6\x96\x87\xE6\xA1\xA3/m.py", "file:///%E6%96%87%E6%A1%A3/m.py"},
      {"/proj/\xFF.py", "file:///proj/%FF.py"},
      {"/proj/a|b\"c{d}e[f]g^h`i<j>k\tl.py",
       "file:///proj/a%7Cb%22c%7Bd%7De%5Bf%5Dg%5Eh%60i%3Cj%3Ek%09l.py"},
      {"/proj/a#b#c.py", "file:///proj/a#b%23c.py"},  // a fragment holds no "#"
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(location_uri_for_path(c.path), c.uri) << c.path;
  }
}

// The text with every "%XX" replaced by the byte it stands for.
std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Every byte but "/", "\", "?" and "#" in a name gives a valid URI whose path
// decodes to the name as written.
TEST(LocationUri, EveryByteOfANameComesBackFromItsUri) {
  for (int byte = 1; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    if (c == '/' || c == '\\' || c == '?' || c == '#') continue;
    const std::string path = std::string("/p/a") + c + "b";
    const std::optional<std::string> uri = location_uri_for_path(path);
    ASSERT_TRUE(uri.has_value()) << byte;
    ASSERT_TRUE(uri->starts_with("file://")) << *uri;
    EXPECT_TRUE(is_valid_uri(*uri)) << *uri;
    EXPECT_EQ(percent_decoded(std::string_view(*uri).substr(7)), path) << byte;
  }
}

TEST(LocationUri, RelativePathsAreCanonicalisedFromTheWorkingDirectory) {
  const TempDir work;
  work.write("pkg/m.py", "");
  work.write("a\\b.py", "");
  work.write("my file.py", "");
  work.write("jos\xC3\xA9/m.py", "");
  work.write("100%.py", "");
  const std::string base = "file://" + work.path();
  const ScopedWorkingDirectory cwd(work.path());

  const UriCase cases[] = {
      {"pkg/m.py", base + "/pkg/m.py"},
      {"./pkg/../pkg/m.py", base + "/pkg/m.py"},
      {"a\\b.py", base + "/a/b.py"},
      {"my file.py", base + "/my%20file.py"},
      {"jos\xC3\xA9/m.py", base + "/jos%C3%A9/m.py"},
      {"100%.py", base + "/100%25.py"},
      {"pkg/missing.py", std::nullopt},
      {"pkg/m.py/x.py", std::nullopt},  // a component is not a directory
      {"", std::nullopt},
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(location_uri_for_path(c.path), c.uri) << c.path;
  }
}

TEST(LocationUri, SymbolicLinksResolveOnlyInRelativePaths) {
  const TempDir work;
  work.write("jos\xC3\xA9/m.py", "");
  // A link named 文档 to the folder josé.
  std::filesystem::create_directory_symlink(work.path() + "/jos\xC3\xA9",
                                            work.path() + "/\xE6\x96\x87\xE6\xA1\xA3");
  const ScopedWorkingDirectory cwd(work.path());

  EXPECT_EQ(location_uri_for_path(work.path() + "/\xE6\x96\x87\xE6\xA1\xA3/m.py"),
            "file://" + work.path() + "/%E6%96%87%E6%A1%A3/m.py");
  EXPECT_EQ(location_uri_for_path("\xE6\x96\x87\xE6\xA1\xA3/m.py"),
            "file://" + work.path() + "/jos%C3%A9/m.py");
}

TEST(LocationUri, RelativePathsAreNotTakenFromTheProjectRoot) {
  const TempDir project;
  const TempDir elsewhere;
  project.write("pkg/m.py", "");
  const ScopedWorkingDirectory cwd(elsewhere.path());
  EXPECT_EQ(location_uri_for_path("pkg/m.py"), std::nullopt);
}

struct OffsetCase {
  std::string text;
  uint32_t offset;
  Position expected;
};

TEST(OffsetRule, LinesCharactersAndByteOrderMark) {
  const OffsetCase cases[] = {
      {"a", 0, {0, 0}},
      {"a", 1, {0, 1}},
      {"ab\ncd", 3, {1, 0}},
      {"ab\r\ncd", 4, {1, 0}},              // "\r\n" is one break
      {"ab\rcd", 3, {1, 0}},                // a lone "\r" ends a line
      {"a\n\rb", 3, {2, 0}},                // "\n" then "\r" is two breaks
      {"\xC3\xA9x", 2, {0, 1}},             // é is one character
      {"\xF0\x9F\x98\x80x", 4, {0, 1}},     // so is an emoji
      {"\xEF\xBB\xBFx = 1\ny", 3, {0, 0}},  // the mark is not counted on line 1
      {"\xEF\xBB\xBFx = 1\ny", 4, {0, 1}},
      {"\xEF\xBB\xBFx = 1\ny", 9, {1, 0}},
      {"x\n\xEF\xBB\xBFy", 5, {1, 1}},  // elsewhere it is a character
  };
  for (const OffsetCase& c : cases) {
    const pyparser::LineIndex lines = pyparser::LineIndex::from_source_text(c.text);
    EXPECT_EQ(position_of(lines, c.offset), c.expected)
        << "text: " << c.text << " offset " << c.offset;
  }
}

TEST(OffsetRule, ExpressionRange) {
  const std::string source = "x = foo(1)\n";
  auto parsed = ParsedFile::parse("e.py", source);
  ASSERT_TRUE(parsed.ok());
  const auto* assign = pyparser::dyn_cast<pyparser::Assign>(parsed.value()->body()[0]);
  ASSERT_NE(assign, nullptr);
  const pyparser::LineIndex lines = pyparser::LineIndex::from_source_text(parsed.value()->source());
  EXPECT_EQ(expr_to_range(*assign->value, lines), (Range{{0, 4}, {0, 10}}));
  EXPECT_EQ(expr_to_range(*assign->targets[0], lines), (Range{{0, 0}, {0, 1}}));
}

}  // namespace
}  // namespace nolra_ast
