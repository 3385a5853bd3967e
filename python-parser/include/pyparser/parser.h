// Parsing a Python 3.13 module.
//
//   pyparser::ParseResult result = pyparser::parse_module(text);
//   if (!result.ok()) {
//     std::puts(result.error().to_string().c_str());
//   } else {
//     for (const pyparser::Stmt* s : result.module().body()) { ... }
//   }
//
// A text is accepted exactly when CPython 3.13's ast.parse accepts it (we
// parse, we do not compile: errors that only CPython's compiler raises, such
// as 'return' outside a function, are not syntax errors here).
//
// Ownership: a ParseResult owns the tree (its arena) and the comment ranges
// but not the text; the text must outlive the result. A ParseResult can be
// moved, not copied. Thread-safety: parse_module() may run on any number of
// threads at once; a finished result is immutable and can be read from
// several threads. Nothing but std::bad_alloc escapes parse_module(); an
// input nested too deeply for the parser's stack budget (kMaxNestingDepth,
// kStackBudgetBytes) is a syntax error, so parsing is safe on a thread with
// a stack of kThreadStackBytes (2 MiB).
#ifndef PYPARSER_PARSER_H_
#define PYPARSER_PARSER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyparser/ast.h"
#include "pyparser/error.h"
#include "pyparser/source.h"
#include "pyparser/utf8.h"

namespace pyparser {

// Nesting of expressions, patterns and blocks beyond which a text is
// rejected (CPython gives up at a similar depth). It bounds the parser's own
// recursion, not the depth of a tree: attribute, call and subscript trailers,
// binary operators and elifs chain in loops to any depth, so no walk over a
// tree may recurse per level (see walk.h).
inline constexpr int kMaxNestingDepth = 6000;
// Stack the parser allows itself below its entry frame.
inline constexpr size_t kStackBudgetBytes = 1024 * 1024;
// The stack on which parse_module() handles any text, however large or
// nested: its budget above and its caller's frames fit with room to spare.
// The project index's workers run on stacks of exactly this size, and so do
// the tests and fuzz entries that stand in for them.
inline constexpr size_t kThreadStackBytes = 2 * 1024 * 1024;

class ParseResult;
class ParseScratch;
class Parser;  // internal: builds Modules and ParseResults

// Parses a module's text (see the top of this file). With Utf8::kValid the
// caller vouches for the text's UTF-8, which is then not checked again.
ParseResult parse_module(std::string_view source, Utf8 utf8 = Utf8::kUnchecked);
// The same, with the memory of earlier parses that `scratch` kept (see
// ParseScratch). The result is the same as without.
ParseResult parse_module(std::string_view source, Utf8 utf8, ParseScratch& scratch);

// Loads the Unicode data that parsing names beyond ASCII and "\N{...}"
// escapes reads. ICU loads it on first use and keeps the outcome for the
// process's life, a load that ran out of memory included, after which every
// such parse would throw std::bad_alloc; so a caller that can report
// exhausted memory where it happens (a module's import) loads it first.
// Throws std::bad_alloc.
void load_unicode_data();

// A parsed module: its top-level statements, its comments and the texts of
// identifiers that are not plain slices of the source.
class Module {
 public:
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  std::string_view source() const { return source_; }
  const Seq<Stmt*>& body() const { return body_; }
  const CommentRanges& comments() const { return comments_; }

  // The text of an identifier or name (NFKC-normalised when not ASCII).
  std::string_view text(const Identifier& id) const {
    return id.alt ? alt_texts_[id.alt - 1] : source_.substr(id.start, id.end - id.start);
  }
  std::string_view text(const Name& name) const { return text(name.id()); }
  // The source text of a node's range.
  std::string_view slice(TextRange r) const { return source_.substr(r.start, r.end - r.start); }

  // The decoded value of a str or bytes Constant (UTF-8 for str, lone
  // surrogates in their three-byte form; raw bytes for bytes).
  std::string string_value(const Constant& c) const;

  // Whether `e` is a single plain, raw or u-prefixed str literal: not an
  // implicit concatenation, not an f-string and not bytes.
  static bool is_single_str_literal(const Expr* e);

  // Bytes of memory held by the tree.
  size_t tree_bytes() const { return arena_.bytes_reserved(); }
  size_t tree_bytes_used() const { return arena_.bytes_used(); }

