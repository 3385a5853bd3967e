// Single-thread throughput and memory of pyparser::parse_module over a set of
// files held in memory, each parse on its own and with a ParseScratch that
// one parse hands on to the next. parser_bench.py runs it beside CPython's
// ast.parse over the same files; it can also run alone:
//
//   pyparser_bench [--min-seconds S] [--min-passes N] [--list FILE] [FILE...]
//
// --list names a file with one path per line. Prints a readable report and,
// last, one line "RESULT {json}" for the driver script.
//
// Memory: this program replaces the global operator new/delete to count the
// heap bytes in use, so it reports the peak heap of one parse (the tree, the
// comment ranges and any scratch) beside the arena size the tree reports.

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/lexer.h"
#include "pyparser/parser.h"

namespace {

// Heap accounting; the benchmark is single-threaded.
size_t g_heap_in_use = 0;
// Highest g_heap_in_use seen since main last reset it to the current level, so subtracting that
// level gives one parse's own peak.
size_t g_heap_peak = 0;
// Count of successful allocations since start; callers read it before and after a region and take
// the difference.
size_t g_allocations = 0;

// Uses malloc, or aligned_alloc when the alignment is above max_align_t, and counts the usable
// size malloc reports, so in-use bytes include the allocator's rounding. A zero size becomes 1 so
// each new still returns a distinct block. aligned_alloc needs a size that is a multiple of the
// alignment: 100 bytes at alignment 64 becomes (100 + 63) / 64 * 64 = 128.
void* counted_alloc(size_t size, size_t align) {
  if (size == 0) size = 1;
  void* p = align <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(align, (size + align - 1) / align * align);
  // Failure throws, as the throwing forms of new require; the nothrow forms below turn it back
  // into null.
  if (p == nullptr) throw std::bad_alloc();
  g_heap_in_use += malloc_usable_size(p);
  g_heap_peak = std::max(g_heap_peak, g_heap_in_use);
  ++g_allocations;
  return p;
}

// Subtracts the same malloc_usable_size that was added at allocation, so in-use falls back to its
// earlier level once a block is freed. Null is ignored, as delete requires.
void counted_free(void* p) {
  if (p == nullptr) return;
  g_heap_in_use -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

// These replacements send plain, array, aligned and nothrow allocations through the counters, so
// memory taken by the parser and by standard containers is counted alike.
void* operator new(size_t n) { return counted_alloc(n, 0); }
void* operator new[](size_t n) { return counted_alloc(n, 0); }
void* operator new(size_t n, std::align_val_t a) {
  return counted_alloc(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a) {
  return counted_alloc(n, static_cast<size_t>(a));
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n, 0);
  } catch (...) {
    return nullptr;
  }
}
// Sized and aligned deletes ignore their extra arguments: counted_free reads the size back from
// the allocator, and free releases blocks from malloc and aligned_alloc alike.
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { counted_free(p); }

namespace {

struct SourceFile {
  std::string path;
  std::string text;
};

// Reads in binary mode so line endings reach the parser unchanged; returns false only when the
// file cannot be opened.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Keeps the optimiser from dropping a parse whose result is unused.
volatile size_t g_sink = 0;

// One pass over all files; returns seconds.
template <class F>
double timed_pass(const std::vector<SourceFile>& files, F&& parse_one) {
  // The parse's return value is ignored; each parse lambda feeds g_sink itself.
  auto t0 = std::chrono::steady_clock::now();
  for (const SourceFile& f : files) parse_one(f.text);
  return seconds_since(t0);
}

// Seconds of the fastest and the median pass, and how many passes were timed.
struct Timing {
  double best = 0, median = 0;
  int passes = 0;
};

// Minor page faults over the timed passes.
struct Faults {
  // Rise in the process's minor fault counter over the timed passes, with the number of parses run
  // in them, for a per-parse average.
  long count = 0;
  size_t parses = 0;
  // With no parses it gives 0 instead of dividing by zero.
  double per_parse() const { return parses ? static_cast<double>(count) / parses : 0; }
};

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

template <class F>
Timing measure(const std::vector<SourceFile>& files, double min_seconds, int min_passes,
               Faults& faults, F&& parse_one) {
  // The warm-up pass is left out of both the times and the fault count, so first-touch costs do
  // not land in the results.
  timed_pass(files, parse_one);  // warm up caches and the allocator
  std::vector<double> times;
  const long faults_before = minor_faults();
  auto t0 = std::chrono::steady_clock::now();
  // Runs until at least min_passes passes are done and min_seconds have passed. main keeps
  // min_passes at 1 or more, so times is never empty below.
  while (static_cast<int>(times.size()) < min_passes || seconds_since(t0) < min_seconds) {
    times.push_back(timed_pass(files, parse_one));
  }
  faults.count = minor_faults() - faults_before;
  faults.parses = times.size() * files.size();
  std::sort(times.begin(), times.end());
  // For an even count the median is the upper middle one: with 4 sorted times it returns times[2].
  return {times.front(), times[times.size() / 2], static_cast<int>(times.size())};
}

}  // namespace

// Loads every file into memory, then measures in phases: per-file verdicts and heap use,
// allocations with a reused scratch, then timed passes of fresh parses, scratch parses and
// tokenizing alone.
int main(int argc, char** argv) {
  double min_seconds = 3.0;
  int min_passes = 3;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // An option given as the last argument has no value, so it falls through to the "--" branch
    // and prints usage.
    if (a == "--min-seconds" && i + 1 < argc) {
      // atof gives 0 for text that is not a number, which leaves min_passes as the only bound.
      min_seconds = std::atof(argv[++i]);
    } else if (a == "--min-passes" && i + 1 < argc) {
      // Clamped to at least 1 so measure always has a pass to take the best and median from.
      min_passes = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--list" && i + 1 < argc) {
      std::ifstream list(argv[++i]);
      for (std::string line; std::getline(list, line);) {
        // Blank lines are skipped; a list file that cannot be opened adds no paths.
        if (!line.empty()) paths.push_back(line);
      }
    } else if (a.starts_with("--")) {
      std::fprintf(stderr, "usage: %s [--min-seconds S] [--min-passes N] [--list FILE] [FILE...]\n",
                   argv[0]);
      return 2;
    } else {
      paths.emplace_back(a);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "no files given\n");
    return 2;
  }

