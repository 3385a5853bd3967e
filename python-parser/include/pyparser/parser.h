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

// Parses a module's text (see the top of this file). With Utf8::kValid the
// caller vouches for the text's UTF-8, which is then not checked again.
class ParseResult;
ParseResult parse_module(std::string_view source, Utf8 utf8 = Utf8::kUnchecked);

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
  friend class ParseResult;
  friend ParseResult parse_module(std::string_view source, Utf8 utf8);
  explicit Module(std::string_view source, size_t arena_hint)
      : source_(source), arena_(arena_hint) {}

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
  friend ParseResult parse_module(std::string_view source, Utf8 utf8);
  ParseResult() = default;
  std::unique_ptr<Module> module_;
  std::optional<SyntaxError> error_;
};

}  // namespace pyparser

#endif  // PYPARSER_PARSER_H_
