#include "nolra_ast/project_index.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <optional>

#include "extract/extract_file.h"
#include "index_options.h"
#include "indexed_file.h"
#include "module_lookup.h"
#include "module_names.h"
#include "nolra_utils/fork_gate.h"
#include "nolra_utils/invariant.h"
#include "nolra_utils/once_map.h"
#include "nolra_utils/os_error.h"
#include "pyparser/parser.h"
#include "read_and_parse.h"

namespace nolra_ast {

int start_worker_thread(void* (*body)(void*), void* argument) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) return error;
  int error = pthread_attr_setstacksize(&attributes, pyparser::kThreadStackBytes);
  if (error == 0) error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, body, argument);
  pthread_attr_destroy(&attributes);
  return error;
}

using FileOutcomes = nolra_utils::OnceMap<IndexedFile>;

// Fixed at construction, but for the outcomes, the module lookup's memory
// and `index_started`.
struct AstProjectIndexInner {
  AstProjectIndexInner(std::string project_root, AstFileSystemHandle provider,
                       IndexOptions index_options, const std::vector<std::string>& files)
      : options(index_options),
        module_names(std::move(project_root), listed_files(*provider)),
        filesystem(std::move(provider)),
        outcomes({"typed AST entry map lock poisoned", "typed AST cache lock poisoned for "}) {
    // Every listed path gets its entry now, so that workers and lookups by
    // module reach it by position, without the map's lock.
    if (!outcomes.slots(files, slots)) NOLRA_INVARIANT_FAILURE("typed AST entry map lock poisoned");
  }

  // The provider's list; a failure to list the files counts as an empty list.
  static std::vector<std::string> listed_files(const AstFileSystem& filesystem) {
    IoResult<std::vector<std::string>> files = filesystem.all_files();
    if (!files.ok()) return {};
    return std::move(files).value();
  }

  // Reads, parses and extracts the file; only its records stay. A caller
  // that extracts file after file lends a scratch for the read and the parse.
  FileOutcome extract(std::string_view path, const FileReading& how) const {
    auto parsed = read_and_parse_file_briefly(*filesystem, path, how);
    if (!parsed.ok()) return std::move(parsed).error();
    std::unique_ptr<ParsedFile> file = std::move(parsed).value();
    const std::string module = module_names.module_name_for_path(path);
    auto records = std::make_shared<const IndexedFile>(extract_file(*file, module));
    if (how.scratch != nullptr) ParsedFile::recycle(std::move(file), *how.scratch);
    return records;
  }

  FileOutcome outcome(std::string_view path) {
    return outcomes.get_or_compute(path, [&](nolra_utils::ForkPassage& passage) {
      return extract(path, {.passage = &passage});
    });
  }
  FileOutcome outcome_at(size_t position, std::string_view path, FileScratch& scratch) {
    return outcomes.get_or_compute(*slots[position], path, [&](nolra_utils::ForkPassage& passage) {
      return extract(path, {.scratch = &scratch, .passage = &passage});
    });
  }

  const IndexOptions options;
  // Named from the provider's own list of files, not from the index's.
  const ModuleNames module_names;
  const AstFileSystemHandle filesystem;
  FileOutcomes outcomes;
  // The entry of each list position; the same path's positions share one.
  std::vector<FileOutcomes::Slot*> slots;
  // Taken only for a look at or a change of the memory, never while a file
  // is read, parsed or extracted.
  std::mutex module_lookup_mutex;
  ModuleLookup module_lookup;
  std::atomic<bool> index_started{false};
};

namespace {

size_t online_processors() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<size_t>(count) : 1;
}

// What a worker thread owns: its own copy of the index and its share.
struct WorkerTask {
  AstProjectIndex index;
  size_t k;
  size_t n;
};

}  // namespace

AstProjectIndex AstProjectIndex::create(std::string project_root, std::vector<std::string> files) {
  auto filesystem = std::make_shared<const StdAstFileSystem>(files);
  return with_filesystem(std::move(project_root), std::move(files), std::move(filesystem));
}

AstProjectIndex AstProjectIndex::with_filesystem(std::string project_root,
                                                 std::vector<std::string> files,
                                                 AstFileSystemHandle filesystem) {
  return index_with_options(std::move(project_root), std::move(files), std::move(filesystem),
                            IndexOptions{});
}

AstProjectIndex index_with_options(std::string project_root, std::vector<std::string> files,
                                   AstFileSystemHandle filesystem, IndexOptions options) {
  auto inner = std::make_shared<AstProjectIndexInner>(std::move(project_root),
                                                      std::move(filesystem), options, files);
  return AstProjectIndex(std::make_shared<const std::vector<std::string>>(std::move(files)),
                         std::move(inner));
}

template <class Kind>
FoundRecord<typename Kind::Record> AstProjectIndex::find_in_file(std::string_view path,
                                                                 std::string_view name) const {
  const FileOutcome outcome = inner_->outcome(path);
  if (!outcome.ok()) return nullptr;
  const std::shared_ptr<const IndexedFile>& file = outcome.value();
  const auto* found = first_named<Kind>(*file, name);
  if (found == nullptr) return nullptr;
  return FoundRecord<typename Kind::Record>(file, found);
}