 private:
  friend class Parser;
  friend class ParseScratch;
  Module(std::string_view source, size_t first_block_size, size_t later_block_size)
      : source_(source), arena_(first_block_size, later_block_size) {}

  std::string_view source_;
  Arena arena_;
  Seq<Stmt*> body_;
  CommentRanges comments_;
  std::vector<std::string_view> alt_texts_;  // stored in the arena
};

class ParseResult {
 public:
  ParseResult(ParseResult&&) noexcept = default;
  ParseResult& operator=(ParseResult&&) noexcept = default;

  bool ok() const { return module_ != nullptr; }
  // Preconditions: ok() for module(), !ok() for error().
  const Module& module() const { return *module_; }
  const SyntaxError& error() const { return *error_; }

 private:
  friend class Parser;
  friend class ParseScratch;
  ParseResult() = default;
  std::unique_ptr<Module> module_;
  std::optional<SyntaxError> error_;
};

// Memory that parses on one thread pass on to each other, so that parsing
// file after file reuses memory already mapped instead of going to the heap,
// and to the kernel for fresh pages, for every file: the blocks of the
// trees, the tokens, the comment ranges and the parser's working stacks.
// What it keeps between parses is bounded (kMaxKeptArenaBytes,
// kMaxKeptBufferBytes), so that one huge file does not pin its memory: a
// larger parse takes what more it needs from the heap and frees it after.
//
// Ownership: a result made with a scratch owns its memory like any other
// and does not refer to the scratch: it may be kept, moved, read from
// several threads and destroyed anywhere, before or after the scratch. Its
// tree's blocks come back to a scratch only through recycle(), which ends
// the tree. A tree made with a scratch is built of blocks of 64 KiB, more
// than a small file needs: parse with a scratch what is dropped soon, and
// without one a tree kept long (a cache of parsed files).
//
// Thread-safety: one thread at a time uses a scratch (parse_module and
// recycle); it takes no lock. It has no static or thread-local state: its
// memory is freed by its destructor, on whatever thread that runs. A fork
// between two parses leaves the child a copy of every scratch as plain
// memory, used only by the forking thread's code (what other threads kept
// stays unused in the child, at most the two limits each).
//
// Use from a loop over files, such as an indexing worker's; the scratch
// lives in the worker's own frame (or in state that only the worker uses):
//
//   pyparser::ParseScratch scratch;
//   for (const auto& path : my_files) {
//     std::string text = read(path);
//     pyparser::ParseResult parsed = pyparser::parse_module(text, utf8, scratch);
//     if (parsed.ok()) records = extract(parsed.module());  // copies, no views into the tree
//     scratch.recycle(std::move(parsed));  // the tree is gone; the text may go next
//   }
//
// A lookup that parses several files in a row on the caller's thread may do
// the same with a scratch of its own for the call.
class ParseScratch {
 public:
  // Tree blocks kept for the next parse: the tree of a file of about 600 KB
  // (at about 3.2 bytes of tree per byte of source), larger than nearly
  // every file of a project.
  static constexpr size_t kMaxKeptArenaBytes = size_t{2} << 20;
  // Capacity of the token, comment and parser buffers, together, kept after
  // a parse; all are freed when it is more.
  static constexpr size_t kMaxKeptBufferBytes = size_t{2} << 20;

  ParseScratch();
  ~ParseScratch();
  ParseScratch(ParseScratch&&) noexcept;
  ParseScratch& operator=(ParseScratch&&) noexcept;

  // Takes back the memory of `result`'s tree, whichever scratch (or none)
  // made it; every view into the tree, its comment ranges and identifier
  // texts becomes invalid. The text is not the result's and stays.
  void recycle(ParseResult&& result);

  // Bytes held for the next parse: at most the sum of the two limits.
  size_t bytes_kept() const;

 private:
  friend ParseResult parse_module(std::string_view source, Utf8 utf8, ParseScratch& scratch);

  // Loads the Unicode data that parsing names beyond ASCII and "\N{...}"
  // escapes reads. ICU loads it on first use and keeps the outcome for the
  // process's life, a load that ran out of memory included, after which every
  // such parse would throw std::bad_alloc; so a caller that can report
  // exhausted memory where it happens (a module's import) loads it first.
  // Throws std::bad_alloc.
  void load_unicode_data();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pyparser

#endif  // PYPARSER_PARSER_H_
