/*
 * Tests cutting a class out of Python text. Two results are checked: the whole line that holds the
 * class name, and the class source, which starts at the first decorator or at `class`, covers
 * whole lines and loses the indentation its lines share. A helper parses each text and takes the
 * first class that collect_definition_nodes finds. It then feeds the parser's offsets to
 * definition_line_range and class_source_text. The table test covers nesting, decorators, line
 * endings and byte-order marks, and a second test hands class_source_text ranges directly to check
 * how the shared indentation is compared.
 */
#include "extract/class_source.h"

#include <gtest/gtest.h>

#include "extract/extract_file.h"
#include "extract/extraction_test_support.h"

namespace nolra_ast {
namespace {

// The two texts compared in each case: the name's line exactly as it stands in the file, and the
// dedented source.
struct ClassCuts {
  std::string definition_line;
  std::string source;
};

// Both cuts of the file's first class, taken at the offsets the parser gives.
ClassCuts cuts_of_first_class(std::string_view text) {
  const auto file = testing::parse(text);
  const auto definitions = collect_definition_nodes(file->body());
  // Returning empty cuts after the failure lets the remaining cases run; their comparisons then
  // fail against empty strings.
  if (definitions.class_defs.empty()) {
    ADD_FAILURE() << "no class in " << text;
    return {};
  }
  const pyparser::ClassDef& class_def = *definitions.class_defs.front();
  // The line is found from the name's offset, so a header split over lines, like `class A(` then
  // `Base):`, gives only the line holding `class A(`.
  const pyparser::TextRange line = definition_line_range(text, class_def.name.start);
  std::optional<uint32_t> decorator_start;
  // Only the first decorator's start is passed, so the source begins there even when a later
  // decorator is the one that matched.
  if (!class_def.decorator_list.empty()) decorator_start = class_def.decorator_list.front()->start;
  return {std::string(text.substr(line.start, line.length())),
          class_source_text(text, class_def.range(), decorator_start)};
}

TEST(ClassSource, CutsByLineAndDedents) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view definition_line;
    std::string_view source;
  };
  // In the nested case the shared indentation is four spaces, so `    @features` becomes
  // `@features` and `        x: int` becomes `    x: int`. The line of two spaces is blank and
  // shorter than the shared indentation, so it becomes empty.
  const Case cases[] = {
      {"at the top of the file", "class A:\n    x = 1\n", "class A:", "class A:\n    x = 1\n"},
      {"nested, with a line of spaces",
       "def f():\n    @features\n    class A:\n  \n        x: int\n    y = 2\n",
       "    class A:", "@features\nclass A:\n\n    x: int\n"},
      {"from the first decorator, whichever matched",
       "@other(\n  1)\n@features\nclass A(\n    Base):\n    x = 1\n", "class A(",
       "@other(\n  1)\n@features\nclass A(\n    Base):\n    x = 1\n"},
      {"no final line feed", "class A:\n    x = 1", "class A:", "class A:\n    x = 1"},
      {"trailing comment and the code after it", "class A:\n    x = 1  # note\ny = 2\n",
       "class A:", "class A:\n    x = 1  # note\n"},
      {"one tab of indentation", "if x:\n\tclass A:\n\t    x = 1\n",
       "\tclass A:", "class A:\n    x = 1\n"},
      {"crlf endings kept, carriage return inside the line",
       "if x:\r\n    class A:\r\n        x = 1\r\n", "    class A:\r", "class A:\r\n    x = 1\r\n"},
      {"a form feed is no indentation", "\fclass A:\n    x = 1\n",
       "\fclass A:", "\fclass A:\n    x = 1\n"},
      // The mark is no part of the class: its text starts after it.
      {"byte-order mark at the start",
       "\xEF\xBB\xBF"
       "class A:\n    x = 1\n",
       "class A:", "class A:\n    x = 1\n"},
      {"byte-order mark before the first decorator",
       "\xEF\xBB\xBF"
       "@features\nclass A:\n    x = 1\n",
       "class A:", "@features\nclass A:\n    x = 1\n"},
      {"byte-order mark, class on a later line",
       "\xEF\xBB\xBF"
       "x = 1\nclass A:\n    y = 2\n",
       "class A:", "class A:\n    y = 2\n"},
      // A lone carriage return ends a line, as it does for Python.
      {"lone carriage returns", "x = 1\rclass A:\r    y = 2\rz = 3\r",
       "class A:", "class A:\r    y = 2\r"},
      {"lone carriage returns, nested and dedented",
       "if x:\r    @features\r    class A:\r  \r        y = 2\r",
       "    class A:", "@features\rclass A:\r\r    y = 2\r"},
      {"all three line ends mixed", "x = 1\r\nclass A:\r    y = 2\n    z = 3\r\nw = 4\n",
       "class A:", "class A:\r    y = 2\n    z = 3\r\n"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case name, since all cases share one loop.
    SCOPED_TRACE(c.name);
    const ClassCuts cuts = cuts_of_first_class(c.text);
    EXPECT_EQ(cuts.definition_line, c.definition_line);
    EXPECT_EQ(cuts.source, c.source);
  }
}

// These ranges are start and end offsets, and the cut widens to the whole lines they touch. Here `
// ` and `\t  ` share no leading character, so nothing is removed and the text comes back whole.
TEST(ClassSource, CommonIndentationComparesCharacters) {
  // Hand-made ranges: Python would not accept these indentations together.
  const std::string_view mixed = "    class A:\n\t  x = 1\n";
  EXPECT_EQ(class_source_text(mixed, {4, 21}, std::nullopt), mixed);
  const std::string_view shared_tab = "\t  class A:\n\t    x = 1\n\t\n";
  // Both lines start with a tab and two spaces, so those three characters go and the deeper line
  // keeps two spaces. The `\t\n` line lies past the end offset and is left out.
  EXPECT_EQ(class_source_text(shared_tab, {3, 22}, std::nullopt), "class A:\n  x = 1\n");
  // U+3000, an ideographic space, and a form feed are white space too.
  const std::string_view wide_blank = "  class A:\n\xE3\x80\x80\n \f\n    x = 1\n";
  // Lines holding only white space become empty and do not narrow the shared indentation, which
  // stays at the first line's two spaces.
  EXPECT_EQ(class_source_text(wide_blank, {2, 23}, std::nullopt), "class A:\n\n\n  x = 1\n");
  // An empty range still yields its line: offset 1 is the second of two empty lines, giving one
  // line feed.
  EXPECT_EQ(class_source_text("\n\n", {1, 1}, std::nullopt), "\n");
}

}  // namespace
}  // namespace nolra_ast