// Checks the memory of the files visited so far; on a miss, extends it file
// by file in list order until the match or the list's end, so that exactly
// the files a scan in list order would reach are extracted.
template <class Kind>
FoundRecord<typename Kind::Record> AstProjectIndex::find_by_module(std::string_view module,
                                                                   std::string_view name) const {
  AstProjectIndexInner& inner = *inner_;
  ModuleLookup& lookup = inner.module_lookup;
  const ModuleLookup::Key key(module, name);
  // Made only when the lookup reaches files it may have to extract, and
  // freed after the lock is let go.
  std::optional<FileScratch> scratch;
  std::unique_lock lock(inner.module_lookup_mutex);
  while (true) {
    if (auto found = lookup.find<Kind>(key)) return found;
    const size_t position = lookup.prefix();
    if (position == files_->size()) return nullptr;
    lock.unlock();
    if (!scratch) scratch.emplace();
    const FileOutcome outcome = inner.outcome_at(position, (*files_)[position], *scratch);
    lock.lock();
    // Another lookup may have added the position meanwhile.
    if (lookup.prefix() == position) lookup.add_next(outcome);
  }
}

// The lookups of every kind, which the binding names.
template FoundRecord<FeatureClassAST> AstProjectIndex::find_by_module<FeatureClasses>(
    std::string_view, std::string_view) const;
template FoundRecord<ResolverAST> AstProjectIndex::find_by_module<Functions>(
    std::string_view, std::string_view) const;
template FoundRecord<ResolverAST> AstProjectIndex::find_by_module<Resolvers>(
    std::string_view, std::string_view) const;
template FoundRecord<FeatureClassAST> AstProjectIndex::find_in_file<FeatureClasses>(
    std::string_view, std::string_view) const;
template FoundRecord<ResolverAST> AstProjectIndex::find_in_file<Functions>(std::string_view,
                                                                           std::string_view) const;
template FoundRecord<ResolverAST> AstProjectIndex::find_in_file<Resolvers>(std::string_view,
                                                                           std::string_view) const;

void AstProjectIndex::index_positions(size_t k, size_t n) const {
  // The parser's memory and the read buffer, passed on from file to file;
  // made again after memory ran out.
  std::optional<FileScratch> scratch;
  for (size_t position = k; position < files_->size(); position += n) {
    // A fork waits for this file's parse and extraction, and a broken
    // invariant's report, though not for its read (once_map.h): a child
    // then finds the file's entries finished or not begun, never locked by
    // a thread it does not have.
    const nolra_utils::InFlightWork in_flight;
    try {
      if (!scratch) scratch.emplace();
      (void)inner_->outcome_at(position, (*files_)[position], *scratch);
    } catch (const std::bad_alloc&) {
      // The file stays not yet extracted, for a lookup to extract when it
      // needs it, maybe with more memory then; what this worker kept goes
      // now, which frees without allocating.
      scratch.reset();
    } catch (const nolra_utils::InvariantFailure& failure) {
      nolra_utils::report_failure(failure.what(), failure.file(), failure.line());
      return;
    } catch (const std::exception& failure) {
      nolra_utils::report_failure(failure.what(), nullptr, 0);
      return;
    } catch (...) {
      nolra_utils::report_failure("indexing worker failed", nullptr, 0);
      return;
    }
  }
}

void AstProjectIndex::nonblocking_start_index() const {
  if (files_->empty()) return;
  if (inner_->index_started.exchange(true, std::memory_order_acq_rel)) return;

  // Workers are detached and never joined: the process may exit, and run
  // its exit-time destructors, while they still extract files. Hence the
  // rule that keeps exit safe: nothing a worker can reach may have a static
  // destructor (no static or namespace-scope std::string, container, RE2 or
  // ICU object; build such things once with `new` and never free them). A
  // test of the module checks that it registers no exit-time destructor.
  const size_t n = std::max<size_t>(1, std::min(files_->size(), online_processors()));
  for (size_t k = 0; k < n; ++k) {
    auto task = std::make_unique<WorkerTask>(WorkerTask{*this, k, n});
    auto body = [](void* argument) -> void* {
      std::unique_ptr<WorkerTask> owned(static_cast<WorkerTask*>(argument));
#if defined(__linux__)
      // Linux gives a new thread its creator's name; a worker has none, and
      // a failure report names it "<unnamed>".
      pthread_setname_np(pthread_self(), "");
#endif
      owned->index.index_positions(owned->k, owned->n);
      return nullptr;
    };
    const int error = inner_->options.start_thread(body, task.get());
    if (error != 0) {
      NOLRA_INVARIANT_FAILURE("failed to spawn thread: " + nolra_utils::os_error_text(error));
    }
    task.release();  // now owned by the worker
  }
}

}  // namespace nolra_ast
