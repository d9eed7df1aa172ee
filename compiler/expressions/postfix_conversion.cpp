#include "postfix_conversion.h"

#include <vector>

#include "operator_tables.h"

namespace orbelc {
namespace {

// expression := term { binary-operator term }
// term := { prefix-operator } ( operand | "(" expression ")" | name "(" [ expression { "," expression } ] ")" ) { postfix-operator }
// Operator precedence conversion with an explicit operator stack (indices
// into `tokens`), so nesting depth costs no native stack. Alternation of
// operands and operators is not checked here; the code generator's value
// count catches what is left over.
bool Convert(ExprTokenList &tokens, ExprTokenList &postfix) {
  std::vector<size_t> operators;
  std::vector<size_t> openCalls;
  auto topIs = [&](ExprTokenKind kind) { return !operators.empty() && tokens[operators.back()].kind == kind; };
  auto moveTop = [&] {
    postfix.push_back(tokens[operators.back()]);
    operators.pop_back();
  };
  auto moveUntilOpen = [&] {
    while (!operators.empty() && !topIs(ExprTokenKind::Open)) moveTop();
    return !operators.empty();
  };

  for (size_t i = 0; i < tokens.size(); ++i) {
    ExprToken &token = tokens[i];
    switch (token.kind) {
      case ExprTokenKind::Value:
      case ExprTokenKind::Reference:
        postfix.push_back(token);
        break;
      case ExprTokenKind::Open:
        operators.push_back(i);
        break;
      case ExprTokenKind::Call:
        operators.push_back(i);
        openCalls.push_back(i);
        break;
      case ExprTokenKind::Operator: {
        const OperatorInfo &incoming = LookupOperator(token.text);
        while (topIs(ExprTokenKind::Operator)) {
          const OperatorInfo &top = LookupOperator(tokens[operators.back()].text);
          bool yields = (incoming.grouping == kLeftToRight && incoming.precedence <= top.precedence) ||
                        (incoming.grouping == kRightToLeft && incoming.precedence < top.precedence);
          if (!yields) break;
          moveTop();
        }
        operators.push_back(i);
        break;
      }
      case ExprTokenKind::Comma:
        if (openCalls.empty()) return false;
        ++tokens[openCalls.back()].argCount;
        if (!moveUntilOpen()) return false;
        break;
      case ExprTokenKind::Close:
        if (!moveUntilOpen()) return false;
        operators.pop_back();
        if (topIs(ExprTokenKind::Call)) {
          moveTop();
          openCalls.pop_back();
        }
        break;
    }
  }
  while (!operators.empty()) {
    if (topIs(ExprTokenKind::Open)) return false;
    moveTop();
  }
  return true;
}

}  // namespace

bool ConvertToPostfix(ExprTokenList &tokens, ExprTokenList &postfix) {
  postfix.clear();
  BuildOperatorTable();
  if (Convert(tokens, postfix)) return true;
  postfix.clear();
  return false;
}

}  // namespace orbelc
