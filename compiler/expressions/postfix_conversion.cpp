/*
 * Turns an infix token list into postfix order in one left-to-right pass. Values and references go
 * straight to the output, while operators, calls and open parentheses wait as indices on a stack
 * until precedence, a comma, a closing parenthesis or the end of input releases them. A second
 * stack of open calls tells a comma which call it belongs to. The entry point clears the output
 * before the pass and again if the pass fails, so a failed expression leaves no partial list
 * behind.
 */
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
bool Convert(ExprTokenList &tokens, ExprTokenList &postfix, ExpressionFaultInfo &fault) {
  auto reject = [&](ExpressionFault why, const ExprToken &at) {
    fault = ExpressionFaultInfo{why, at.offset, at.offset + 1};
    return false;
  };
  std::vector<size_t> operators;
  std::vector<size_t> openCalls;
  operators.reserve(tokens.size());
  postfix.reserve(tokens.size());
  auto topIs = [&](ExprTokenKind kind) { return !operators.empty() && tokens[operators.back()].kind == kind; };
  auto moveTop = [&] {
    postfix.push_back(tokens[operators.back()]);
    operators.pop_back();
  };
  // Leaves the Open itself on the stack: a comma still needs it for the next argument, and a
  // closing parenthesis pops it separately. False means that the stack ran empty without meeting
  // one.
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
          // Equal precedence decides the grouping: in a - b + c the waiting "-" moves out first,
          // giving a b - c +, while equal right-to-left operators stay stacked and come out last
          // one first. An operator without grouping meets neither case and is pushed at once.
          bool yields = (incoming.grouping == kLeftToRight && incoming.precedence <= top.precedence) ||
                        (incoming.grouping == kRightToLeft && incoming.precedence < top.precedence);
          if (!yields) break;
          moveTop();
        }
        operators.push_back(i);
        break;
      }
      case ExprTokenKind::Comma:
        if (openCalls.empty()) return reject(ExpressionFault::BadOperator, token);
        // Counted in `tokens` because the call is copied to the output only at its closing
        // parenthesis; a later increment would miss that copy. f(a, b, c) adds two to the count
        // the token came with.
        ++tokens[openCalls.back()].argCount;
        if (!moveUntilOpen()) return reject(ExpressionFault::UnbalancedParenthesis, token);
        break;
      case ExprTokenKind::Close:
        if (!moveUntilOpen()) return reject(ExpressionFault::UnbalancedParenthesis, token);
        operators.pop_back();
        // A Call directly below the popped Open means that the parenthesis enclosed arguments, so
        // the call follows them into the output.
        if (topIs(ExprTokenKind::Call)) {
          moveTop();
          openCalls.pop_back();
        }
        break;
    }
  }
  while (!operators.empty()) {
    if (topIs(ExprTokenKind::Open)) return reject(ExpressionFault::UnbalancedParenthesis, tokens[operators.back()]);
    moveTop();
  }
  return true;
}

}  // namespace

bool ConvertToPostfix(ExprTokenList &tokens, ExprTokenList &postfix, ExpressionFaultInfo *fault) {
  postfix.clear();
  BuildOperatorTable();
  ExpressionFaultInfo found;
  if (Convert(tokens, postfix, found)) return true;
  postfix.clear();
  if (fault) *fault = found;
  return false;
}

}  // namespace orbelc
