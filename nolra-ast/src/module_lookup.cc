#include "module_lookup.h"

namespace nolra_ast {
namespace {

// The module and name of the record of an entry.
struct RecordKey {
  std::string_view module;
  std::string_view name;
};

RecordKey key_of(uint8_t kind, const void* record) {
  if (kind == FeatureClasses::kKind) {
    const auto* feature_class = static_cast<const FeatureClassAST*>(record);
    return {feature_class->module.view(), feature_class->class_name};
  }
  const auto* function = static_cast<const ResolverAST*>(record);
  return {function->module.view(), function->resolver_name};
}

// Entries of the first table: room for the records of a few files, a
// power of two as the probing's mask needs.
constexpr size_t kFirstTableSize = 64;

}  // namespace

uint64_t ModuleLookup::entry_hash(uint64_t module_hash, uint64_t name_hash, uint8_t kind) {
  return module_hash ^ (name_hash * 0x9E3779B97F4A7C15u) ^ kind;
}

size_t ModuleLookup::probe(uint8_t kind, uint64_t wanted, std::string_view module,
                           std::string_view name) const {
  const size_t mask = table_.size() - 1;
  size_t i = wanted & mask;
  for (; table_[i].record != nullptr; i = (i + 1) & mask) {
    const Entry& entry = table_[i];
    if (entry.hash != wanted || entry.kind != kind) continue;
    const RecordKey key = key_of(kind, entry.record);
    if (key.name == name && key.module == module) break;
  }
  return i;
}

const ModuleLookup::Entry* ModuleLookup::find_entry(uint8_t kind, uint64_t wanted,
                                                    std::string_view module,
                                                    std::string_view name) const {
  if (table_.empty()) return nullptr;
  const Entry& entry = table_[probe(kind, wanted, module, name)];
  return entry.record == nullptr ? nullptr : &entry;
}

void ModuleLookup::grow_for_one_more() {
  if (2 * (used_ + 1) <= table_.size()) return;
  std::vector<Entry> grown(table_.empty() ? kFirstTableSize : 2 * table_.size());
  const size_t mask = grown.size() - 1;
  for (const Entry& entry : table_) {
    if (entry.record == nullptr) continue;
    size_t i = entry.hash & mask;
    while (grown[i].record != nullptr) i = (i + 1) & mask;
    grown[i] = entry;
  }
  table_.swap(grown);
}

template <class Kind>
void ModuleLookup::add_records(const IndexedFile& file, uint32_t file_number,
                               uint64_t module_hash) {
  for (const auto& record : Kind::list(file)) {
    grow_for_one_more();
    const std::string_view name = record_name(record);
    const uint64_t wanted = entry_hash(module_hash, hash(name), Kind::kKind);
    const size_t i = probe(Kind::kKind, wanted, record.module.view(), name);
    if (table_[i].record != nullptr) continue;  // an earlier record has the key
    table_[i] = Entry{wanted, &record, file_number, Kind::kKind};
    ++used_;
  }
}

void ModuleLookup::add_next(const FileOutcome& outcome) {
  if (outcome.ok()) {
    const std::shared_ptr<const IndexedFile>& file = outcome.value();
    // A repeat after a failure midway finds its file added already.
    if (files_.empty() || files_.back() != file) files_.push_back(file);
    const auto file_number = static_cast<uint32_t>(files_.size() - 1);
    // Every record of a file carries the file's module.
    const FileRecords& records = file->records;
    std::string_view module;
    if (!records.functions.empty()) module = records.functions.front().module.view();
    if (!records.feature_classes.empty()) module = records.feature_classes.front().module.view();
    const uint64_t module_hash = hash(module);
    add_records<FeatureClasses>(*file, file_number, module_hash);
    add_records<Functions>(*file, file_number, module_hash);
    add_records<Resolvers>(*file, file_number, module_hash);
  }
  ++prefix_;
}

}  // namespace nolra_ast
