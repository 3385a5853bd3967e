#include "extract/function_records.h"

#include <algorithm>
#include <string>
#include <utility>

#include "extract/decorator_matching.h"
#include "extract/keyword_locations.h"
#include "nolra_utils/invariant.h"

namespace nolra_ast {
namespace {

using pyparser::dyn_cast;
using pyparser::FunctionDef;

// Calls `visit` with each parameter in declaration order: positional-only,
// regular, `*args`, keyword-only, `**kwargs`.
template <class Visit>
void for_each_parameter(const pyparser::Arguments& arguments, Visit&& visit) {
  for (const pyparser::Arg* parameter : arguments.posonlyargs) visit(*parameter);
  for (const pyparser::Arg* parameter : arguments.args) visit(*parameter);
  if (arguments.vararg != nullptr) visit(*arguments.vararg);
  for (const pyparser::Arg* parameter : arguments.kwonlyargs) visit(*parameter);
  if (arguments.kwarg != nullptr) visit(*arguments.kwarg);
}

size_t parameter_count(const pyparser::Arguments& arguments) {
  return arguments.posonlyargs.size() + arguments.args.size() + (arguments.vararg != nullptr) +
         arguments.kwonlyargs.size() + (arguments.kwarg != nullptr);
}

void add_parameters(const FunctionDef& function, const ExtractionSource& source,
                    ResolverAST& record) {
  if (function.args == nullptr) return;
  const size_t count = parameter_count(*function.args);
  if (count == 0) return;
  std::vector<nolra_utils::FlatMap<FunctionArgAST>::Entry> args;
  args.reserve(count);
  record.args_in_order.reserve(count);
  for_each_parameter(*function.args, [&](const pyparser::Arg& parameter) {
    FunctionArgAST arg;
    arg.arg_name = std::string(source.identifier(parameter.name));
    // The parameter's own range: star, name and annotation, never a default.
    std::optional<Location> location = source.location(parameter.range());
    // The function's name got a location, and the file has one URI.
    if (!location) NOLRA_INVARIANT_FAILURE("function parameter location should exist");
    arg.arg_location = std::move(*location);
    if (parameter.annotation != nullptr) arg.annotation = source.location(*parameter.annotation);
    record.args_in_order.push_back(arg.arg_name);
    args.emplace_back(arg.arg_name, std::move(arg));
  });
  // A repeated name keeps its last parameter.
  record.args = nolra_utils::FlatMap<FunctionArgAST>::last_wins(std::move(args));
}

// The colon that ends the `def` header. Without a return annotation only
// white space and line continuations stand between ")" and it, so the first
// ":" after the parameter list is that colon.
std::optional<Location> header_colon_location(const FunctionDef& function,
                                              const ExtractionSource& source) {
  if (function.args == nullptr || function.body.empty()) return std::nullopt;
  const uint32_t window_start = function.args->end;
  const uint32_t window_end = function.body.front()->start;
  if (window_start >= window_end || window_end > source.text().size()) return std::nullopt;
  const size_t colon = source.text().substr(window_start, window_end - window_start).find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto colon_offset = static_cast<uint32_t>(window_start + colon);
  return source.location(pyparser::TextRange{colon_offset, colon_offset + 1});
}

// Every return statement in the body, nested definitions included, in
// source order: the run of the file's returns (in source order) that lies
// between the body's first and last statement.
std::vector<Location> return_statement_locations(const FunctionDef& function,
                                                 const std::vector<const pyparser::Return*>& all,
                                                 const ExtractionSource& source) {
  std::vector<Location> returns;
  if (function.body.empty()) return returns;
  const uint32_t body_start = function.body.front()->start;
  const uint32_t body_end = function.body.back()->end;
  auto inside = std::lower_bound(
      all.begin(), all.end(), body_start,
      [](const pyparser::Return* statement, uint32_t offset) { return statement->start < offset; });
  for (; inside != all.end() && (*inside)->start < body_end; ++inside) {
    if (auto location = source.location((*inside)->range()))
      returns.push_back(std::move(*location));
  }
  return returns;
}

std::optional<Location> body_location(const FunctionDef& function, const ExtractionSource& source) {
  if (function.body.empty()) return std::nullopt;
  return source.location(
      pyparser::TextRange{function.body.front()->start, function.body.back()->end});
}

// The value of the first return directly in the body; absent when that
// return has none, whatever later ones return.
std::optional<Location> return_arg_location(const FunctionDef& function,
                                            const ExtractionSource& source) {
  for (const pyparser::Stmt* statement : function.body) {
    const auto* return_statement = dyn_cast<pyparser::Return>(statement);
    if (return_statement == nullptr) continue;
    if (return_statement->value == nullptr) return std::nullopt;
    return source.location(*return_statement->value);
  }
  return std::nullopt;
}

// The string-keyed items of a dict display: key text -> location of the key
// literal, and -> location of the value; a repeated key keeps its last item.
// Other items are skipped.
KeywordLocationMaps dict_item_locations(const pyparser::Dict& dict,
                                        const ExtractionSource& source) {
  std::vector<LocationMap::Entry> names, values;
  for (uint32_t i = 0; i < dict.keys.size(); ++i) {
    const pyparser::Expr* key = dict.keys[i];
    if (!pyparser::Module::is_single_str_literal(key)) continue;
    std::string key_text = source.module().string_value(*dyn_cast<pyparser::Constant>(key));
    if (auto location = source.location(*key)) names.emplace_back(key_text, std::move(*location));
    if (auto location = source.location(*dict.values[i])) {
      values.emplace_back(std::move(key_text), std::move(*location));
    }
  }
  return {LocationMap::last_wins(std::move(names)), LocationMap::last_wins(std::move(values))};
}

// A repeated keyword keeps its last dict display that has string keys.
void add_dict_keywords(const pyparser::Call& call, const ExtractionSource& source,
                       ResolverAST& record) {
  std::vector<nolra_utils::FlatMap<LocationMap>::Entry> key_names, values;
  for (const pyparser::Keyword* keyword : call.keywords) {
    const auto* dict = dyn_cast<pyparser::Dict>(keyword->value);
    if (!keyword->arg || dict == nullptr) continue;
    const std::string name(source.identifier(keyword->arg));
    KeywordLocationMaps items = dict_item_locations(*dict, source);
    if (!items.names.empty()) key_names.emplace_back(name, std::move(items.names));
    if (!items.values.empty()) values.emplace_back(name, std::move(items.values));
  }
  record.kwarg_dict_key_names = nolra_utils::FlatMap<LocationMap>::last_wins(std::move(key_names));
  record.kwarg_dict_values = nolra_utils::FlatMap<LocationMap>::last_wins(std::move(values));
}

void add_decorator(const pyparser::Decorator& decorator, const ExtractionSource& source,
                   ResolverAST& record) {
  record.decorator_location = source.location(*decorator.expression);
  const auto* call = dyn_cast<pyparser::Call>(decorator.expression);
  if (call == nullptr) return;
  set_call_keywords(*call, source, record.kwarg_names, record.kwargs);
  add_dict_keywords(*call, source, record);
}

// Adds the record of `function` to `functions`, unless its name has no
// location.
void add_function_ast(const FunctionDef& function, const nolra_utils::TextSet& resolver_names,
                      const std::vector<const pyparser::Return*>& returns,
                      const ExtractionSource& source, const nolra_utils::SharedText& module,
                      std::vector<ResolverAST>& functions) {
  std::optional<Location> name_location = source.location(function.name.range());
  if (!name_location) return;
  // Built in place: a record is large, and moving it costs.
  ResolverAST& record = functions.emplace_back();
  record.module = module;
  record.resolver_name = std::string(source.identifier(function.name));
  record.resolver_name_location = std::move(*name_location);
  if (const pyparser::Decorator* decorator =
          find_matching_decorator(function.decorator_list, resolver_names, source.module())) {
    add_decorator(*decorator, source, record);
  }
  add_parameters(function, source, record);
  if (function.returns != nullptr) {
    record.return_annotation = source.location(*function.returns);
  } else {
    record.missing_return_annotation = header_colon_location(function, source);
  }
  record.return_statements = return_statement_locations(function, returns, source);
  record.body = body_location(function, source);
  record.return_arg = return_arg_location(function, source);
}

}  // namespace

std::vector<ResolverAST> collect_function_asts(const ExtractionSource& source,
                                               const std::vector<const FunctionDef*>& function_defs,
                                               const std::vector<const pyparser::Return*>& returns,
                                               const nolra_utils::SharedText& module) {
  const nolra_utils::TextSet resolver_names = resolver_decorator_names(source.module());
  std::vector<ResolverAST> functions;
  functions.reserve(function_defs.size());
  for (const FunctionDef* function : function_defs) {
    add_function_ast(*function, resolver_names, returns, source, module, functions);
  }
  return functions;
}

}  // namespace nolra_ast
