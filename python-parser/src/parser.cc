// The entry of the parser, and what a Module reads from its tree.
#include "pyparser/parser.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "arena_pool.h"
#include "escapes.h"
#include "parser_impl.h"
#include "unicode.h"

namespace pyparser {

// Indexes the table by the enum's value, so the table's order must match TokenKind's; any kind
// past its end reads as "token".
std::string_view token_kind_name(TokenKind kind) {
  static constexpr std::string_view kNames[] = {
      "end of file",   "name",         "number",   "string",     "f-string start",
      "f-string text", "f-string end", "newline",  "indent",     "dedent",
      "'('",           "')'",          "'['",      "']'",        "'{'",
      "'}'",           "':'",          "','",      "';'",        "'.'",
      "'...'",         "'->'",         "':='",     "'@'",        "'@='",
      "'+'",           "'-'",          "'*'",      "'/'",        "'//'",
      "'%'",           "'**'",         "'|'",      "'&'",        "'^'",
      "'~'",           "'<<'",         "'>>'",     "'<'",        "'>'",
      "'='",           "'=='",         "'!='",     "'<='",       "'>='",
      "'!'",           "'+='",         "'-='",     "'*='",       "'/='",
      "'//='",         "'%='",         "'**='",    "'|='",       "'&='",
      "'^='",          "'<<='",        "'>>='",    "'False'",    "'None'",
      "'True'",        "'and'",        "'as'",     "'assert'",   "'async'",
      "'await'",       "'break'",      "'class'",  "'continue'", "'def'",
      "'del'",         "'elif'",       "'else'",   "'except'",   "'finally'",
      "'for'",         "'from'",       "'global'", "'if'",       "'import'",
      "'in'",          "'is'",         "'lambda'", "'nonlocal'", "'not'",
      "'or'",          "'pass'",       "'raise'",  "'return'",   "'try'",
      "'while'",       "'with'",       "'yield'",
  };
  auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : std::string_view("token");
}

// The Identifier keeps the token's source range. Only when NFKC changes the text is the normalized
// form stored, and alt becomes its 1-based index from store_text(). An alt of 0 therefore means
// the source text itself.
Identifier Parser::normalized_ident(const Token& t) {
  Identifier id{t.start, t.end, 0};
  std::string norm = internal::nfkc(text(t));
  if (norm != text(t)) id.alt = store_text(norm);
  return id;
}

// Decodes each part's content range from the source and appends it to one string. The raw flag is
// per part, the bytes flag is per constant, and the last flag is set only for a middle part not
// marked verbatim.
std::string Module::string_value(const Constant& c) const {
  std::string out;
  bool is_bytes = c.value_kind() == ConstantKind::kBytes;
  for (const StringPart& p : c.parts) {
    TextRange r = p.content_range();
    bool verbatim = (p.flags & StringPart::kPartVerbatim) != 0;
    internal::decode_content(source_.substr(r.start, r.length()), p.is_raw(), is_bytes,
                             p.is_middle() && !verbatim, out);
  }
  return out;
}

// dyn_cast yields null for any other node kind, which fails the first test. Only a str Constant of
// exactly one part that is neither an f-string nor a middle part passes.
bool Module::is_single_str_literal(const Expr* e) {
  const Constant* c = dyn_cast<Constant>(e);
  return c != nullptr && c->value_kind() == ConstantKind::kStr && c->parts.size() == 1 &&
         !c->parts[0].is_middle() && !c->parts[0].is_fstring();
}

namespace {

// Without a pool, the first block of a tree is sized for the text, so that a
// tree kept long holds little more than it uses. A tree takes 19 to 22
// bytes per token in nine files of ten, whatever their size (per byte of
// text it varies threefold): the first block fits most trees, and the few
// that need more take blocks an eighth its size.
constexpr size_t kTreeBytesPerToken = 21;
// For example, 1000 tokens give a first block of 1000 * 21 + 512 = 21512 bytes. Later blocks are
// max(21512 / 8, 4096) = 4096 bytes.
constexpr size_t kMaxFirstBlock = size_t{64} << 20;
constexpr size_t kMinLaterBlock = 4096;

// The comment ranges, copied into the tree's memory.
CommentRanges store_comments(Arena& arena, const std::vector<TextRange>& comments) {
  // An empty list gives a default CommentRanges without allocating from the arena.
  if (comments.empty()) return CommentRanges();
  void* mem = arena.allocate(comments.size() * sizeof(TextRange), alignof(TextRange));
  std::memcpy(mem, comments.data(), comments.size() * sizeof(TextRange));
  return CommentRanges({static_cast<const TextRange*>(mem), comments.size()});
}

}  // namespace

ParseResult Parser::parse(std::string_view source, Utf8 utf8, internal::ParseBuffers& buffers,
                          ArenaBlockPool* pool) {
  ParseResult result;
  std::vector<Token>& tokens = buffers.tokens;
  std::vector<TextRange>& comments = buffers.comments;
  tokens.clear();
  comments.clear();
  std::optional<SyntaxError> lex_error = tokenize(source, tokens, comments, utf8);
  // The parser needs a final end marker, because eat() and advance() stop at the last token and
  // parse_file() loops until it. When tokenizing stops early, one is appended at the last token's
  // end.
  if (tokens.empty() || tokens.back().kind != TK::kEndMarker) {
    uint32_t p = tokens.empty() ? 0 : tokens.back().end;
    tokens.push_back(Token{TK::kEndMarker, 0, p, p});
  }
  const size_t first_block = std::min(tokens.size() * kTreeBytesPerToken + 512, kMaxFirstBlock);
  std::unique_ptr<Module> module(
      new Module(source, first_block, std::max(first_block / 8, kMinLaterBlock)));
  module->arena_.draw_from(pool);
  // The parser takes the stacks by move. give_back() must run before either return so that their
  // capacity stays in the buffers for the next parse.
  Parser parser(source, tokens, *module, buffers.stacks);
  bool ok = parser.parse_file();
  parser.give_back(buffers.stacks);
  // A parser-only failure reports the parser's error, or "invalid syntax" at offset 0 if it set
  // none. With a lex error, the parser's error wins only if the parse failed before the last
  // token. For example, with 50 tokens and a stop at index 10, 11 < 50 holds.
  if (lex_error || !ok) {
    std::optional<SyntaxError>& perr = parser.error();
    if (!lex_error) {
      result.error_ = perr ? std::move(*perr) : SyntaxError{"invalid syntax", {0, 0}};
    } else if (!ok && perr && parser.position() + 1 < tokens.size()) {
      // A syntax error before the point where tokenizing failed comes first.
      result.error_ = std::move(perr);
    } else {
      result.error_ = std::move(lex_error);
    }
    // No module is returned on failure, so its blocks go back to the pool at once.
    if (pool != nullptr) module->arena_.release_to(*pool);
    return result;
  }
  module->comments_ = store_comments(module->arena_, comments);
  module->arena_.draw_from(nullptr);
  result.module_ = std::move(module);
  return result;
}

// Fresh buffers and no pool on each call.
ParseResult parse_module(std::string_view source, Utf8 utf8) {
  internal::ParseBuffers buffers;
  return Parser::parse(source, utf8, buffers, nullptr);
}

// Buffers and arena blocks kept between parses; the pool keeps at most kMaxKeptArenaBytes.
struct ParseScratch::State {
  internal::ParseBuffers buffers;
  ArenaBlockPool blocks{kMaxKeptArenaBytes};
};

ParseScratch::ParseScratch() : state_(std::make_unique<State>()) {}
ParseScratch::~ParseScratch() = default;
ParseScratch::ParseScratch(ParseScratch&&) noexcept = default;
ParseScratch& ParseScratch::operator=(ParseScratch&&) noexcept = default;

ParseResult parse_module(std::string_view source, Utf8 utf8, ParseScratch& scratch) {
  // A moved-from ParseScratch has a null state_, so it is rebuilt lazily here and in recycle().
  if (!scratch.state_) scratch.state_ = std::make_unique<ParseScratch::State>();
  internal::ParseBuffers& buffers = scratch.state_->buffers;
  ParseResult result = Parser::parse(source, utf8, buffers, &scratch.state_->blocks);
  // Buffers that grew past the limit are dropped, so one large text does not keep its memory for
  // later parses.
  if (buffers.capacity_bytes() > ParseScratch::kMaxKeptBufferBytes) buffers = {};
  return result;
}

void ParseScratch::recycle(ParseResult&& result) {
  // A failed result has no module; its blocks were already returned in parse().
  if (!result.module_) return;
  if (!state_) state_ = std::make_unique<State>();
  result.module_->arena_.release_to(state_->blocks);
  result.module_.reset();
}

size_t ParseScratch::bytes_kept() const {
  // Pool bytes plus buffer capacity, or 0 for a moved-from scratch.
  return state_ ? state_->blocks.bytes_kept() + state_->buffers.capacity_bytes() : 0;
}

}  // namespace pyparser
