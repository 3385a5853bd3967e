// libFuzzer entry over extraction: any text that parses has its feature
// classes, functions and resolvers extracted whole (decorator matching,
// fields and their comments, parameters, returns, locations, class source
// text) on a thread with a 2 MiB stack, under three paths:
//   - an absolute path;
//   - a relative path to a file that exists, which must give the same
//     records at the same ranges;
//   - a path whose locations cannot be made, which must give no record.
// Every location must carry its path's URI and a range inside the text.
//
// Built with clang and -fsanitize=fuzzer,address,undefined (fuzz/run.sh); the
// same entry is linked with the replay main of the parser's fuzz directory
// for ordinary builds, which runs it over the seed files as a test.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extract_file.h"
#include "location_rules.h"
#include "nolra_ast/parsed_file.h"
#include "nolra_ast/records.h"
#include "pyparser/source.h"
#include "small_stack.h"

namespace nolra_ast {
namespace {

constexpr std::string_view kAbsolutePath = "/proj/pkg/m.py";
constexpr std::string_view kModule = "pkg.m";

[[noreturn]] void fail(const std::string& what, size_t size) {
  std::fprintf(stderr, "extraction invariant broken: %s (text of %zu bytes)\n", what.c_str(), size);
  std::abort();
}

// A file in a fresh temporary directory, named by a path relative to the
// working directory; removed at exit.
class RelativeFile {
 public:
  RelativeFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nolra-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed", 0);
    directory_ = pattern;
    std::filesystem::create_directories(directory_ / "pkg");
    std::ofstream(directory_ / "pkg" / "m.py").flush();
    path_ = std::filesystem::relative(directory_ / "pkg" / "m.py", std::filesystem::current_path())
                .string();
  }
  ~RelativeFile() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  const std::string& path() const { return path_; }

 private:
  std::filesystem::path directory_;
  std::string path_;
};

std::string position_text(const Position& p) {
  return std::to_string(p.line) + ":" + std::to_string(p.character);
}

bool before(const Position& a, const Position& b) {
  return a.line < b.line || (a.line == b.line && a.character < b.character);
}

// The locations of one extraction, each as "LABEL START-END", checked as
// they are added.
class Locations {
 public:
  Locations(std::string uri, std::string_view text)
      : uri_(std::move(uri)),
        text_size_(text.size()),
        lines_(pyparser::LineIndex::from_source_text(text)) {
    const pyparser::LinePosition end = lines_.position(static_cast<uint32_t>(text.size()));
    text_end_ = Position{end.line, end.character};
  }

  void add(const std::string& label, const Location& location) {
    const Range& r = location.range;
    if (location.uri != uri_)
      fail(label + ": URI " + location.uri.str() + ", not " + uri_, text_size_);
    if (before(r.end, r.start) || before(text_end_, r.end)) {
      fail(label + ": range " + position_text(r.start) + "-" + position_text(r.end) + " past " +
               position_text(text_end_),
           text_size_);
    }
    entries_.push_back(label + " " + position_text(r.start) + "-" + position_text(r.end));
  }
  void add(const std::string& label, const std::optional<Location>& location) {
    if (location) add(label, *location);
  }
  void add(const std::string& label, const LocationMap& locations) {
    for (const auto& [name, location] : locations) add(label + " " + name, location);
  }

  std::vector<std::string> sorted() && {
    std::sort(entries_.begin(), entries_.end());
    return std::move(entries_);
  }

