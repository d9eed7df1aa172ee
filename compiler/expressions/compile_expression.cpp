// One brace group to assembly text: tokens, postfix order, code, and the
// declaration of the temporaries that the program has not declared yet.
#include "code_generator.h"
#include "expression_context.h"
#include "expression_tokenizer.h"
#include "postfix_conversion.h"

namespace orbelc {
namespace {

// "var {[t_a],[t_a+1],...}" for the temporaries from tempsDeclared to tempsUsed - 1.
std::string DeclarationLine(const ExpressionContext &context) {
  std::string line = "var {";
  for (int32_t number = context.tempsDeclared; number < context.tempsUsed; ++number) {
    if (number > context.tempsDeclared) line += ',';
    line += '[';
    line += context.tempPrefix;
    line += std::to_string(number);
    line += ']';
  }
  line += "}\r";
  return line;
}

// The text inside the first brackets of an operand ("" when it has none).
std::string BracketedName(const std::string &operand) {
  size_t open = operand.find('[');
  size_t close = operand.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return operand.substr(open + 1, close - open - 1);
}

}  // namespace

void ResetExpressionContext(ExpressionContext &context) { context = ExpressionContext{}; }

std::string CompileExpression(ExpressionContext &context, std::string_view text) {
  context.ok = false;
  context.tempsUsed = 0;
  context.type = context.defaultType;
  context.result.clear();
  context.fault = ExpressionFault::None;
  context.faultBegin = context.faultEnd = 0;
  if (text.empty()) return {};
  ExprTokenList postfix;
  {
    ExprTokenList tokens;
    ExpressionFaultInfo fault;
    if (!TokenizeExpression(text, tokens, &fault)) {
      context.fault = fault.fault;
      context.faultBegin = fault.begin;
      context.faultEnd = fault.end;
      return {};
    }
    if (!ConvertToPostfix(tokens, postfix, &fault)) {
      context.fault = fault.fault;
      context.faultBegin = fault.begin;
      context.faultEnd = fault.end;
      return {};
    }
  }
  context.ok = true;
  std::string code = GenerateExpressionCode(context, postfix);
  if (!context.ok) {
    if (context.fault == ExpressionFault::None) context.fault = ExpressionFault::MissingOperand;
    return {};
  }
  if (context.tempsUsed > context.tempsDeclared) {
    code.insert(0, DeclarationLine(context));
    context.tempsDeclared = context.tempsUsed;
  }
  // The result keeps its register for the rest of the statement.
  context.reservedNames[BracketedName(context.result)] = 1;
  return code;
}

}  // namespace orbelc
