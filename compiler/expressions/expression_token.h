// One token of a brace expression, before and after postfix conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orbelc {

enum class ExprTokenKind : uint8_t {
  Operator = 1,   // operator text; after the second pass "s++", "p--", "u-", ...
  Value = 2,      // a number, or a bare name such as a constant made with "def"
  Reference = 3,  // a bracketed operand: u[x], i[x], f[x], l[x], [x]
  Open = 4,       // "("
  Close = 5,      // ")"
  Call = 6,       // a bare name directly followed by "(" (set by the second pass)
  Comma = 7,      // ","
};

struct ExprToken {
  std::string text;
  ExprTokenKind kind = ExprTokenKind::Value;
  uint32_t argCount = 0;  // arguments of a Call; 0 for all other kinds
  uint32_t offset = 0;    // where the token starts in the expression text

  // Tokens are equal by what they say, wherever they stand.
  bool operator==(const ExprToken &other) const {
    return text == other.text && kind == other.kind && argCount == other.argCount;
  }
};

using ExprTokenList = std::vector<ExprToken>;

}  // namespace orbelc
