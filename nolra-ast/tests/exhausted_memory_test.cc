// Every allocation of the caches' calls fails in turn, the C libraries'
// included: the call then throws std::bad_alloc (a worker says nothing) or
// answers right, no lock is poisoned, and once memory is back every lookup
// answers as a fresh index or cache does.
//
// Each sweep visits every allocation when NOLRA_FULL_MEMORY_SWEEP is set
// (the slow form), and about kQuickSweepPoints of them otherwise.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "failing_allocations.h"
#include "index_options.h"
#include "nolra_ast/parser_cache.h"
#include "nolra_ast/preload.h"
#include "nolra_ast/project_index.h"
#include "pyparser/dump.h"
#include "test_support.h"

namespace nolra_ast {
namespace {

using nolra_utils::testing::call_failing_at;
using nolra_utils::testing::count_allocations;
using nolra_utils::testing::FailingAllocations;
using nolra_utils::testing::sweep_allocations;
using testing::ScopedWorkingDirectory;
using testing::TempDir;

constexpr size_t kQuickSweepPoints = 150;

size_t stride_for(size_t total) {
  if (std::getenv("NOLRA_FULL_MEMORY_SWEEP") != nullptr) return 1;
  return std::max<size_t>(1, total / kQuickSweepPoints);
}

// A feature class with commented fields and a call, resolvers with keyword
// and dict arguments, nested functions, a name that NFKC changes ("ﬁ"), a
// named escape and a long non-ASCII name.
constexpr const char* kUsers = R"(from nolra import online
from nolra.features import feature, features

@features(owner="team@example.com", max_staleness="1h")
class Users:
    # Description: who signed up
    # Tags: pii, core
    id: int
    ﬁrst_name: str = feature(max_staleness="2h")
    straße_und_weg_ÄÖÜ_lange_namen: str

@online(tags={"owner": "x", "team": "y"}, environment="prod")
def get_email(uid: Users.id, *rest, flag=True, **kw) -> Users.ﬁrst_name:
    """Sent\N{BULLET}"""
    if uid:
        return "a"
    return "b"

def helper():
    def inner():
        pass
)";

constexpr const char* kOrders = R"(from nolra import offline
from nolra.features import features

@features
class Orders:
    total: float

@offline
def get_total(o: Orders.total):
    return 1
)";

// A module shared by more files than the index searches one by one, whose
// table of functions grows past its first size on the way.
constexpr int kCrowdedFiles = 10;
constexpr int kCrowdedFunctions = 4;
// Modules enough that the table of modules grows past its first size.
constexpr int kSmallModules = 40;

// `count` functions "<prefix>0" to "<prefix>count-1".
std::string functions(const std::string& prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "def " + prefix + std::to_string(i) + "(): pass\n";
  return text;
}

struct Fixture {
  Fixture() {
    root = dir.path() + "/root";
    // More functions than are searched one by one: a sorted name index.
    users = dir.write("root/pkg/users.py", kUsers + functions("g", 20));
    dir.write("root/pkg/orders.py", kOrders);
    dir.write("root/pkg/broken.py", "def (:\n");
    dir.write("root/pkg/empty.py", "x = 1\n");
    unlisted = dir.write("root/other/unlisted.py", kOrders);
    for (int i = 0; i < kSmallModules; ++i) {
      small.push_back(dir.write("root/many/m" + std::to_string(i) + ".py", functions("f", 1)));
    }
    for (int i = 0; i < kCrowdedFiles; ++i) {
      // Outside the root: each is named by its stem, "m".
      crowded.push_back(dir.write(
          "elsewhere/d" + std::to_string(i) + "/m.py",
          functions("f" + std::to_string(i) + "_", kCrowdedFunctions) + "def shared(): pass\n"));
    }
  }

  TempDir dir;
  std::string root;
  std::string users;
  std::string unlisted;
  std::vector<std::string> small;
  std::vector<std::string> crowded;
};

// Lookups by module walk the list in this order; "pkg/orders.py" is
// relative to the working directory, the root.
std::vector<std::string> project_list(const Fixture& fixture) {
  std::vector<std::string> files = {fixture.users, fixture.root + "/pkg/broken.py",
                                    fixture.root + "/pkg/empty.py", "pkg/orders.py"};
  files.insert(files.end(), fixture.small.begin(), fixture.small.end());
  files.insert(files.end(), fixture.crowded.begin(), fixture.crowded.end());
  return files;
}

