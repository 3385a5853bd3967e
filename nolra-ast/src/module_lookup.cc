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

uint64_t ModuleLookup::record_hash(uint64_t module_hash, uint64_t name_hash) {
  return module_hash ^ (name_hash * 0x9E3779B97F4A7C15u);
}

template <class Kind>
size_t ModuleLookup::probe_record(const RecordTable<Kind>& table, uint64_t wanted,
                                  std::string_view module, std::string_view name) {
  const size_t mask = table.entries.size() - 1;
  size_t i = wanted & mask;
  for (; table.entries[i].record != nullptr; i = (i + 1) & mask) {
    const RecordEntry<Kind>& entry = table.entries[i];
    if (entry.hash != wanted) continue;
    if (record_name(*entry.record) == name && entry.record->module.view() == module) break;
  }
  return i;
}

template <class Kind>
const ModuleLookup::RecordEntry<Kind>* ModuleLookup::find_record(const Key& key) const {
  const RecordTable<Kind>& table = std::get<RecordTable<Kind>>(record_tables_);
  if (table.entries.empty()) return nullptr;
  const uint64_t wanted = record_hash(key.module_hash, hash(key.name));
  const RecordEntry<Kind>& entry = table.entries[probe_record(table, wanted, key.module, key.name)];
  return entry.record == nullptr ? nullptr : &entry;
}

// Made here for the lookups by module of every kind.
template const ModuleLookup::RecordEntry<FeatureClasses>* ModuleLookup::find_record<FeatureClasses>(
    const Key& key) const;
template const ModuleLookup::RecordEntry<Functions>* ModuleLookup::find_record<Functions>(
    const Key& key) const;
template const ModuleLookup::RecordEntry<Resolvers>* ModuleLookup::find_record<Resolvers>(
    const Key& key) const;

template <class Kind>
void ModuleLookup::add_records(RecordTable<Kind>& table, uint32_t file, uint64_t module_hash) {
  for (const auto& record : files_[file]->list(Kind{})) {
    grow_for_one_more(table.entries, table.used,
                      [](const RecordEntry<Kind>& entry) { return entry.record == nullptr; });
    const std::string_view name = record_name(record);
    const uint64_t wanted = record_hash(module_hash, hash(name));
    RecordEntry<Kind>& entry =
        table.entries[probe_record(table, wanted, record.module.view(), name)];
    if (entry.record != nullptr) continue;  // an earlier record has the key
    entry = RecordEntry<Kind>{wanted, &record, file};
    ++table.used;
  }
}

void ModuleLookup::add_records_of(uint32_t file, uint64_t module_hash) {
  std::apply([&](auto&... tables) { (add_records(tables, file, module_hash), ...); },
             record_tables_);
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
  // A file without records has nothing to find.
  if (outcome.ok() && has_records(*outcome.value())) add_file(outcome.value());
  ++prefix_;
}

}  // namespace nolra_ast
