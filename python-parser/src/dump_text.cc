// The names of node kinds, operators and contexts, and the values of int
// literals, as the dump writes them.
#include "dump_text.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "node_table.h"

namespace pyparser {

// Indexes the shared name table by the enumerator's integer value. The static_assert ties the
// table's length to kNodeKindCount, so a kind added without a name fails to compile.
std::string_view node_kind_name(NodeKind kind) {
  static_assert(std::size(internal::kNodeKindNames) == kNodeKindCount);
  return internal::kNodeKindNames[static_cast<size_t>(kind)];
}

// The array is indexed by the enumerator's integer value, so its order must follow the declaration
// order of Operator.
std::string_view operator_name(Operator op) {
  static constexpr std::string_view kNames[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                                "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                                "BitXor", "BitAnd", "FloorDiv"};
  return kNames[static_cast<size_t>(op)];
}

// Indexed by the enumerator's value, like the other operator tables, so the order must match
// UnaryOpKind.
std::string_view operator_name(UnaryOpKind op) {
  static constexpr std::string_view kNames[] = {"Invert", "Not", "UAdd", "USub"};
  return kNames[static_cast<size_t>(op)];
}

// Indexed by the enumerator's value, so the order must match CmpOp.
std::string_view operator_name(CmpOp op) {
  static constexpr std::string_view kNames[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                                "GtE", "Is",    "IsNot", "In",  "NotIn"};
  return kNames[static_cast<size_t>(op)];
}

// Any value other than kAnd is written as "Or".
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
  // Reached only by a value outside the three enumerators, which falls back to "Load".
  return "Load";
}

// Reads an optional 0x, 0o or 0b prefix, then builds the number in base-10^9 limbs by multiplying
// by the base and adding each digit. For example, "0x1_0" sets base 16 and i = 2. The '1' makes
// limbs {1}, the '_' is skipped, and the '0' gives 1*16+0 = 16, which is written as "16".
std::string int_literal_decimal(std::string_view literal) {
  unsigned base = 10;
  size_t i = 0;
  // A lone "0", or a decimal literal with leading zeros, stays in base 10 from i = 0.
  if (literal.size() > 1 && literal[0] == '0') {
    char p = literal[1];
    if (p == 'x' || p == 'X') {
      base = 16;
      i = 2;
    } else if (p == 'o' || p == 'O') {
      base = 8;
      i = 2;
    } else if (p == 'b' || p == 'B') {
      base = 2;
      i = 2;
    }
  }
  // Little-endian limbs of 10^9.
  std::vector<uint32_t> limbs{0};
  for (; i < literal.size(); ++i) {
    char c = literal[i];
    if (c == '_') continue;
    // Maps '0'-'9' to 0-9 and 'a'-'f' or 'A'-'F' to 10-15.
    unsigned d = (c >= '0' && c <= '9')   ? static_cast<unsigned>(c - '0')
                 : (c >= 'a' && c <= 'f') ? static_cast<unsigned>(c - 'a' + 10)
                                          : static_cast<unsigned>(c - 'A' + 10);
    uint64_t carry = d;
    // Multiplies the whole number by base and adds the digit, carrying from limb to limb. v fits
    // in 64 bits because a limb is below 10^9 and base is at most 16.
    for (uint32_t& limb : limbs) {
      uint64_t v = static_cast<uint64_t>(limb) * base + carry;
      limb = static_cast<uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    // A carry left over past the top limb becomes a new top limb.
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
  }
  // The top limb is written without padding, so there are no leading zeros. A literal of "0"
  // leaves limbs {0} and gives "0".
  std::string out = std::to_string(limbs.back());
  char buf[16];
  // Walks the lower limbs from just below the top down to index 0, padding each to nine digits.
  // For example, limbs {5, 1} give "1" + "000000005".
  for (size_t k = limbs.size() - 1; k-- > 0;) {
    std::snprintf(buf, sizeof buf, "%09u", limbs[k]);
    out += buf;
  }
  return out;
}

}  // namespace pyparser
