#include "nolra_ast/project_index.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "extract/extract_file.h"
#include "module_names.h"
#include "nolra_ast/parser_cache.h"
#include "nolra_utils/fork_gate.h"
#include "nolra_utils/once_map.h"
#include "nolra_utils/os_error.h"
#include "pyparser/parser.h"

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

// Everything but the two caches and `index_started` is fixed at construction.
struct AstProjectIndexInner {
  AstProjectIndexInner(std::string project_root, AstFileSystemHandle filesystem,
                       IndexOptions index_options)
      : options(index_options),
        module_names(std::move(project_root), listed_files(*filesystem)),
        parser_cache(AstFileParserCache::with_filesystem(std::move(filesystem))),
        file_records({"typed AST entry map lock poisoned", "typed AST cache lock poisoned for "}) {}

  // The provider's list; a failure to list the files counts as an empty list.
  static std::vector<std::string> listed_files(const AstFileSystem& filesystem) {
    IoResult<std::vector<std::string>> files = filesystem.all_files();
    if (!files.ok()) return {};
    return std::move(files).value();
  }

  const IndexOptions options;
  // Named from the provider's own list of files, not from the index's.
  const ModuleNames module_names;
  AstFileParserCache parser_cache;
  nolra_utils::OnceMap<FileRecords> file_records;
  std::atomic<bool> index_started{false};
};

namespace {

const std::string& record_name(const FeatureClassAST& record) { return record.class_name; }
const std::string& record_name(const ResolverAST& record) { return record.resolver_name; }

// Which list of a file's records a lookup searches.
const std::vector<FeatureClassAST>& feature_classes(const FileRecords& file) {
  return file.feature_classes;
}
const std::vector<ResolverAST>& functions(const FileRecords& file) { return file.functions; }
nolra_utils::Picked<ResolverAST> resolvers(const FileRecords& file) { return file.resolvers(); }

// A copy of the first record of the file's `list` named `name` (and, when
// given, of `module`); nothing when the file fails.
template <class Record, class List>
std::optional<Record> find_in_file(const AstProjectIndex& index, std::string_view path, List list,
                                   std::string_view name,
                                   std::optional<std::string_view> module = std::nullopt) {
  const FileRecordsResult file = index.get_file_records(path);
  if (!file.ok()) return std::nullopt;
  for (const Record& record : list(*file.value())) {
    if (record_name(record) == name && (!module || record.module == *module)) return record;
  }
  return std::nullopt;
}

// The same over the index's files in list order, matching the module. Every
// record of a file carries the file's module, so this finds what the first
// record of that name in each file would, without copying the others.
template <class Record, class List>
std::optional<Record> find_by_module(const AstProjectIndex& index, List list,
                                     std::string_view module, std::string_view name) {
  for (const std::string& path : index.files()) {
    if (auto found = find_in_file<Record>(index, path, list, name, module)) return found;
  }
  return std::nullopt;
}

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
                                                 AstFileSystemHandle filesystem,
                                                 IndexOptions options) {
  return AstProjectIndex(std::make_shared<const std::vector<std::string>>(std::move(files)),
                         std::make_shared<AstProjectIndexInner>(std::move(project_root),
                                                                std::move(filesystem), options));
}

FileRecordsResult AstProjectIndex::get_file_records(std::string_view path) const {
  const AstProjectIndexInner& inner = *inner_;
  return inner_->file_records.get_or_compute(path, [&]() -> FileRecordsResult {
    ParsedFileResult parsed = inner.parser_cache.get_parsed_file(path);
    if (!parsed.ok()) return std::move(parsed).error();
    const std::string module = inner.module_names.module_name_for_path(path);
    return std::make_shared<const FileRecords>(extract_file(*parsed.value(), module));
  });
}

std::optional<FeatureClassAST> AstProjectIndex::feature_class_ast_in_file(
    std::string_view file_path, std::string_view class_name) const {
  return find_in_file<FeatureClassAST>(*this, file_path, feature_classes, class_name);
}

std::optional<FeatureClassAST> AstProjectIndex::feature_class_ast(
    std::string_view module, std::string_view class_name) const {
  return find_by_module<FeatureClassAST>(*this, feature_classes, module, class_name);
}

std::optional<ResolverAST> AstProjectIndex::function_ast_in_file(
    std::string_view file_path, std::string_view function_name) const {
  return find_in_file<ResolverAST>(*this, file_path, functions, function_name);
}

std::optional<ResolverAST> AstProjectIndex::resolver_ast_in_file(
    std::string_view file_path, std::string_view resolver_name) const {
  return find_in_file<ResolverAST>(*this, file_path, resolvers, resolver_name);
}

std::optional<ResolverAST> AstProjectIndex::function_ast(std::string_view module,
                                                         std::string_view function_name) const {
  return find_by_module<ResolverAST>(*this, functions, module, function_name);
}

std::optional<ResolverAST> AstProjectIndex::resolver_ast(std::string_view module,
                                                         std::string_view resolver_name) const {
  return find_by_module<ResolverAST>(*this, resolvers, module, resolver_name);
}

void AstProjectIndex::index_positions(size_t k, size_t n) const {
  for (size_t position = k; position < files_->size(); position += n) {
    // A fork waits for this file, and a broken invariant's report, to be
    // done: a child then finds the file's entries finished or not begun,
    // never locked by a thread it does not have.
    const nolra_utils::InFlightWork in_flight;
    try {
      (void)get_file_records((*files_)[position]);  // the outcome stays cached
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
