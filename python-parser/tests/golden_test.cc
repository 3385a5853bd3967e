// Small texts and their whole dumped trees.
#include <gtest/gtest.h>

#include "src/dump_text.h"
#include "test_util.h"

namespace pyparser {
namespace {

// Parses the text and returns its JSON dump. On a syntax error it reports the message through
// EXPECT_TRUE and returns an empty string, so the EXPECT_EQ that follows also fails without
// touching a module that does not exist.
std::string dump(std::string_view source) {
  ParseResult r = parse_module(source);
  EXPECT_TRUE(r.ok()) << r.error().to_string();
  return r.ok() ? dump_json(r.module()) : "";
}

// Ranges are half-open byte offsets. In "@d\ndef f(*a, **k): pass" the '@' is at 0, so the
// FunctionDef spans [0, 23] and its decorator Name spans [1, 2]. The star of "*a" is at 9, giving
// [9, 11]. The "**" of "**k" starts at 13, giving [13, 16].
TEST(Golden, DecoratedFunctionStartsAtItsAtSignAndStarParametersAtTheirStar) {
  EXPECT_EQ(
      dump("@d\ndef f(*a, **k): pass"),
      R"({"type": "Module", "body": [{"type": "FunctionDef", "name": "f", "args": {"type": "arguments", )"
      R"("posonlyargs": [], "args": [], "vararg": {"type": "arg", "arg": "a", "annotation": null, )"
      R"("type_comment": null, "range": [9, 11]}, "kwonlyargs": [], "kw_defaults": [], "kwarg": )"
      R"({"type": "arg", "arg": "k", "annotation": null, "type_comment": null, "range": [13, 16]}, )"
      R"("defaults": []}, "body": [{"type": "Pass", "range": [19, 23]}], "decorator_list": [{"type": )"
      R"("Name", "id": "d", "ctx": "Load", "range": [1, 2]}], "returns": null, "type_comment": null, )"
      R"("type_params": [], "range": [0, 23]}], "type_ignores": []})");
}

// The plain 'a', the literal b and the "x=" text of the debug field merge into one Constant "abx="
// spanning [0, 10], up to the end of "x=". The FormattedValue spans the braces, [7, 13]. "!r" is
// stored as 114, the character code of 'r'.
TEST(Golden, FStringPiecesAndConstants) {
  EXPECT_EQ(
      dump("'a' f'b{x=!r}'"),
      R"({"type": "Module", "body": [{"type": "Expr", "value": {"type": "JoinedStr", "values": [)"
      R"({"type": "Constant", "value": "abx=", "kind": null, "range": [0, 10]}, {"type": )"
      R"("FormattedValue", "value": {"type": "Name", "id": "x", "ctx": "Load", "range": [8, 9]}, )"
      R"("conversion": 114, "format_spec": null, "range": [7, 13]}], "range": [0, 14]}, )"
      R"("range": [0, 14]}], "type_ignores": []})");
  EXPECT_EQ(
      dump("x = 0x10, 1.5e3, 2j, b'\\x01', ..., '\\ud800'"),
      R"({"type": "Module", "body": [{"type": "Assign", "targets": [{"type": "Name", "id": "x", )"
      R"("ctx": "Store", "range": [0, 1]}], "value": {"type": "Tuple", "elts": [{"type": "Constant", )"
      R"("value": {"int": "16"}, "kind": null, "range": [4, 8]}, {"type": "Constant", "value": )"
      R"({"float": "1.5e3"}, "kind": null, "range": [10, 15]}, {"type": "Constant", "value": )"
      R"({"complex": "2"}, "kind": null, "range": [17, 19]}, {"type": "Constant", "value": )"
      R"({"bytes": "01"}, "kind": null, "range": [21, 28]}, {"type": "Constant", "value": )"
      R"({"ellipsis": true}, "kind": null, "range": [30, 33]}, {"type": "Constant", "value": "\ud800", )"
      R"("kind": null, "range": [35, 43]}], "ctx": "Load", "range": [4, 43]}, "type_comment": null, )"
      R"("range": [0, 43]}], "type_ignores": []})");
}

// The wildcard _ becomes a MatchAs with neither pattern nor name. The MatchOr spans both
// alternatives, from '[' at 15 to past '}' at 33. The match_case carries no range of its own.
TEST(Golden, MatchPatterns) {
  EXPECT_EQ(
      dump("match p:\n case [1, *r] | {'k': _}: pass"),
      R"({"type": "Module", "body": [{"type": "Match", "subject": {"type": "Name", "id": "p", "ctx": )"
      R"("Load", "range": [6, 7]}, "cases": [{"type": "match_case", "pattern": {"type": "MatchOr", )"
      R"("patterns": [{"type": "MatchSequence", "patterns": [{"type": "MatchValue", "value": {"type": )"
      R"("Constant", "value": {"int": "1"}, "kind": null, "range": [16, 17]}, "range": [16, 17]}, )"
      R"({"type": "MatchStar", "name": "r", "range": [19, 21]}], "range": [15, 22]}, {"type": )"
      R"("MatchMapping", "keys": [{"type": "Constant", "value": "k", "kind": null, "range": [26, 29]}], )"
      R"("patterns": [{"type": "MatchAs", "pattern": null, "name": null, "range": [31, 32]}], )"
      R"("rest": null, "range": [25, 33]}], "range": [15, 33]}, "guard": null, "body": [{"type": "Pass", )"
      R"("range": [35, 39]}]}], "range": [0, 39]}], "type_ignores": []})");
}

// Underscores are dropped and every base is converted. The hex case has 80 one bits, 2^80 - 1,
// which is beyond 64 bits, so the conversion cannot rely on a fixed-width integer.
TEST(Golden, IntLiteralsInDecimal) {
  EXPECT_EQ(int_literal_decimal("0"), "0");
  EXPECT_EQ(int_literal_decimal("0_0"), "0");
  EXPECT_EQ(int_literal_decimal("0xFFFF_FFFF_FFFF_FFFF_FFFF"), "1208925819614629174706175");
  EXPECT_EQ(int_literal_decimal("0o777"), "511");
  EXPECT_EQ(int_literal_decimal("0b1010"), "10");
  EXPECT_EQ(int_literal_decimal("1_000_000_000_000"), "1000000000000");
}

}  // namespace
}  // namespace pyparser
