// The memory that makes lookups by module cheap: for the first files of the
// index's list, whose outcomes are known (positions 0..prefix()-1), the first
// record of every kind, module and name, in list order and then file order.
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
#include <vector>

#include "indexed_file.h"
#include "nolra_utils/keyed_hash.h"
#include "nolra_utils/result.h"

namespace nolra_ast {

class ModuleLookup {
 public:
  using FileOutcome = nolra_utils::Result<std::shared_ptr<const IndexedFile>, std::string>;

  size_t prefix() const { return prefix_; }

  // The first `Kind` record of `module` named `name` among the files added
  // so far, sharing the ownership of its file; null when none is.
  template <class Kind>
  std::shared_ptr<const typename Kind::Record> find(std::string_view module,
                                                    std::string_view name) const {
    const Entry* entry =
        find_entry(Kind::kKind, entry_hash(hash(module), hash(name), Kind::kKind), module, name);
    if (entry == nullptr) return nullptr;
    return std::shared_ptr<const typename Kind::Record>(
        files_[entry->file], static_cast<const typename Kind::Record*>(entry->record));
  }

  // Adds the records of the file at position prefix(), given its outcome (a
  // failure adds nothing), and moves past it. After a failure midway (out
  // of memory) the memory stays sound and the same call may be repeated.
  void add_next(const FileOutcome& outcome);

 private:
  struct Entry {
    uint64_t hash = 0;
    const void* record = nullptr;  // null: a free entry
    uint32_t file = 0;             // in files_
    uint8_t kind = 0;
  };

  uint64_t hash(std::string_view text) const { return text_hash_(text); }
  static uint64_t entry_hash(uint64_t module_hash, uint64_t name_hash, uint8_t kind);
  // The position in a table that is not empty of the key's entry, or of the
  // free entry where the key would go.
  size_t probe(uint8_t kind, uint64_t wanted, std::string_view module, std::string_view name) const;
  // The entry of the key whose entry_hash() is `wanted`, or null.
  const Entry* find_entry(uint8_t kind, uint64_t wanted, std::string_view module,
                          std::string_view name) const;
  template <class Kind>
  void add_records(const IndexedFile& file, uint32_t file_number, uint64_t module_hash);
  void grow_for_one_more();

  nolra_utils::KeyedTextHash text_hash_;
  size_t prefix_ = 0;
  // The files that hold the records of `table_` (a path listed twice may
  // stand twice; its second copy adds no record).
  std::vector<std::shared_ptr<const IndexedFile>> files_;
  // Open addressing with linear probing; its size is 0 or a power of two,
  // and it is at most half full.
  std::vector<Entry> table_;
  size_t used_ = 0;
};

}  // namespace nolra_ast
