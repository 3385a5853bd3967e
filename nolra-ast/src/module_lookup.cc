#include "module_lookup.h"

#include <algorithm>

namespace nolra_ast {
namespace {

// A module shared by more files than this keeps its records in a table:
// a lookup by module then searches at most this many files by name.
constexpr uint32_t kCrowdedModuleFiles = 8;

// Entries of a table's first size: a power of two, as the probing's mask
// needs.
constexpr size_t kFirstTableSize = 64;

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

// Makes room for one more entry in an open-addressing table whose entries
// are free when `is_free` says so and sit at `hash & mask` or after.
template <class Entry, class IsFree>
void grow_for_one_more(std::vector<Entry>& table, size_t used, IsFree is_free) {
  if (2 * (used + 1) <= table.size()) return;
  std::vector<Entry> grown(table.empty() ? kFirstTableSize : 2 * table.size());
  const size_t mask = grown.size() - 1;
  for (const Entry& entry : table) {
    if (is_free(entry)) continue;
    size_t i = entry.hash & mask;
    while (!is_free(grown[i])) i = (i + 1) & mask;
    grown[i] = entry;
  }
  table.swap(grown);
}

}  // namespace

size_t ModuleLookup::probe_module(uint64_t wanted, std::string_view module) const {
  const size_t mask = modules_.size() - 1;
  size_t i = wanted & mask;
  for (; modules_[i].first_file != kNoFile; i = (i + 1) & mask) {
    const Module& entry = modules_[i];
    if (entry.hash == wanted && entry.name == module) break;
  }
  return i;
}

const ModuleLookup::Module* ModuleLookup::find_module(std::string_view module,
                                                      uint64_t module_hash) const {
  if (modules_.empty()) return nullptr;
  const Module& entry = modules_[probe_module(module_hash, module)];
  return entry.first_file == kNoFile ? nullptr : &entry;
}

uint64_t ModuleLookup::record_hash(uint64_t module_hash, uint64_t name_hash, uint8_t kind) {
  return module_hash ^ (name_hash * 0x9E3779B97F4A7C15u) ^ kind;
}

size_t ModuleLookup::probe_record(uint8_t kind, uint64_t wanted, std::string_view module,
                                  std::string_view name) const {
  const size_t mask = records_.size() - 1;
  size_t i = wanted & mask;
  for (; records_[i].record != nullptr; i = (i + 1) & mask) {
    const Record& entry = records_[i];
    if (entry.hash != wanted || entry.kind != kind) continue;
    const RecordKey key = key_of(kind, entry.record);
    if (key.name == name && key.module == module) break;
  }
  return i;
}

const ModuleLookup::Record* ModuleLookup::find_record(uint8_t kind, const Key& key) const {
  if (records_.empty()) return nullptr;
  const uint64_t wanted = record_hash(key.module_hash, hash(key.name), kind);
  const Record& entry = records_[probe_record(kind, wanted, key.module, key.name)];
  return entry.record == nullptr ? nullptr : &entry;
}

template <class Kind>
void ModuleLookup::add_records(const IndexedFile& file, uint32_t file_number,
                               uint64_t module_hash) {
  for (const auto& record : Kind::list(file)) {
    grow_for_one_more(records_, records_used_,
                      [](const Record& entry) { return entry.record == nullptr; });
    const std::string_view name = record_name(record);
    const uint64_t wanted = record_hash(module_hash, hash(name), Kind::kKind);
    const size_t i = probe_record(Kind::kKind, wanted, record.module.view(), name);
    if (records_[i].record != nullptr) continue;  // an earlier record has the key
    records_[i] = Record{wanted, &record, file_number, Kind::kKind};
    ++records_used_;
  }
}

void ModuleLookup::add_records_of(uint32_t file, uint64_t module_hash) {
  add_records<FeatureClasses>(*files_[file], file, module_hash);
  add_records<Functions>(*files_[file], file, module_hash);
  add_records<Resolvers>(*files_[file], file, module_hash);
}

void ModuleLookup::add_file(const std::shared_ptr<const IndexedFile>& file) {
  const std::string_view module = file->module;
  const uint64_t wanted = file->module_hash;
  // What may fail comes before any change, or may be repeated.
  grow_for_one_more(modules_, modules_used_,
                    [](const Module& entry) { return entry.first_file == kNoFile; });
  if (files_.size() == files_.capacity()) {
    const size_t room = std::max<size_t>(kFirstTableSize, 2 * files_.size());
    files_.reserve(room);
    next_file_.reserve(room);
  }
  Module& entry = modules_[probe_module(wanted, module)];
  // A repeat after a failure midway finds its file added already, as the
  // last of its module's.
  const bool added = entry.first_file != kNoFile && files_[entry.last_file] == file;
  if (!added) {
    const auto number = static_cast<uint32_t>(files_.size());
    files_.push_back(file);
    next_file_.push_back(kNoFile);
    if (entry.first_file == kNoFile) {
      entry = Module{wanted, module, number, number, 0, false};
      ++modules_used_;
    } else {
      next_file_[entry.last_file] = number;
      entry.last_file = number;
    }
    ++entry.file_count;
  }
  if (entry.crowded) {
    add_records_of(entry.last_file, wanted);
  } else if (entry.file_count > kCrowdedModuleFiles) {
    // In list order, so that the table keeps each key's first record.
    for (uint32_t f = entry.first_file; f != kNoFile; f = next_file_[f]) add_records_of(f, wanted);
    entry.crowded = true;
  }
}

void ModuleLookup::add_next(const FileOutcome& outcome) {
  if (outcome.ok()) {
    const FileRecords& records = outcome.value()->records;
    // A file without records has nothing to find.
    if (!records.feature_classes.empty() || !records.functions.empty()) add_file(outcome.value());
  }
  ++prefix_;
}

}  // namespace nolra_ast