// What lookups answer, a record or nothing each.
struct Answers {
  std::vector<std::shared_ptr<const FeatureClassAST>> classes;
  std::vector<std::shared_ptr<const ResolverAST>> functions;
};

template <class Record>
bool same_records(const std::vector<std::shared_ptr<const Record>>& a,
                  const std::vector<std::shared_ptr<const Record>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] == nullptr) != (b[i] == nullptr)) return false;
    if (a[i] != nullptr && !(*a[i] == *b[i])) return false;
  }
  return true;
}

bool operator==(const Answers& a, const Answers& b) {
  return same_records(a.classes, b.classes) && same_records(a.functions, b.functions);
}

// Every name of the fixture, and a missing one, looked up by file and by
// module in every file.
Answers every_lookup(const AstProjectIndex& index, const Fixture& fixture) {
  static const std::vector<std::pair<std::string, std::string>> kFilesAndModules = {
      {"pkg/users.py", "pkg.users"},
      {"pkg/orders.py", "pkg.orders"},
      {"pkg/broken.py", "pkg.broken"},
      {"pkg/empty.py", "pkg.empty"},
      {"other/unlisted.py", "other.unlisted"},
      {"many/m0.py", "many.m0"},
      {"many/m39.py", "many.m39"},
  };
  std::vector<std::pair<std::string, std::string>> places;
  for (const auto& [path, module] : kFilesAndModules) places.emplace_back(path, module);
  for (const std::string& path : fixture.crowded) places.emplace_back(path, "m");
  Answers answers;
  for (const auto& [path, module] : places) {
    const std::string absolute = path.starts_with('/') ? path : fixture.root + "/" + path;
    for (const char* name : {"Users", "Orders", "Missing"}) {
      answers.classes.push_back(index.find_in_file<FeatureClasses>(absolute, name));
      answers.classes.push_back(index.find_by_module<FeatureClasses>(module, name));
    }
    for (const char* name :
         {"get_email", "get_total", "helper", "inner", "g0", "g19", "f0", "f3_2", "shared", "no"}) {
      answers.functions.push_back(index.find_in_file<Functions>(absolute, name));
      answers.functions.push_back(index.find_in_file<Resolvers>(absolute, name));
      answers.functions.push_back(index.find_by_module<Functions>(module, name));
      answers.functions.push_back(index.find_by_module<Resolvers>(module, name));
    }
  }
  // The relative path's records carry its real path's URI.
  answers.functions.push_back(index.find_in_file<Resolvers>("pkg/orders.py", "get_total"));
  return answers;
}

// Starts a worker by running it on the calling thread, so that its
// allocations are counted and failed there.
int run_inline(void* (*body)(void*), void* argument) {
  body(argument);
  return 0;
}

AstProjectIndex fresh_index(const Fixture& fixture) {
  return index_with_options(fixture.root, project_list(fixture),
                            std::make_shared<const StdAstFileSystem>(project_list(fixture)),
                            IndexOptions{.start_thread = run_inline});
}

class ExhaustedMemory : public ::testing::Test {
 protected:
  void SetUp() override { nolra_ast::preload(); }

  // Sweeps every allocation of `call` on a fresh index made ready by
  // `prepare`: each time the call throws std::bad_alloc or answers as on a
  // fresh index, says nothing, and then it and every lookup answer as on a
  // fresh index.
  void sweep_index_call(const std::function<void(const AstProjectIndex&)>& prepare,
                        const std::function<Answers(const AstProjectIndex&)>& call) {
    const ScopedWorkingDirectory cwd(fixture_.root);
    const AstProjectIndex reference = fresh_index(fixture_);
    const Answers expected = call(reference);
    const Answers everything = every_lookup(reference, fixture_);
    const AstProjectIndex counted = fresh_index(fixture_);
    prepare(counted);
    const size_t total = count_allocations([&] { call(counted); });
    ASSERT_GT(total, 0u);
    sweep_allocations(total, stride_for(total), [&](size_t n, FailingAllocations::Mode mode) {
      SCOPED_TRACE(::testing::Message()
                   << "allocation " << n << " of " << total << ", mode " << static_cast<int>(mode));
      const AstProjectIndex index = fresh_index(fixture_);
      prepare(index);
      ::testing::internal::CaptureStderr();
      const std::optional<Answers> answer = call_failing_at(n, mode, [&] { return call(index); });
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      if (answer) {
        EXPECT_TRUE(*answer == expected);
      }
      EXPECT_TRUE(call(index) == expected);
      EXPECT_TRUE(every_lookup(index, fixture_) == everything);
    });
  }