  std::vector<SourceFile> files;
  size_t total_bytes = 0;
  for (const std::string& p : paths) {
    SourceFile f{p, {}};
    // Any unreadable file ends the run with status 2 before anything is measured.
    if (!read_file(p, f.text)) {
      std::fprintf(stderr, "cannot read %s\n", p.c_str());
      return 2;
    }
    total_bytes += f.text.size();
    files.push_back(std::move(f));
  }

  // Verdicts and memory, one file at a time.
  size_t accepted = 0, tree_bytes = 0, peak_sum = 0, allocations = 0, comments = 0;
  double worst_ratio = 0;
  std::string worst_file;
  for (const SourceFile& f : files) {
    // Setting the peak to the current level makes peak minus base what this parse added on top of
    // the files already held in memory.
    size_t base = g_heap_in_use;
    g_heap_peak = base;
    size_t allocs_before = g_allocations;
    {
      pyparser::ParseResult r = pyparser::parse_module(f.text);
      if (r.ok()) {
        ++accepted;
        tree_bytes += r.module().tree_bytes();
        comments += r.module().comments().size();
      }
    }
    allocations += g_allocations - allocs_before;
    size_t peak = g_heap_peak - base;
    peak_sum += peak;
    // Only files of 4096 bytes or more compete for the worst ratio, so small files with fixed
    // overhead cannot dominate: an 8192-byte file peaking at 81920 bytes has ratio 10.
    if (f.text.size() >= 4096) {
      double ratio = static_cast<double>(peak) / f.text.size();
      if (ratio > worst_ratio) worst_ratio = ratio, worst_file = f.path;
    }
  }

  // With a scratch, in the steady state of a thread parsing file after file.
  pyparser::ParseScratch scratch;
  // Parses with UTF-8 checking off and hands the result back to the scratch, so the next parse can
  // reuse its memory.
  auto parse_with_scratch = [&scratch](const std::string& text) {
    pyparser::ParseResult r = pyparser::parse_module(text, pyparser::Utf8::kUnchecked, scratch);
    // Folding a size from the result into the volatile sink keeps the parse from being optimised
    // away; a rejected file adds 1.
    g_sink = g_sink + (r.ok() ? r.module().body().size() + r.module().comments().size() : 1);
    scratch.recycle(std::move(r));
  };
  // The first pass fills the scratch; only the allocations of the second pass, in the steady
  // state, are counted.
  timed_pass(files, parse_with_scratch);
  const size_t allocs_before = g_allocations;
  timed_pass(files, parse_with_scratch);
  const size_t scratch_allocations = g_allocations - allocs_before;

