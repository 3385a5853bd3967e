#include "pyparser/ast.h"

#include <algorithm>
#include <iterator>

#include "node_table.h"

namespace pyparser {

void* Arena::allocate_in_new_block(size_t size, size_t align) {
  size_t block_size = std::max(next_block_size_, size + align);
  blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[block_size]));
  cur_ = reinterpret_cast<uintptr_t>(blocks_.back().get());
  end_ = cur_ + block_size;
  reserved_ += block_size;
  next_block_size_ = std::max(next_block_size_ / 2, kMinBlock);
  uintptr_t p = (cur_ + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
  used_ += size;
  cur_ = p + size;
  return reinterpret_cast<void*>(p);
}

std::string_view node_kind_name(NodeKind kind) {
  static_assert(std::size(internal::kNodeKindNames) == kNodeKindCount);
  return internal::kNodeKindNames[static_cast<size_t>(kind)];
}

std::string_view operator_name(Operator op) {
  static constexpr std::string_view kNames[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                                "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                                "BitXor", "BitAnd", "FloorDiv"};
  return kNames[static_cast<size_t>(op)];
}

std::string_view operator_name(UnaryOpKind op) {
  static constexpr std::string_view kNames[] = {"Invert", "Not", "UAdd", "USub"};
  return kNames[static_cast<size_t>(op)];
}

std::string_view operator_name(CmpOp op) {
  static constexpr std::string_view kNames[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                                "GtE", "Is",    "IsNot", "In",  "NotIn"};
  return kNames[static_cast<size_t>(op)];
}

std::string_view operator_name(BoolOpKind op) { return op == BoolOpKind::kAnd ? "And" : "Or"; }

std::string_view context_name(ExprContext ctx) {
  switch (ctx) {
    case ExprContext::kLoad:
      return "Load";
    case ExprContext::kStore:
      return "Store";
    case ExprContext::kDel:
      return "Del";
  }
  return "Load";
}

}  // namespace pyparser
