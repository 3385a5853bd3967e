#include "pyparser/dump.h"

#include <algorithm>
#include <cstdio>
#include <variant>
#include <vector>

#include "unicode.h"

namespace pyparser {
namespace {

// Writes the tree without recursion: the output still to come is a stack of
// items, and a node becomes the items of its fields when its turn comes.
// Chains of attributes, calls, subscripts, binary operators and elifs are
// built in loops by the parser, so the tree's depth has no bound of its own.
class JsonWriter {
 public:
  explicit JsonWriter(const Module& m) : m_(m) {}
  std::string take() { return std::move(out_); }

  void module() {
    out_ += "{\"type\": \"Module\", \"body\": ";
    run(list_of(m_.body()));
    out_ += ", \"type_ignores\": []}";
  }

 private:
  // Pending output.
  struct Text {  // static text, as it stands
    std::string_view text;
  };
  struct Key {  // , "name":
    std::string_view name;
  };
  struct NodeRef {  // a node's object, or null
    const Node* node;
  };
  struct List {  // [a, b], `next` items already written
    const void* items;
    const Node* (*at)(const void* items, uint32_t i);
    uint32_t next;
    uint32_t size;
  };
  struct Ident {
    Identifier id;
  };
  struct Ids {
    Seq<Identifier> ids;
  };
  struct Value {
    const Constant* constant;
  };
  struct Number {
    int64_t value;
  };
  struct Close {  // the node's range when it has one, then "}"
    const Node* node;
    bool positioned;
  };
  using Item = std::variant<Text, Key, NodeRef, List, Ident, Ids, Value, Number, Close>;

  template <class T>
  static List list_of(const Seq<T*>& items) {
    auto at = [](const void* p, uint32_t i) -> const Node* { return static_cast<T* const*>(p)[i]; };
    return List{items.begin(), at, 0, items.size()};
  }

  void run(Item first) {
    pending_.push_back(first);
    while (!pending_.empty()) {
      Item item = pending_.back();
      pending_.pop_back();
      std::visit([this](const auto& x) { write(x); }, item);
    }
  }

  void write(const Text& t) { raw(t.text); }
  void write(const Key& k) {
    out_ += ", \"";
    raw(k.name);
    out_ += "\": ";
  }
  void write(const NodeRef& r) {
    if (r.node == nullptr) {
      out_ += "null";
      return;
    }
    // The fields are added in output order; the first to write goes last.
    const size_t first = pending_.size();
    expand(r.node);
    std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end());
  }
  void write(List l) {
    if (l.next == 0) out_ += "[";
    if (l.next == l.size) {
      out_ += "]";
      return;
    }
    if (l.next > 0) out_ += ", ";
    const Node* item = l.at(l.items, l.next++);
    pending_.push_back(l);
    pending_.push_back(NodeRef{item});
  }
  void write(const Ident& i) { write_ident(i.id); }
  void write(const Ids& items) {
    out_ += "[";
    bool first = true;
    for (const Identifier& id : items.ids) {
      if (!first) out_ += ", ";
      first = false;
      write_ident(id);
    }
    out_ += "]";
  }
  void write(const Value& v) { constant_value(v.constant); }
  void write(const Number& n) { out_ += std::to_string(n.value); }
  void write(const Close& c) {
    if (c.positioned) range(c.node);
    out_ += "}";
  }

