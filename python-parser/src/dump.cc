/*
 * Serialises a parsed Module to a JSON string: an object per node with its "type", its fields as
 * node_table.h's write_fields() reports them, and a "range" of byte offsets for kinds that have
 * one. JsonWriter keeps a stack of pending items, and run() pops and writes one at a time. Writing
 * a NodeRef pushes the items of that node's fields, reversed so the first pops first. A List
 * writes one element per turn, re-pushing itself with the next index beneath that element. The
 * field callbacks only queue items; output is appended while run() drains the stack, apart from
 * the module's fixed wrapping.
 */
#include "pyparser/dump.h"

#include <algorithm>
#include <cstdio>
#include <variant>
#include <vector>

#include "dump_text.h"
#include "node_table.h"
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
  // Call once, after module(); the output is moved out.
  std::string take() { return std::move(out_); }

  void module() {
    // The Module object is written directly with no range, and its "type_ignores" is always an
    // empty array.
    out_ += "{\"type\": \"Module\", \"body\": ";
    run(list_of(m_.body()));
    out_ += ", \"type_ignores\": []}";
  }

  // The fields of a node, as node_table.h's write_fields() calls them.
  void node(std::string_view k, const Node* n) {
    // The key's item is queued before its value's; write(NodeRef) reverses the whole run
    // afterwards.
    key(k);
    add(NodeRef{n});
  }
  template <class T>
  void list(std::string_view k, const Seq<T*>& items) {
    key(k);
    add(list_of(items));
  }
  void ident(std::string_view k, const Identifier& id) {
    key(k);
    add(Ident{id});
  }
  void idents(std::string_view k, const Seq<Identifier>& items) {
    key(k);
    add(Ids{items});
  }
  void name(std::string_view k, std::string_view v) {
    key(k);
    quoted(v);
  }
  void flag(std::string_view k, bool v) {
    key(k);
    // Flags are written as 1 or 0, not as true or false.
    text(v ? "1" : "0");
  }
  void number(std::string_view k, int64_t v) {
    key(k);
    add(Number{v});
  }
  void null(std::string_view k) {
    key(k);
    text("null");
  }
  void constant(std::string_view k, const Constant& c) {
    key(k);
    add(Value{&c});
  }
  void u_kind(std::string_view k, bool has_u_kind) {
    key(k);
    text(has_u_kind ? "\"u\"" : "null");
  }
  void singleton(std::string_view k, ConstantKind v) {
    key(k);
    // kNone gives null, kTrue gives true, and any other kind gives false.
    text(v == ConstantKind::kNone ? "null" : v == ConstantKind::kTrue ? "true" : "false");
  }
  void cmp_ops(std::string_view k, const Seq<CmpOp>& ops) {
    key(k);
    // Queued as separate text items, so an empty Seq gives "[" then "]".
    text("[");
    for (uint32_t i = 0; i < ops.size(); ++i) {
      if (i) text(", ");
      quoted(operator_name(ops[i]));
    }
    text("]");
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
    // `at` erases the element type, so one List serves a Seq of any node pointer type.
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
    // A capture-free lambda converts to a plain function pointer; it casts the items back to T*
    // const* to index them.
    auto at = [](const void* p, uint32_t i) -> const Node* { return static_cast<T* const*>(p)[i]; };
    return List{items.begin(), at, 0, items.size()};
  }

  void run(Item first) {
    pending_.push_back(first);
    while (!pending_.empty()) {
      Item item = pending_.back();
      pending_.pop_back();
      // std::visit calls the write() overload for the item's alternative.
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
    // For example, a node's items are queued as type text, then key/value pairs, then Close;
    // reversing them makes the type text pop first and Close pop last.
    expand(r.node);
    std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end());
  }
  void write(List l) {
    // For a list of two: at next 0 it writes "[" and pushes itself with next 1 under item a, so a
    // is written fully first; at next 1 it writes ", " and queues b; at next 2 it writes "]". An
    // empty list writes "[]".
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
          case '"':
            out_ += "\\\"";
            break;
          case '\\':
            out_ += "\\\\";
            break;
          case '\n':
            out_ += "\\n";
            break;
          case '\r':
            out_ += "\\r";
            break;
          case '\t':
            out_ += "\\t";
            break;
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
    // An absent identifier is written as null.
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
    // The constant's own source text, used for numbers: ints go through int_literal_decimal(),
    // while floats and complexes drop '_', 'j' and 'J', e.g. "1_000.5j" gives "1000.5".
    std::string_view literal = m_.slice(c->range());
    switch (c->value_kind()) {
      case ConstantKind::kNone:
        out_ += "null";
        return;
      case ConstantKind::kTrue:
        out_ += "true";
        return;
      case ConstantKind::kFalse:
        out_ += "false";
        return;
      case ConstantKind::kEllipsis:
        out_ += "{\"ellipsis\": true}";
        return;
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
        // Each byte becomes two lowercase hex digits, high nibble first, e.g. 0x0A gives "0a".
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

  void expand(const Node* n) {
    // A decorator has no object of its own: its expression is written in its place.
    if (n->kind == NodeKind::kDecorator) {
      add(NodeRef{static_cast<const Decorator*>(n)->expression});
      return;
    }
    text("{\"type\": \"");
    text(node_kind_name(n->kind));
    text("\"");
    internal::write_fields(*this, *n);
    // Close is queued last, so the range and the closing "}" follow every field.
    add(Close{n, internal::has_range(n->kind)});
  }

  const Module& m_;
  std::string out_;
  std::vector<Item> pending_;
};

}  // namespace

std::string dump_json(const Module& module) {
  JsonWriter w(module);
  w.module();
  return w.take();
}

}  // namespace pyparser
