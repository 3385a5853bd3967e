// What the project index keeps of one file: its records, and for a kind of
// which the file has many records, their positions sorted by name, so that
// finding the first record of a name never scans a long list.
//
// Thread-safety: immutable once built; shared read-only between threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "file_records.h"
#include "nolra_ast/records.h"
#include "nolra_utils/keyed_hash.h"
#include "nolra_utils/result.h"

namespace nolra_ast {

// Up to this many records of one kind, finding a name compares the names
// one by one: as fast as a search of a sorted index, and nothing to keep.
inline constexpr size_t kMaxScannedRecords = 16;

inline const std::string& record_name(const FeatureClassAST& record) { return record.class_name; }
inline const std::string& record_name(const ResolverAST& record) { return record.resolver_name; }

// The positions 0..n-1 of `list` sorted by name, equal names in list order;
// none for a list of at most kMaxScannedRecords, which is scanned instead.
std::vector<uint32_t> sorted_by_name(const std::vector<FeatureClassAST>& list);
std::vector<uint32_t> sorted_by_name(const std::vector<ResolverAST>& list);
std::vector<uint32_t> sorted_by_name(const nolra_utils::Picked<ResolverAST>& list);

// The module of a file's records (every record carries its file's module);
// empty for a file without records.
std::string_view module_of(const FileRecords& records);

struct IndexedFile {
  explicit IndexedFile(FileRecords file_records)
      : records(std::move(file_records)),
        feature_classes_by_name(sorted_by_name(records.feature_classes)),
        functions_by_name(sorted_by_name(records.functions)),
        resolvers_by_name(sorted_by_name(records.resolvers())),
        module(module_of(records)),
        module_hash(nolra_utils::KeyedTextHash()(module)) {}

  // The records of a kind, in file order, and their name index.
  const std::vector<FeatureClassAST>& list(FeatureClasses) const { return records.feature_classes; }
  const std::vector<ResolverAST>& list(Functions) const { return records.functions; }
  nolra_utils::Picked<ResolverAST> list(Resolvers) const { return records.resolvers(); }
  const std::vector<uint32_t>& by_name(FeatureClasses) const { return feature_classes_by_name; }
  const std::vector<uint32_t>& by_name(Functions) const { return functions_by_name; }
  const std::vector<uint32_t>& by_name(Resolvers) const { return resolvers_by_name; }

  const FileRecords records;
  const std::vector<uint32_t> feature_classes_by_name;
  const std::vector<uint32_t> functions_by_name;
  const std::vector<uint32_t> resolvers_by_name;
  // The records' module, and its KeyedTextHash, computed by whichever thread
  // extracts the file rather than by lookups by module that wait for it.
  const std::string_view module;
  const uint64_t module_hash;
};

// Whether the file has a record of any kind.
inline bool has_records(const IndexedFile& file) {
  return std::apply([&file](auto... kinds) { return (!file.list(kinds).empty() || ...); },
                    RecordKinds{});
}

// What the index keeps of a file: its records, or why it has none.
using FileOutcome = nolra_utils::Result<std::shared_ptr<const IndexedFile>, std::string>;

// The first record of the file's `Kind` named `name`, or null.
template <class Kind>
const typename Kind::Record* first_named(const IndexedFile& file, std::string_view name) {
  const auto& list = file.list(Kind{});
  const std::vector<uint32_t>& by_name = file.by_name(Kind{});
  if (by_name.empty()) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (record_name(list[i]) == name) return &list[i];
    }
    return nullptr;
  }
  const auto found = std::lower_bound(by_name.begin(), by_name.end(), name,
                                      [&list](uint32_t position, std::string_view wanted) {
                                        return record_name(list[position]) < wanted;
                                      });
  if (found == by_name.end() || record_name(list[*found]) != name) return nullptr;
  return &list[*found];
}

}  // namespace nolra_ast