  void raw(std::string_view s) { out_.append(s.data(), s.size()); }
  void string(std::string_view s) {
    out_.push_back('"');
    size_t i = 0;
    while (i < s.size()) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        switch (c) {
          case '"': out_ += "\\\""; break;
          case '\\': out_ += "\\\\"; break;
          case '\n': out_ += "\\n"; break;
          case '\r': out_ += "\\r"; break;
          case '\t': out_ += "\\t"; break;
          default:
            if (c < 0x20 || c == 0x7F) {
              char buf[8];
              std::snprintf(buf, sizeof buf, "\\u%04x", c);
              out_ += buf;
            } else {
              out_.push_back(static_cast<char>(c));
            }
        }
        ++i;
        continue;
      }
      uint32_t cp;
      int len = internal::decode_utf8(s, i, &cp);
      if (cp >= 0xD800 && cp <= 0xDFFF) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", cp);
        out_ += buf;
      } else {
        out_.append(s.data() + i, len);
      }
      i += len;
    }
    out_.push_back('"');
  }
  void write_ident(const Identifier& id) {
    if (!id) {
      out_ += "null";
      return;
    }
    string(m_.text(id));
  }
  void range(const Node* n) {
    out_ += ", \"range\": [";
    out_ += std::to_string(n->start);
    out_ += ", ";
    out_ += std::to_string(n->end);
    out_ += "]";
  }

  void constant_value(const Constant* c) {
    std::string_view literal = m_.slice(c->range());
    switch (c->value_kind()) {
      case ConstantKind::kNone: out_ += "null"; return;
      case ConstantKind::kTrue: out_ += "true"; return;
      case ConstantKind::kFalse: out_ += "false"; return;
      case ConstantKind::kEllipsis: out_ += "{\"ellipsis\": true}"; return;
      case ConstantKind::kInt:
        out_ += "{\"int\": \"";
        out_ += int_literal_decimal(literal);
        out_ += "\"}";
        return;
      case ConstantKind::kFloat:
      case ConstantKind::kComplex: {
        out_ += c->value_kind() == ConstantKind::kFloat ? "{\"float\": \"" : "{\"complex\": \"";
        for (char ch : literal) {
          if (ch != '_' && ch != 'j' && ch != 'J') out_.push_back(ch);
        }
        out_ += "\"}";
        return;
      }
      case ConstantKind::kStr:
        string(m_.string_value(*c));
        return;
      case ConstantKind::kBytes: {
        std::string v = m_.string_value(*c);
        out_ += "{\"bytes\": \"";
        static const char kHex[] = "0123456789abcdef";
        for (char ch : v) {
          auto b = static_cast<unsigned char>(ch);
          out_.push_back(kHex[b >> 4]);
          out_.push_back(kHex[b & 15]);
        }
        out_ += "\"}";
        return;
      }
    }
  }

  // Adding the items of a node's fields, in output order.
  void add(Item item) { pending_.push_back(item); }
  void text(std::string_view t) { add(Text{t}); }
  void quoted(std::string_view t) {
    text("\"");
    text(t);
    text("\"");
  }
  void key(std::string_view k) { add(Key{k}); }
  void name_field(std::string_view k, std::string_view v) {
    key(k);
    quoted(v);
  }
  void ctx(const Expr* e) { name_field("ctx", context_name(e->ctx())); }
  void node(const Node* n) { add(NodeRef{n}); }
  template <class T>
  void list(const Seq<T*>& items) {
    add(list_of(items));
  }
  void ident(const Identifier& id) { add(Ident{id}); }
  void ids(const Seq<Identifier>& items) { add(Ids{items}); }
  void number(int64_t v) { add(Number{v}); }

  void expand(const Node* n) {
    if (n->kind == NodeKind::kDecorator) {
      node(static_cast<const Decorator*>(n)->expression);
      return;
    }
    text("{\"type\": \"");
    text(node_kind_name(n->kind));
    text("\"");
    bool positioned = true;
    switch (n->kind) {
      case NodeKind::kFunctionDef:
      case NodeKind::kAsyncFunctionDef: {
        auto* f = static_cast<const FunctionDef*>(n);
        key("name"); ident(f->name);
        key("args"); node(f->args);
        key("body"); list(f->body);
        key("decorator_list"); list(f->decorator_list);
        key("returns"); node(f->returns);
        key("type_comment"); text("null");
        key("type_params"); list(f->type_params);
        break;
      }
      case NodeKind::kClassDef: {
        auto* c = static_cast<const ClassDef*>(n);
        key("name"); ident(c->name);
        key("bases"); list(c->bases);
        key("keywords"); list(c->keywords);
        key("body"); list(c->body);
        key("decorator_list"); list(c->decorator_list);
        key("type_params"); list(c->type_params);
        break;
      }
      case NodeKind::kReturn: key("value"); node(static_cast<const Return*>(n)->value); break;
      case NodeKind::kDelete: key("targets"); list(static_cast<const Delete*>(n)->targets); break;
      case NodeKind::kAssign: {
        auto* a = static_cast<const Assign*>(n);
        key("targets"); list(a->targets);
        key("value"); node(a->value);
        key("type_comment"); text("null");
        break;
      }
      case NodeKind::kTypeAlias: {
        auto* a = static_cast<const TypeAlias*>(n);
        key("name"); node(a->name);
        key("type_params"); list(a->type_params);
        key("value"); node(a->value);
        break;
      }
      case NodeKind::kAugAssign: {
        auto* a = static_cast<const AugAssign*>(n);
        key("target"); node(a->target);
        name_field("op", operator_name(a->op()));
        key("value"); node(a->value);
        break;
      }
      case NodeKind::kAnnAssign: {
        auto* a = static_cast<const AnnAssign*>(n);
        key("target"); node(a->target);
        key("annotation"); node(a->annotation);
        key("value"); node(a->value);
        key("simple"); text(a->simple() ? "1" : "0");
        break;
      }
      case NodeKind::kFor:
      case NodeKind::kAsyncFor: {
        auto* f = static_cast<const For*>(n);
        key("target"); node(f->target);
        key("iter"); node(f->iter);
        key("body"); list(f->body);
        key("orelse"); list(f->orelse);
        key("type_comment"); text("null");
        break;
      }
      case NodeKind::kWhile: {
        auto* w = static_cast<const While*>(n);
        key("test"); node(w->test);
        key("body"); list(w->body);
        key("orelse"); list(w->orelse);
        break;
      }
      case NodeKind::kIf: {
        auto* w = static_cast<const If*>(n);
        key("test"); node(w->test);
        key("body"); list(w->body);
        key("orelse"); list(w->orelse);
        break;
      }
      case NodeKind::kWith:
      case NodeKind::kAsyncWith: {
        auto* w = static_cast<const With*>(n);
        key("items"); list(w->items);
        key("body"); list(w->body);
        key("type_comment"); text("null");
        break;
      }
      case NodeKind::kMatch: {
        auto* m = static_cast<const Match*>(n);
        key("subject"); node(m->subject);
        key("cases"); list(m->cases);
        break;
      }
      case NodeKind::kRaise: {
        auto* r = static_cast<const Raise*>(n);
        key("exc"); node(r->exc);
        key("cause"); node(r->cause);
        break;
      }
      case NodeKind::kTry:
      case NodeKind::kTryStar: {
        auto* t = static_cast<const Try*>(n);
        key("body"); list(t->body);
        key("handlers"); list(t->handlers);
        key("orelse"); list(t->orelse);
        key("finalbody"); list(t->finalbody);
        break;
      }
      case NodeKind::kAssert: {
        auto* a = static_cast<const Assert*>(n);
        key("test"); node(a->test);
        key("msg"); node(a->msg);
        break;
      }
      case NodeKind::kImport: key("names"); list(static_cast<const Import*>(n)->names); break;
      case NodeKind::kImportFrom: {
        auto* i = static_cast<const ImportFrom*>(n);
        key("module"); ident(i->module);
        key("names"); list(i->names);
        key("level"); number(i->level());
        break;
      }
      case NodeKind::kGlobal:
      case NodeKind::kNonlocal: key("names"); ids(static_cast<const Global*>(n)->names); break;
      case NodeKind::kExpr: key("value"); node(static_cast<const ExprStmt*>(n)->value); break;
      case NodeKind::kPass:
      case NodeKind::kBreak:
      case NodeKind::kContinue: break;
      case NodeKind::kBoolOp: {
        auto* b = static_cast<const BoolOp*>(n);
        name_field("op", operator_name(b->op()));
        key("values"); list(b->values);
        break;
      }
      case NodeKind::kNamedExpr: {
        auto* e = static_cast<const NamedExpr*>(n);
        key("target"); node(e->target);
        key("value"); node(e->value);
        break;
      }
      case NodeKind::kBinOp: {
        auto* b = static_cast<const BinOp*>(n);
        key("left"); node(b->left);
        name_field("op", operator_name(b->op()));
        key("right"); node(b->right);
        break;
      }
      case NodeKind::kUnaryOp: {
        auto* u = static_cast<const UnaryOp*>(n);
        name_field("op", operator_name(u->op()));
        key("operand"); node(u->operand);
        break;
      }
      case NodeKind::kLambda: {
        auto* l = static_cast<const Lambda*>(n);
        key("args"); node(l->args);
        key("body"); node(l->body);
        break;
      }
      case NodeKind::kIfExp: {
        auto* e = static_cast<const IfExp*>(n);
        key("test"); node(e->test);
        key("body"); node(e->body);
        key("orelse"); node(e->orelse);
        break;
      }
      case NodeKind::kDict: {
        auto* d = static_cast<const Dict*>(n);
        key("keys"); list(d->keys);
        key("values"); list(d->values);
        break;
      }
      case NodeKind::kSet: key("elts"); list(static_cast<const Set*>(n)->elts); break;
      case NodeKind::kListComp:
      case NodeKind::kSetComp:
      case NodeKind::kGeneratorExp:
      case NodeKind::kDictComp: {
        auto* c = static_cast<const Comp*>(n);
        if (n->kind == NodeKind::kDictComp) {
          key("key"); node(c->elt);
          key("value"); node(c->value);
        } else {
          key("elt"); node(c->elt);
        }
        key("generators"); list(c->generators);
        break;
      }
      case NodeKind::kAwait:
      case NodeKind::kYield:
      case NodeKind::kYieldFrom:
        key("value"); node(static_cast<const ValueExpr*>(n)->value);
        break;
      case NodeKind::kCompare: {
        auto* c = static_cast<const Compare*>(n);
        key("left"); node(c->left);
        key("ops");
        text("[");
        for (uint32_t i = 0; i < c->ops.size(); ++i) {
          if (i) text(", ");
          quoted(operator_name(c->ops[i]));
        }
        text("]");
        key("comparators"); list(c->comparators);
        break;
      }
      case NodeKind::kCall: {
        auto* c = static_cast<const Call*>(n);
        key("func"); node(c->func);
        key("args"); list(c->args);
        key("keywords"); list(c->keywords);
        break;
      }
      case NodeKind::kFormattedValue: {
        auto* f = static_cast<const FormattedValue*>(n);
        key("value"); node(f->value);
        key("conversion"); number(f->conversion());
        key("format_spec"); node(f->format_spec);
        break;
      }
      case NodeKind::kJoinedStr: key("values"); list(static_cast<const JoinedStr*>(n)->values); break;
      case NodeKind::kConstant: {
        auto* c = static_cast<const Constant*>(n);
        key("value"); add(Value{c});
        key("kind"); text(c->has_u_kind() ? "\"u\"" : "null");
        break;
      }
      case NodeKind::kAttribute: {
        auto* a = static_cast<const Attribute*>(n);
        key("value"); node(a->value);
        key("attr"); ident(a->attr);
        ctx(a);
        break;
      }
      case NodeKind::kSubscript: {
        auto* s = static_cast<const Subscript*>(n);
        key("value"); node(s->value);
        key("slice"); node(s->slice);
        ctx(s);
        break;
      }
      case NodeKind::kStarred: {
        auto* s = static_cast<const ValueExpr*>(n);
        key("value"); node(s->value);
        ctx(s);
        break;
      }
      case NodeKind::kName: {
        auto* nm = static_cast<const Name*>(n);
        key("id"); ident(nm->id());
        ctx(nm);
        break;
      }
      case NodeKind::kList:
      case NodeKind::kTuple: {
        auto* s = static_cast<const Sequence*>(n);
        key("elts"); list(s->elts);
        ctx(s);
        break;
      }
      case NodeKind::kSlice: {
        auto* s = static_cast<const Slice*>(n);
        key("lower"); node(s->lower);
        key("upper"); node(s->upper);
        key("step"); node(s->step);
        break;
      }
      case NodeKind::kMatchValue: key("value"); node(static_cast<const MatchValue*>(n)->value); break;
      case NodeKind::kMatchSingleton: {
        auto v = static_cast<const MatchSingleton*>(n)->value();
        key("value");
        text(v == ConstantKind::kNone ? "null" : v == ConstantKind::kTrue ? "true" : "false");
        break;
      }
      case NodeKind::kMatchSequence:
      case NodeKind::kMatchOr:
        key("patterns"); list(static_cast<const MatchSequence*>(n)->patterns);
        break;
      case NodeKind::kMatchMapping: {
        auto* m = static_cast<const MatchMapping*>(n);
        key("keys"); list(m->keys);
        key("patterns"); list(m->patterns);
        key("rest"); ident(m->rest);
        break;
      }
      case NodeKind::kMatchClass: {
        auto* c = static_cast<const MatchClass*>(n);
        key("cls"); node(c->cls);
        key("patterns"); list(c->patterns);
        key("kwd_attrs"); ids(c->kwd_attrs);
        key("kwd_patterns"); list(c->kwd_patterns);
        break;
      }
      case NodeKind::kMatchStar: key("name"); ident(static_cast<const MatchAs*>(n)->name); break;
      case NodeKind::kMatchAs: {
        auto* a = static_cast<const MatchAs*>(n);
        key("pattern"); node(a->pattern);
        key("name"); ident(a->name);
        break;
      }
      case NodeKind::kExceptHandler: {
        auto* h = static_cast<const ExceptHandler*>(n);
        key("type"); node(h->type);
        key("name"); ident(h->name);
        key("body"); list(h->body);
        break;
      }
      case NodeKind::kArg: {
        auto* a = static_cast<const Arg*>(n);
        key("arg"); ident(a->name);
        key("annotation"); node(a->annotation);
        key("type_comment"); text("null");
        break;
      }
      case NodeKind::kKeyword: {
        auto* k = static_cast<const Keyword*>(n);
        key("arg"); ident(k->arg);
        key("value"); node(k->value);
        break;
      }
      case NodeKind::kAlias: {
        auto* a = static_cast<const Alias*>(n);
        key("name"); ident(a->name);
        key("asname"); ident(a->asname);
        break;
      }
      case NodeKind::kWithItem: {
        auto* w = static_cast<const WithItem*>(n);
        key("context_expr"); node(w->context_expr);
        key("optional_vars"); node(w->optional_vars);
        positioned = false;
        break;
      }
      case NodeKind::kComprehension: {
        auto* c = static_cast<const Comprehension*>(n);
        key("target"); node(c->target);
        key("iter"); node(c->iter);
        key("ifs"); list(c->ifs);
        key("is_async"); text(c->is_async() ? "1" : "0");
        positioned = false;
        break;
      }
      case NodeKind::kMatchCase: {
        auto* c = static_cast<const MatchCase*>(n);
        key("pattern"); node(c->pattern);
        key("guard"); node(c->guard);
        key("body"); list(c->body);
        positioned = false;
        break;
      }
      case NodeKind::kArguments: {
        auto* a = static_cast<const Arguments*>(n);
        key("posonlyargs"); list(a->posonlyargs);
        key("args"); list(a->args);
        key("vararg"); node(a->vararg);
        key("kwonlyargs"); list(a->kwonlyargs);
        key("kw_defaults"); list(a->kw_defaults);
        key("kwarg"); node(a->kwarg);
        key("defaults"); list(a->defaults);
        positioned = false;
        break;
      }
      case NodeKind::kTypeVar:
      case NodeKind::kParamSpec:
      case NodeKind::kTypeVarTuple: {
        auto* t = static_cast<const TypeParam*>(n);
        key("name"); ident(t->name);
        if (n->kind == NodeKind::kTypeVar) {
          key("bound"); node(t->bound);
        }
        key("default_value"); node(t->default_value);
        break;
      }
      case NodeKind::kDecorator: break;
    }
    add(Close{n, positioned});
  }

  const Module& m_;
  std::string out_;
  std::vector<Item> pending_;
};

}  // namespace

