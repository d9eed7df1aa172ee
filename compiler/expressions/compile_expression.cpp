// Placeholder until the expression compiler lands: every brace group fails.
#include "expression_context.h"

namespace orbelc {

void ResetExpressionContext(ExpressionContext &context) {
  context = ExpressionContext{};
}

std::string CompileExpression(ExpressionContext &context, const std::string &) {
  context.ok = false;
  context.result.clear();
  return {};
}

}  // namespace orbelc
