/*
 * Builds a file's name indexes and finds its module. One template sorts record positions by name
 * for all three record lists, and the public overloads only forward to it; module_of reads the
 * first feature class, else the first function.
 */
#include "indexed_file.h"

#include <algorithm>
#include <numeric>

namespace nolra_ast {
namespace {

template <class List>
std::vector<uint32_t> positions_sorted_by_name(const List& list) {
  // Short lists get no index, and first_named scans them instead.
  if (list.size() <= kMaxScannedRecords) return {};
  std::vector<uint32_t> order(list.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable sort keeps equal names in file order, so lower_bound lands on the first record of a
  // name.
  std::stable_sort(order.begin(), order.end(), [&list](uint32_t a, uint32_t b) {
    return record_name(list[a]) < record_name(list[b]);
  });
  return order;
}

}  // namespace

std::string_view module_of(const FileRecords& records) {
  if (!records.feature_classes.empty()) return records.feature_classes.front().module.view();
  if (!records.functions.empty()) return records.functions.front().module.view();
  return {};
}

std::vector<uint32_t> sorted_by_name(const std::vector<FeatureClassAST>& list) {
  return positions_sorted_by_name(list);
}
std::vector<uint32_t> sorted_by_name(const std::vector<ResolverAST>& list) {
  return positions_sorted_by_name(list);
}
std::vector<uint32_t> sorted_by_name(const nolra_utils::Picked<ResolverAST>& list) {
  return positions_sorted_by_name(list);
}

}  // namespace nolra_ast
