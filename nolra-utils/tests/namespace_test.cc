#include "nolra_utils/namespace.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace nolra_utils {
namespace {

struct SnakeCase {
  std::string input;
  std::string expected;
};

TEST(ToSnakeCase, Table) {
  const SnakeCase cases[] = {
      {"UserFeatures", "user_features"},
      {"camelCase", "camel_case"},
      {"CamelCase", "camel_case"},
      {"XMLParser", "xml_parser"},
      // "rName" overlaps pass 1's "LParser" match; pass 3 adds t_X and r_N.
      {"getXMLParserName", "get_xml_parser_name"},
      {"APIv2", "ap_iv2"},
      {"ABCDef", "abc_def"},
      {"ABC", "abc"},
      {"FOO_BAR", "foo_bar"},
      {"Foo2Bar", "foo2_bar"},
      {"User2FA", "user2_fa"},
      {"IOError", "io_error"},
      // Pass 2 runs on pass 1's output.
      {"Foo_Bar", "foo_bar"},
      {"User__Name", "user__name"},
      {"X__Y", "x_y"},
      {"__Dunder", "__dunder"},
      {"_Foo", "_foo"},
      {"Foo Bar", "foo _bar"},
      {"\xC3\x84"
       "rgerFoo",
       "\xC3\xA4"
       "rger_foo"},         // ÄrgerFoo
      {"A\nBc", "a\nbc"},   // "." never matches a line feed
      {"A\rBc", "a\r_bc"},  // but matches a carriage return
      {"already_snake", "already_snake"},
      {"", ""},
      {"aAbC", "a_ab_c"},
      // Non-ASCII letters are neither capitals nor lower-case for the passes.
      {"\xC3\xA9"
       "Foo",
       "\xC3\xA9"
       "_foo"},  // éFoo: "." matches é
      {"\xC3\xA9"
       "A",
       "\xC3\xA9"
       "a"},  // éA: no pass 3 underscore
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_snake_case(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(ToSnakeCase, FullUnicodeLowerCasing) {
  const SnakeCase cases[] = {
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ -> σας (final sigma)
      {"\xCE\xA3", "\xCF\x83"},                                  // lone Σ -> σ
      {"\xC4\xB0", "i\xCC\x87"},     // İ -> i + combining dot above (grows 2 -> 3 bytes)
      {"\xE1\xBA\x9E", "\xC3\x9F"},  // ẞ -> ß
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // DESERET CAPITAL LONG I, outside the BMP
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_snake_case(c.input), c.expected) << "input: " << c.input;
  }
  // A long run of growing characters must not be truncated.
  std::string dotted_capitals;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    dotted_capitals += "\xC4\xB0";
    expected += "i\xCC\x87";
  }
  EXPECT_EQ(to_snake_case(dotted_capitals), expected);
}

TEST(ToSnakeCase, ConcurrentFirstUseAgrees) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(16);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = to_snake_case("getXMLParserName"); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "get_xml_parser_name");
}

struct Namespaced {
  std::optional<std::string> namespace_;
  std::optional<std::string> name;
  std::string expected;
};

TEST(BuildNamespacedName, Table) {
  const Namespaced cases[] = {
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "Foo", "Foo"},
      {"", "", ""},
      {"MyNs", "Feature", "my_ns::Feature"},
      {"Outer::InnerNs", "UserFeatures", "outer::inner_ns::UserFeatures"},
      {"::A::::BCd::", std::nullopt, "a::b_cd"},
      {"A:::B", std::nullopt, "a:::b"},
      {"MyNs", "a::b", "my_ns::a::b"},
      {"a", "", "a"},
      {std::nullopt, "::x", "::x"},
      {"::", "N", "N"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> ns, name;
    if (c.namespace_) ns = *c.namespace_;
    if (c.name) name = *c.name;
    EXPECT_EQ(build_namespaced_name(ns, name), c.expected)
        << "namespace: " << c.namespace_.value_or("<absent>")
        << " name: " << c.name.value_or("<absent>");
  }
}

}  // namespace
}  // namespace nolra_utils
