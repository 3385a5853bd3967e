// The memory that makes lookups by module cheap: for the first files of the
// index's list, whose outcomes are known (positions 0..prefix()-1), the
// files of every module, in list order. Every record of a file carries the
// file's module, so the first record of a kind, module and name is the
// first match among that module's files, each searched by name
// (first_named) as a lookup by file does. Adding a file costs one probe
// with its module's hash (IndexedFile), and one per record only in a
// crowded module: a module shared by many files (paths outside the root
// are named by their file stem) keeps, past kCrowdedModuleFiles files, the
// first record of every name in a table of its kind instead, so that no
// lookup searches more than that many files.
//
// A lookup by module asks find(); on a miss it extends the memory with the
// next position's outcome (add_next), and so on until a match or the list's
// end, so that it reaches exactly the files a scan in list order would.
//
// Thread-safety: none; the index guards it with a mutex, which it never
// holds while a file is read, parsed or extracted.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "indexed_file.h"
#include "nolra_utils/keyed_hash.h"

namespace nolra_ast {

class ModuleLookup {
 public:
  // What a lookup by module asks for, its module hashed once for all the
  // tries of the lookup, and before the index's mutex is taken.
  struct Key {
    Key(std::string_view module_text, std::string_view name_text)
        : module(module_text),
          module_hash(nolra_utils::KeyedTextHash()(module_text)),
          name(name_text) {}

    std::string_view module;
    uint64_t module_hash;
    std::string_view name;
  };

  size_t prefix() const { return prefix_; }

  // The first `Kind` record of the key's module and name among the files
  // added so far, sharing the ownership of its file; null when none is.
  template <class Kind>
  std::shared_ptr<const typename Kind::Record> find(const Key& key) const {
    const Module* entry = find_module(key.module, key.module_hash);
    if (entry == nullptr) return nullptr;
    if (entry->crowded) {
      const RecordEntry<Kind>* found = find_record<Kind>(key);
      if (found == nullptr) return nullptr;
      return std::shared_ptr<const typename Kind::Record>(files_[found->file], found->record);
    }
    for (uint32_t file = entry->first_file; file != kNoFile; file = next_file_[file]) {
      if (const auto* found = first_named<Kind>(*files_[file], key.name)) {
        return std::shared_ptr<const typename Kind::Record>(files_[file], found);
      }
    }
    return nullptr;
  }

  // Adds the records of the file at position prefix(), given its outcome (a
  // failure adds nothing), and moves past it. After a failure midway (out
  // of memory) the memory stays sound and the same call may be repeated.
  void add_next(const FileOutcome& outcome);

 private:
  static constexpr uint32_t kNoFile = UINT32_MAX;

  // One module's files: a chain through next_file_, in list order.
  struct Module {
    uint64_t hash = 0;
    std::string_view name;          // a record's module text, kept alive by files_
    uint32_t first_file = kNoFile;  // kNoFile: a free entry
    uint32_t last_file = kNoFile;
    uint32_t file_count = 0;
    // Past kCrowdedModuleFiles files, its records are in record_tables_.
    bool crowded = false;
  };

  // The first `Kind` record of a module and name among the files of the
  // crowded modules.
  template <class Kind>
  struct RecordEntry {
    uint64_t hash = 0;
    const typename Kind::Record* record = nullptr;  // null: a free entry
    uint32_t file = 0;                              // in files_
  };

  // The entries of one kind.
  template <class Kind>
  struct RecordTable {
    std::vector<RecordEntry<Kind>> entries;
    size_t used = 0;
  };

  uint64_t hash(std::string_view text) const { return text_hash_(text); }
  const Module* find_module(std::string_view module, uint64_t module_hash) const;
  size_t probe_module(uint64_t wanted, std::string_view module) const;
  void add_file(const std::shared_ptr<const IndexedFile>& file);

  static uint64_t record_hash(uint64_t module_hash, uint64_t name_hash);
  template <class Kind>
  const RecordEntry<Kind>* find_record(const Key& key) const;
  template <class Kind>
  static size_t probe_record(const RecordTable<Kind>& table, uint64_t wanted,
                             std::string_view module, std::string_view name);
  // Adds the file's records whose key has none yet; a repeat adds nothing.
  void add_records_of(uint32_t file, uint64_t module_hash);
  template <class Kind>
  void add_records(RecordTable<Kind>& table, uint32_t file, uint64_t module_hash);

  nolra_utils::KeyedTextHash text_hash_;
  size_t prefix_ = 0;
  // The files with records among those added, each once but for a path
  // listed more than once, and for each the next file of its module
  // (kNoFile at a chain's end).
  std::vector<std::shared_ptr<const IndexedFile>> files_;
  std::vector<uint32_t> next_file_;
  // Open addressing with linear probing; each table's size is 0 or a power
  // of two, and it is at most half full.
  std::vector<Module> modules_;
  size_t modules_used_ = 0;
  // One table per kind of RecordKinds.
  template <class Kinds>
  struct TablesOf;
  template <class... Kinds>
  struct TablesOf<std::tuple<Kinds...>> {
    using type = std::tuple<RecordTable<Kinds>...>;
  };
  TablesOf<RecordKinds>::type record_tables_;
};

}  // namespace nolra_ast
