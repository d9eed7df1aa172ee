// Reordering an expression's tokens into postfix order by operator precedence.
#pragma once

#include "expression_token.h"
#include "expression_tokenizer.h"

namespace orbelc {

// Fills `postfix` with the Operator, Value, Reference and Call tokens of
// `tokens` in postfix order, dropping parentheses and commas, and sets the
// argCount of every Call (in `tokens` too). False (with an empty list) for a
// stray ",", an unmatched ")" or a "(" left open (`fault`, when given, says
// which).
bool ConvertToPostfix(ExprTokenList &tokens, ExprTokenList &postfix, ExpressionFaultInfo *fault = nullptr);

}  // namespace orbelc
