// The entry of the parser, and what a Module reads from its tree.
#include "pyparser/parser.h"

#include <algorithm>
#include <memory>

#include "parser_impl.h"
#include "strings.h"
#include "unicode.h"

namespace pyparser {

Identifier Parser::normalized_ident(const Token& t) {
  Identifier id{t.start, t.end, 0};
  std::string norm = internal::nfkc(text(t));
  if (norm != text(t)) id.alt = store_text(norm);
  return id;
}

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

bool Module::is_single_str_literal(const Expr* e) {
  const Constant* c = dyn_cast<Constant>(e);
  return c != nullptr && c->value_kind() == ConstantKind::kStr && c->parts.size() == 1 &&
         !c->parts[0].is_middle() && !c->parts[0].is_fstring();
}

ParseResult parse_module(std::string_view source, Utf8 utf8) {
  ParseResult result;
  std::vector<Token> tokens;
  std::vector<TextRange> comments;
  std::optional<SyntaxError> lex_error = tokenize(source, tokens, comments, utf8);
  if (tokens.empty() || tokens.back().kind != TK::kEndMarker) {
    uint32_t p = tokens.empty() ? 0 : tokens.back().end;
    tokens.push_back(Token{TK::kEndMarker, 0, p, p});
  }
  // Most files need about 3.5 bytes of tree per byte of text.
  size_t hint = std::max<size_t>(4096, source.size() / 2 * 7 + 1024);
  std::unique_ptr<Module> module(new Module(source, std::min<size_t>(hint, size_t{64} << 20)));
  Parser parser(source, tokens, *module);
  bool ok = parser.parse_file();
  if (lex_error) {
    // A syntax error before the point where tokenizing failed comes first.
    std::optional<SyntaxError>& perr = parser.error();
    if (!ok && perr && parser.position() + 1 < tokens.size()) {
      result.error_ = std::move(perr);
    } else {
      result.error_ = std::move(lex_error);
    }
    return result;
  }
  if (!ok) {
    std::optional<SyntaxError>& perr = parser.error();
    result.error_ = perr ? std::move(*perr) : SyntaxError{"invalid syntax", {0, 0}};
    return result;
  }
  module->comments_ = CommentRanges(std::move(comments));
  result.module_ = std::move(module);
  return result;
}

}  // namespace pyparser