std::string int_literal_decimal(std::string_view literal) {
  unsigned base = 10;
  size_t i = 0;
  if (literal.size() > 1 && literal[0] == '0') {
    char p = literal[1];
    if (p == 'x' || p == 'X') { base = 16; i = 2; }
    else if (p == 'o' || p == 'O') { base = 8; i = 2; }
    else if (p == 'b' || p == 'B') { base = 2; i = 2; }
  }
  // Little-endian limbs of 10^9.
  std::vector<uint32_t> limbs{0};
  for (; i < literal.size(); ++i) {
    char c = literal[i];
    if (c == '_') continue;
    unsigned d = (c >= '0' && c <= '9') ? static_cast<unsigned>(c - '0')
                 : (c >= 'a' && c <= 'f') ? static_cast<unsigned>(c - 'a' + 10)
                                          : static_cast<unsigned>(c - 'A' + 10);
    uint64_t carry = d;
    for (uint32_t& limb : limbs) {
      uint64_t v = static_cast<uint64_t>(limb) * base + carry;
      limb = static_cast<uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
  }
  std::string out = std::to_string(limbs.back());
  char buf[16];
  for (size_t k = limbs.size() - 1; k-- > 0;) {
    std::snprintf(buf, sizeof buf, "%09u", limbs[k]);
    out += buf;
  }
  return out;
}

std::string dump_json(const Module& module) {
  JsonWriter w(module);
  w.module();
  return w.take();
}

}  // namespace pyparser
