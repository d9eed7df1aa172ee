// The known mistakes of brace expressions, in the user's terms: where a
// failed expression went wrong, what the fault is and what mends it. These
// run only after an expression failed, over its tokens, so they never decide
// whether an expression compiles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "expression_context.h"
#include "expression_token.h"

namespace orbelc {

struct ExpressionTrap {
  ExpressionFault fault = ExpressionFault::None;
  uint32_t begin = 0, end = 0;  // offsets in the expression text, end exclusive
  std::string diagnosis;        // the fault in words, "" when the fault says enough
  std::string hint;             // a replacement for text[begin, end) that mends it, or ""
};

// Where an operand is missing in an expression that the code generator
// found short of values: the operator that lacks its left operand, or the
// one before a ")", "," or the end that lacks its right one. Fault None when
// the tokens show no such place.
ExpressionTrap FindMissingOperand(const ExprTokenList &tokens, uint32_t textSize);

// The mistake in an expression that compiled but whose generated lines
// failed: an assignment to a number, a minus after a postfix ++/--, unary
// minus in a u expression, an operand of another type than the expression
// (which its first operand decides; `defaultType` when that is a name).
// Fault None when none is found.
ExpressionTrap FindExpressionTrap(std::string_view text, std::string_view defaultType);

// The words and the mend for a fault the tokenizer found (LetterCase,
// PercentAfterNumber, NegativeExponent) at [begin, end) of the text; for
// another fault, only the place.
ExpressionTrap DescribeTokenFault(std::string_view text, ExpressionFault fault, uint32_t begin, uint32_t end);

}  // namespace orbelc