  Fixture fixture_;
};

void nothing(const AstProjectIndex&) {}

TEST_F(ExhaustedMemory, LookupsByFileThatExtractTheFile) {
  sweep_index_call(nothing, [&](const AstProjectIndex& index) {
    return Answers{{index.find_in_file<FeatureClasses>(fixture_.users, "Users")},
                   {index.find_in_file<Resolvers>("pkg/orders.py", "get_total")}};
  });
}

// A path not in the list enters the entry map first.
TEST_F(ExhaustedMemory, LookupsByFileOfANewPath) {
  sweep_index_call(nothing, [&](const AstProjectIndex& index) {
    return Answers{{index.find_in_file<FeatureClasses>(fixture_.unlisted, "Orders")}, {}};
  });
}

// Reaching "pkg.orders" extracts the four files before it, one that fails
// to parse and one without records among them.
TEST_F(ExhaustedMemory, LookupsByModuleThatExtractFiles) {
  sweep_index_call(nothing, [&](const AstProjectIndex& index) {
    return Answers{{}, {index.find_by_module<Resolvers>("pkg.orders", "get_total")}};
  });
}

// Every file extracted already: a miss grows the module memory over the
// whole list, its module "m" turning crowded on the way.
TEST_F(ExhaustedMemory, TheModuleMemoryGrowing) {
  const auto extract_all = [&](const AstProjectIndex& index) {
    for (const std::string& path : project_list(fixture_)) {
      (void)index.find_in_file<Functions>(path, "none");
    }
  };
  sweep_index_call(extract_all, [&](const AstProjectIndex& index) {
    return Answers{{}, {index.find_by_module<Functions>("m", "missing")}};
  });
}

TEST_F(ExhaustedMemory, WorkersExtractingTheList) {
  sweep_index_call(nothing, [&](const AstProjectIndex& index) {
    index.nonblocking_start_index();
    return Answers{};
  });
}

// A parsed file shown whole: path, text, tree and import map; or its failure.
std::string shown(const ParsedFileResult& result) {
  if (!result.ok()) return "failure: " + result.error();
  const ParsedFile& file = *result.value();
  std::set<std::string> imports;
  for (const auto& [from, names] : file.imports()) {
    for (const auto& [name, locals] : names) {
      for (const std::string& local : locals) imports.insert(from + " " + name + " " + local);
    }
  }
  std::string text = file.path() + "\n" + file.source() + "\n" + pyparser::dump_json(file.module());
  for (const std::string& line : imports) text += "\n" + line;
  return text;
}

TEST_F(ExhaustedMemory, GetParsedFile) {
  const ScopedWorkingDirectory cwd(fixture_.root);
  const auto fresh = [&] { return AstFileParserCache::create(project_list(fixture_)); };
  for (const std::string& path : {fixture_.users, std::string("pkg/orders.py"),
                                  std::string("pkg/broken.py"), std::string("missing.py")}) {
    SCOPED_TRACE(path);
    const std::string expected = shown(fresh().get_parsed_file(path));
    const AstFileParserCache counted = fresh();
    const size_t total = count_allocations([&] { (void)counted.get_parsed_file(path); });
    sweep_allocations(total, stride_for(total), [&](size_t n, FailingAllocations::Mode mode) {
      SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << total);
      const AstFileParserCache cache = fresh();
      const std::optional<ParsedFileResult> answer =
          call_failing_at(n, mode, [&] { return cache.get_parsed_file(path); });
      if (answer) {
        EXPECT_EQ(shown(*answer), expected);
      }
      EXPECT_EQ(shown(cache.get_parsed_file(path)), expected);
      EXPECT_EQ(shown(cache.get_parsed_file("pkg/empty.py")),
                shown(fresh().get_parsed_file("pkg/empty.py")));
    });
  }
}

}  // namespace
}  // namespace nolra_ast
