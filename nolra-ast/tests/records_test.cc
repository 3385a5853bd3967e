/*
 * Checks that copying a ResolverAST or a FileRecords yields a deep copy: the test changes nested
 * maps, optionals and vectors in the copy, then reads the original both directly and through the
 * accessors that reach records by stored positions.
 */
#include "nolra_ast/records.h"

#include <gtest/gtest.h>

#include "file_records.h"

namespace nolra_ast {
namespace {

Location at(uint32_t line, uint32_t character) {
  return Location{"file:///p/m.py", Range{{line, character}, {line, character + 1}}};
}

// Fills every kind of nested member (map of maps, optional, ordered arguments, argument map,
// vector) so each depth can be changed in a copy.
ResolverAST sample_resolver() {
  ResolverAST resolver;
  resolver.module = "pkg.m";
  resolver.resolver_name = "get_user";
  resolver.resolver_name_location = at(1, 4);
  resolver.decorator_location = at(0, 1);
  resolver.kwarg_dict_values["owners"]["alice"] = at(0, 20);
  resolver.args_in_order = {"uid"};
  resolver.args["uid"] = FunctionArgAST{"uid", at(1, 13), at(1, 18)};
  resolver.return_statements = {at(2, 4)};
  return resolver;
}

// A copy of a record is independent: changing it at any depth leaves the
// original as it was.
TEST(Records, CopiesAreDeepAndIndependent) {
  const ResolverAST original = sample_resolver();
  ResolverAST copy = original;
  copy.kwarg_dict_values["owners"]["alice"].uri = "file:///elsewhere.py";
  copy.args["uid"].annotation.reset();
  copy.return_statements[0].range.start.line = 9;
  copy.decorator_location->range.end.character = 0;

  EXPECT_EQ(original.kwarg_dict_values.at("owners").at("alice"), at(0, 20));
  EXPECT_EQ(original.args.at("uid").annotation, at(1, 18));
  EXPECT_EQ(original.return_statements[0], at(2, 4));
  EXPECT_EQ(original.decorator_location, at(0, 1));

  // Positions are all 0, so fields() by "email", annotations()[0] and resolvers()[0] are expected
  // to reach the single stored entry; the copy below alters those same entries.
  FeatureClassAST feature_class;
  feature_class.field_records.emplace_back().tags = {"pii"};
  feature_class.field_positions["email"] = 0;
  feature_class.annotation_positions.push_back(0);
  FileRecords file;
  file.feature_classes.push_back(feature_class);
  file.functions.push_back(original);
  file.resolver_positions.push_back(0);

  FileRecords file_copy = file;
  file_copy.feature_classes[0].field_records[0].tags.push_back("changed");
  file_copy.functions[0].args_in_order.clear();
  EXPECT_EQ(file.feature_classes[0].fields().at("email").tags, std::vector<std::string>{"pii"});
  EXPECT_EQ(file.feature_classes[0].annotations()[0].tags, std::vector<std::string>{"pii"});
  EXPECT_EQ(file.resolvers()[0].args_in_order, std::vector<std::string>{"uid"});
}

}  // namespace
}  // namespace nolra_ast