 private:
  std::string uri_;
  size_t text_size_;
  pyparser::LineIndex lines_;
  Position text_end_;
  std::vector<std::string> entries_;
};

void add_field(Locations& out, const std::string& label, const FeatureFieldAST& field,
               size_t size) {
  if (!field.comment && (field.description || field.owner || !field.tags.empty())) {
    fail(label + ": comment metadata without a comment", size);
  }
  out.add(label + " name", field.field_name_location);
  out.add(label + " annotation", field.annotation);
  out.add(label + " call", field.feature_call);
  out.add(label + " keyword", field.kwarg_names);
  out.add(label + " value", field.kwargs);
}

void add_class(Locations& out, const FeatureClassAST& record, size_t size) {
  const std::string label = "class " + record.class_name;
  if (record.source.find("class") == std::string::npos)
    fail(label + ": source without its class", size);
  out.add(label + " name", record.class_name_location);
  out.add(label + " definition", record.class_definition_location);
  out.add(label + " decorator", record.decorator_location);
  out.add(label + " keyword", record.kwarg_names);
  out.add(label + " value", record.kwargs);
  for (const auto& [name, field] : record.fields())
    add_field(out, label + " field " + name, field, size);
  for (const FeatureFieldAST& field : record.annotations()) {
    add_field(out, label + " annotated " + field.field_name, field, size);
  }
}

void add_function(Locations& out, const std::string& kind, const ResolverAST& record, size_t size) {
  const std::string label = kind + " " + record.resolver_name;
  if (record.args.size() > record.args_in_order.size())
    fail(label + ": more parameters than in order", size);
  for (const auto& [name, arg] : record.args) {
    if (std::find(record.args_in_order.begin(), record.args_in_order.end(), name) ==
        record.args_in_order.end()) {
      fail(label + ": parameter " + name + " missing from the order", size);
    }
    out.add(label + " parameter " + name, arg.arg_location);
    out.add(label + " parameter annotation " + name, arg.annotation);
  }
  out.add(label + " name", record.resolver_name_location);
  out.add(label + " decorator", record.decorator_location);
  out.add(label + " keyword", record.kwarg_names);
  out.add(label + " value", record.kwargs);
  for (const auto& [name, keys] : record.kwarg_dict_key_names)
    out.add(label + " dict key " + name, keys);
  for (const auto& [name, values] : record.kwarg_dict_values)
    out.add(label + " dict value " + name, values);
  out.add(label + " return annotation", record.return_annotation);
  out.add(label + " header colon", record.missing_return_annotation);
  for (const Location& location : record.return_statements) out.add(label + " return", location);
  out.add(label + " body", record.body);
  out.add(label + " return value", record.return_arg);
}

// The checked locations of one extraction.
std::vector<std::string> checked_locations(const FileRecords& parsed, const std::string& uri,
                                           std::string_view text) {
  Locations out(uri, text);
  for (const FeatureClassAST& record : parsed.feature_classes) add_class(out, record, text.size());
  size_t decorated = 0;
  for (const ResolverAST& record : parsed.functions) {
    add_function(out, "function", record, text.size());
    if (record.decorator_location) ++decorated;
  }
  if (decorated != parsed.resolvers().size())
    fail("resolvers are not the decorated functions", text.size());
  for (const ResolverAST& record : parsed.resolvers())
    add_function(out, "resolver", record, text.size());
  return std::move(out).sorted();
}

std::shared_ptr<const ParsedFile> parsed_or_null(std::string_view path, std::string_view text) {
  auto parsed = ParsedFile::parse(std::string(path), std::string(text));
  if (!parsed.ok()) return nullptr;
  return std::move(parsed).value();
}

void check_one(std::string_view text, const RelativeFile& relative) {
  const std::shared_ptr<const ParsedFile> absolute = parsed_or_null(kAbsolutePath, text);
  if (!absolute) return;
  const std::vector<std::string> expected = checked_locations(
      extract_file(*absolute, kModule), *location_uri_for_path(kAbsolutePath), text);

  // A relative path, resolved once, gives the records of its absolute path.
  if (const std::optional<std::string> uri = location_uri_for_path(relative.path())) {
    const std::shared_ptr<const ParsedFile> file = parsed_or_null(relative.path(), text);
    if (!file) fail("the text parses under one path only", text.size());
    if (checked_locations(extract_file(*file, kModule), *uri, text) != expected) {
      fail("the relative path gives other records", text.size());
    }
  }

  const FileRecords none = extract_file(
      *absolute, kModule, [](const Range&) -> std::optional<Location> { return std::nullopt; });
  if (!none.feature_classes.empty() || !none.functions.empty() || !none.resolvers().empty()) {
    fail("records without locations", text.size());
  }
}

}  // namespace
}  // namespace nolra_ast

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed, so that exit has no thread to join.
  static auto* thread = new pyparser::SmallStackThread();
  static const nolra_ast::RelativeFile relative;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  thread->run([text] {
    try {
      nolra_ast::check_one(text, relative);
    } catch (const std::exception& e) {
      nolra_ast::fail(std::string("exception: ") + e.what(), text.size());
    }
  });
  return 0;
}
