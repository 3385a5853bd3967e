// The project index: finds, by name, the feature classes, functions and
// resolvers that a project's files define.
//
// Each file is read, parsed and extracted at most once per index and path
// text, on first use or by background workers, and its outcome (the file's
// records or a failure message) is kept for the index's life; its text and
// syntax tree are dropped once its records exist. Lookups never fail but
// for exhausted memory (below): a miss and a file that cannot be read,
// parsed or extracted both give an absent (null) result. A record found is
// the index's own, immutable, behind a shared handle that keeps it alive
// after the index is gone.
//
// A lookup by module visits the listed files in list order until its match,
// as if it scanned them one by one; the index remembers, for the files that
// lookups have visited so far, the files of every module, so that a later
// lookup among them costs one hash lookup and a search of its module's
// files by name (of a handful at most: a module of more files keeps the
// first record of every kind and name in a table instead).
//
// An AstProjectIndex is a shared handle: copies are cheap and share the file
// list and every cache; background workers hold copies while they run.
// Thread-safety: any number of threads may use any copies at once. Different
// files are extracted in parallel; concurrent requests of one file wait for
// the first and share its outcome.
//
// Memory: a lookup that runs out of memory, anywhere (the file's read, a
// library's or the system's allocation included), throws std::bad_alloc,
// and the file stays for a later lookup to extract: the index keeps nothing
// of the attempt. A worker that runs out leaves the file not yet extracted,
// says nothing, and goes on with its next file.
//
// Fork: each worker passes the fork gate (fork_gate.h) for every file, but
// for the file's read, which may block for good (a FIFO) and which a fork
// passes (once_map.h); a forked child finds each entry finished or not begun
// and extracts the rest itself. The lookups do not pass the gate: from
// Python they hold the interpreter lock throughout, which a thread must hold
// to fork, so no lookup is ever half-way through when the process forks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nolra_ast/file_system.h"
#include "nolra_ast/records.h"

namespace nolra_ast {

// The state all copies of an index share (project_index.cc).
struct AstProjectIndexInner;

// A record the index found, or null.
template <class Record>
using FoundRecord = std::shared_ptr<const Record>;

// How an index runs its background workers, which tests choose
// (index_options.h).
struct IndexOptions;

class AstProjectIndex {
 public:
  // An index over `files` (kept as given: order, duplicates and non-Python
  // paths), reading through a StdAstFileSystem of the ".py" paths among them.
  static AstProjectIndex create(std::string project_root, std::vector<std::string> files);

  // An index over `files`, reading through `filesystem`, whose own list
  // names the modules. Reads no file.
  static AstProjectIndex with_filesystem(std::string project_root, std::vector<std::string> files,
                                         AstFileSystemHandle filesystem);

  // The first record of `Kind` (records.h: FeatureClasses, Functions or
  // Resolvers) named `name` whose module is `module`, visiting the files in
  // list order.
  template <class Kind>
  FoundRecord<typename Kind::Record> find_by_module(std::string_view module,
                                                    std::string_view name) const;
  // The first record of `Kind` named `name` in the file at `path`, whatever
  // its module.
  template <class Kind>
  FoundRecord<typename Kind::Record> find_in_file(std::string_view path,
                                                  std::string_view name) const;

  // Starts, once per index with files, one detached worker per online
  // processor (at most one per list entry) that extracts its share of the
  // list into the caches, and returns at once. A refused thread is a broken
  // invariant ("failed to spawn thread: ..."); workers already started run on.
  void nonblocking_start_index() const;

 private:
  friend AstProjectIndex index_with_options(std::string project_root,
                                            std::vector<std::string> files,
                                            AstFileSystemHandle filesystem, IndexOptions options);

  AstProjectIndex(std::shared_ptr<const std::vector<std::string>> files,
                  std::shared_ptr<AstProjectIndexInner> inner)
      : files_(std::move(files)), inner_(std::move(inner)) {}

  // Worker k of n: extracts the list positions k, k + n, k + 2n, ...; a
  // broken invariant ends it early with a report on standard error. Never
  // throws.
  void index_positions(size_t k, size_t n) const;

  std::shared_ptr<const std::vector<std::string>> files_;
  std::shared_ptr<AstProjectIndexInner> inner_;
};

}  // namespace nolra_ast
