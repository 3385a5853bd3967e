#include "locations.h"
#include "parser_cache_types.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_support.h"

namespace nolra_ast {
namespace {

using testing::ScopedWorkingDirectory;
using testing::TempDir;

// One table row: the path handed in and the URI expected for it, or std::nullopt where no URI may
// be given.
struct UriCase {
  const char* path;
  std::optional<std::string> uri;
};

// The rows show that a space becomes "%20", a backslash becomes "/", and "." and ".." and doubled
// slashes stay. A "%XX" that is already there passes through unchanged. A bad escape ("%zz",
// "%2"), a byte outside ASCII, "|", a quote, braces or a tab gives nothing.
TEST(LocationUri, AbsolutePathsAreTakenAsWritten) {
  // None of these files exist: absolute paths never touch the file system.
  const UriCase cases[] = {
      {"/proj/pkg/my file.py", "file:///proj/pkg/my%20file.py"},
      {"/proj/pkg/../pkg/m.py", "file:///proj/pkg/../pkg/m.py"},
      {"/proj//./m.py", "file:///proj//./m.py"},
      {"/proj/a%20b.py", "file:///proj/a%20b.py"},  // no second escaping
      {"/proj/a#1.py", "file:///proj/a#1.py"},      // fragment "1.py"
      {"/proj/a?x.py", "file:///proj/a?x.py"},      // query "x.py"
      {"/proj/a\\b.py", "file:///proj/a/b.py"},
      {"/proj/\xC3\xBC.py", std::nullopt},  // ü
      {"/proj/a%zz.py", std::nullopt},
      {"/proj/a%2.py", std::nullopt},
      {"/proj/a|b.py", std::nullopt},
      {"/proj/a\"b.py", std::nullopt},
      {"/proj/a{b}.py", std::nullopt},
      {"/proj/a\tb.py", std::nullopt},
      {"/proj/a#b#c.py", std::nullopt},  // a second "#" inside the fragment
      {"/proj/\xFF.py", std::nullopt},   // not UTF-8
  };
  // Streaming c.path makes a failing row name its own input.
  for (const UriCase& c : cases) {
    EXPECT_EQ(location_uri_for_path(c.path), c.uri) << c.path;
  }
}

// The files are written before the working directory moves into the TempDir. Each expectation is
// then the TempDir path plus the canonical relative path. An empty path, a missing file, and a
// path that runs through a regular file all give nothing.
TEST(LocationUri, RelativePathsAreCanonicalisedFromTheWorkingDirectory) {
  const TempDir work;
  work.write("pkg/m.py", "");
  work.write("a\\b.py", "");
  work.write("my file.py", "");
  // base uses work.path() exactly as returned, so these rows expect that path to need no escaping
  // and no link resolution of its own.
  const std::string base = "file://" + work.path();
  const ScopedWorkingDirectory cwd(work.path());

  const UriCase cases[] = {
      {"pkg/m.py", base + "/pkg/m.py"},
      {"./pkg/../pkg/m.py", base + "/pkg/m.py"},
      {"a\\b.py", base + "/a/b.py"},
      {"my file.py", base + "/my%20file.py"},
      {"pkg/missing.py", std::nullopt},
      {"pkg/m.py/x.py", std::nullopt},  // a component is not a directory
      {"", std::nullopt},
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(location_uri_for_path(c.path), c.uri) << c.path;
  }
}

// The same file is reached through the link "link" both ways. The absolute path keeps "link" in
// its URI, while the relative one resolves to "real".
TEST(LocationUri, SymbolicLinksResolveOnlyInRelativePaths) {
  const TempDir work;
  work.write("real/m.py", "");
  std::filesystem::create_directory_symlink(work.path() + "/real", work.path() + "/link");
  const ScopedWorkingDirectory cwd(work.path());

  EXPECT_EQ(location_uri_for_path(work.path() + "/link/m.py"),
            "file://" + work.path() + "/link/m.py");
  EXPECT_EQ(location_uri_for_path("link/m.py"), "file://" + work.path() + "/real/m.py");
}

// pkg/m.py exists only under the project directory. Because the working directory is elsewhere,
// the relative lookup finds no file.
TEST(LocationUri, RelativePathsAreNotTakenFromTheProjectRoot) {
  const TempDir project;
  const TempDir elsewhere;
  project.write("pkg/m.py", "");
  const ScopedWorkingDirectory cwd(elsewhere.path());
  EXPECT_EQ(location_uri_for_path("pkg/m.py"), std::nullopt);
}

// The range comes back unchanged beside the URI. When the path's URI fails, as it does for the
// non-ASCII "ü", no Location is given at all.
TEST(FileLocationForRange, KeepsTheRangeOrGivesNothing) {
  const Range range{{3, 4}, {5, 0}};
  EXPECT_EQ(file_location_for_range("/proj/m.py", range),
            (Location{"file:///proj/m.py", range}));
  EXPECT_EQ(file_location_for_range("/proj/\xC3\xBC.py", range), std::nullopt);
}

// offset is a byte offset into text. expected is the zero-based line and the character within that
// line.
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
      {"ab\r\ncd", 4, {1, 0}},        // "\r\n" is one break
      {"ab\rcd", 3, {1, 0}},          // a lone "\r" ends a line
      {"a\n\rb", 3, {2, 0}},          // "\n" then "\r" is two breaks
      {"\xC3\xA9x", 2, {0, 1}},       // é is one character
      {"\xF0\x9F\x98\x80x", 4, {0, 1}},  // so is an emoji
      {"\xEF\xBB\xBFx = 1\ny", 3, {0, 0}},  // the mark is not counted on line 1
      {"\xEF\xBB\xBFx = 1\ny", 4, {0, 1}},
      {"\xEF\xBB\xBFx = 1\ny", 9, {1, 0}},
      {"x\n\xEF\xBB\xBFy", 5, {1, 1}},  // elsewhere it is a character
  };
  // Each row builds its own LineIndex, so no state carries from one text to the next.
  for (const OffsetCase& c : cases) {
    const pyparser::LineIndex lines = pyparser::LineIndex::from_source_text(c.text);
    EXPECT_EQ(position_of(lines, c.offset), c.expected) << "text: " << c.text << " offset " << c.offset;
  }
}

// In "x = foo(1)", the call spans bytes 4 up to 10 and the target spans 0 up to 1. The end
// positions are exclusive, and the index is built from the parsed file's own source.
TEST(OffsetRule, ExpressionRange) {
  const std::string source = "x = foo(1)\n";
  auto parsed = ParsedFileCache::parse("e.py", source);
  ASSERT_TRUE(parsed.ok());
  const auto* assign = pyparser::dyn_cast<pyparser::Assign>(parsed.value()->body()[0]);
  ASSERT_NE(assign, nullptr);
  const pyparser::LineIndex lines = pyparser::LineIndex::from_source_text(parsed.value()->source());
  EXPECT_EQ(expr_to_range(*assign->value, lines), (Range{{0, 4}, {0, 10}}));
  EXPECT_EQ(expr_to_range(*assign->targets[0], lines), (Range{{0, 0}, {0, 1}}));
}

}  // namespace
}  // namespace nolra_ast