  Faults fresh_faults, scratch_faults;
  // Fresh parses with the default arguments, so each one builds and frees its own memory.
  Timing parse = measure(files, min_seconds, min_passes, fresh_faults, [](const std::string& text) {
    pyparser::ParseResult r = pyparser::parse_module(text);
    g_sink = g_sink + (r.ok() ? r.module().body().size() + r.module().comments().size() : 1);
  });
  Timing scratch_parse =
      measure(files, min_seconds, min_passes, scratch_faults, parse_with_scratch);
  std::vector<pyparser::Token> tokens;
  std::vector<pyparser::TextRange> comment_ranges;
  Faults lex_faults;
  Timing lex =
      measure(files, min_seconds / 3, min_passes, lex_faults, [&](const std::string& text) {
        tokens.clear();
        comment_ranges.clear();
        g_sink = g_sink + (pyparser::tokenize(text, tokens, comment_ranges) ? 1 : tokens.size());
      });

  // Rates use decimal megabytes: 5,000,000 bytes in 0.25 s is 20.0 MB/s.
  const double mb = total_bytes / 1e6;
  std::printf("files: %zu, %.2f MB, accepted %zu, rejected %zu, comments %zu\n", files.size(), mb,
              accepted, files.size() - accepted, comments);
  std::printf("parse_module: %.1f MB/s best, %.1f MB/s median of %d passes (%.3f s per pass)\n",
              mb / parse.best, mb / parse.median, parse.passes, parse.best);
  std::printf(
      "parse_module with a ParseScratch: %.1f MB/s best, %.1f MB/s median of %d passes (%.3f s "
      "per pass)\n",
      mb / scratch_parse.best, mb / scratch_parse.median, scratch_parse.passes, scratch_parse.best);
  std::printf("tokenize alone: %.1f MB/s best of %d passes\n", mb / lex.best, lex.passes);
  std::printf("minor page faults per parse: %.2f, with a ParseScratch %.2f\n",
              fresh_faults.per_parse(), scratch_faults.per_parse());
  std::printf("tree (arena) bytes per source byte: %.2f\n",
              static_cast<double>(tree_bytes) / total_bytes);
  std::printf("peak heap of a parse per source byte: %.2f (worst file of 4 KB or more: %.2f, %s)\n",
              static_cast<double>(peak_sum) / total_bytes, worst_ratio, worst_file.c_str());
  // The per-KB rate uses 1024-byte kilobytes, unlike the decimal megabytes above.
  std::printf("heap allocations per parse: %.1f on average (%.2f per KB of source)\n",
              static_cast<double>(allocations) / files.size(),
              allocations / (total_bytes / 1024.0));
  std::printf("heap allocations per parse with a ParseScratch: %.2f on average\n",
              static_cast<double>(scratch_allocations) / files.size());
  // Printed last and on one line for the driver script; peak_heap_bytes is the sum of the per-file
  // peaks, not one single peak.
  std::printf(
      "RESULT {\"files\": %zu, \"bytes\": %zu, \"accepted\": %zu, \"best_seconds\": %.6f, "
      "\"median_seconds\": %.6f, "
      "\"passes\": %d, \"lex_best_seconds\": %.6f, \"tree_bytes\": %zu, \"peak_heap_bytes\": %zu, "
      "\"worst_peak_ratio\": %.4f, \"allocations\": %zu, \"scratch_best_seconds\": %.6f, "
      "\"scratch_median_seconds\": %.6f, \"scratch_passes\": %d, \"scratch_allocations\": %zu}\n",
      files.size(), total_bytes, accepted, parse.best, parse.median, parse.passes, lex.best,
      tree_bytes, peak_sum, worst_ratio, allocations, scratch_parse.best, scratch_parse.median,
      scratch_parse.passes, scratch_allocations);
  return 0;
}
