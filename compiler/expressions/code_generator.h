// Turning a postfix expression into assembly lines through the operator
// templates, with temporary registers, generated labels and procedure calls.
#pragma once

#include <cstddef>
#include <string>

#include "expression_context.h"
#include "expression_token.h"

namespace orbelc {

// An expression whose code would grow beyond this fails instead, so that a
// short text (thousands of nested calls, each saving every temporary of the
// statement) cannot make the compiler exhaust memory.
inline constexpr size_t kMaxExpressionCodeBytes = size_t{16} << 20;

// The lines (each ended by "\r") that compute the expression; sets
// context.result to the operand holding its value. On failure context.ok is
// false and the text is empty.
std::string GenerateExpressionCode(ExpressionContext &context, const ExprTokenList &postfix);

}  // namespace orbelc
