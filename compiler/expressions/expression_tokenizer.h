// Splitting a brace expression into tokens, and the text classes it relies on.
#pragma once

#include <string_view>

#include "expression_context.h"
#include "expression_token.h"

namespace orbelc {

enum NumberClass : int {
  kNotANumber = 0,
  kSignedInteger = 5,
  kFloatNumber = 9,
  kUnsignedInteger = 13,
};

// Why and where (offsets in the expression text) tokenizing failed.
struct ExpressionFaultInfo {
  ExpressionFault fault = ExpressionFault::None;
  uint32_t begin = 0, end = 0;
};

// Tokenizes the text and settles calls, prefix/postfix "++"/"--" and unary
// "+"/"-" in a second pass. False (with an empty list, and `fault` filled
// when given) on bad input.
bool TokenizeExpression(std::string_view text, ExprTokenList &tokens, ExpressionFaultInfo *fault = nullptr);

// The class of a number text: decimal (with "." or "e" a float), "$" hex or
// "%" binary, with an optional leading "-".
NumberClass ClassifyNumberText(std::string_view text);

// Whether the text is a bare name or a bracketed operand name
// ("", "u", "i", "f" or "l" before "[", an identifier inside).
bool IsOperandName(std::string_view text);

}  // namespace orbelc
