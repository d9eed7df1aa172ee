// Helpers shared by the expression compiler's unit tests.
#pragma once

#include <string>
#include <vector>

#include "expressions/code_generator.h"
#include "expressions/expression_context.h"
#include "expressions/expression_tokenizer.h"
#include "expressions/postfix_conversion.h"

namespace orbelc::testing {

// The lines of a generated text (each ended by "\r").
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line + "<no line end>");
  return lines;
}

// Postfix tokens as their texts, calls as name/argCount, separated by blanks.
inline std::string PostfixText(const ExprTokenList &postfix) {
  std::string text;
  for (const ExprToken &token : postfix) {
    if (!text.empty()) text += ' ';
    text += token.text;
    if (token.kind == ExprTokenKind::Call) text += "/" + std::to_string(token.argCount);
  }
  return text;
}

// Tokenizes and converts; "FAIL" when either step fails.
inline std::string PostfixOf(const std::string &expression) {
  ExprTokenList tokens, postfix;
  if (!TokenizeExpression(expression, tokens) || !ConvertToPostfix(tokens, postfix)) return "FAIL";
  return PostfixText(postfix);
}

// Runs the code generator as CompileExpression does for one expression, but
// without the declaration line.
inline std::vector<std::string> GenerateLines(ExpressionContext &context, const std::string &expression) {
  context.tempsUsed = 0;
  context.type = context.defaultType;
  context.result.clear();
  ExprTokenList tokens, postfix;
  if (!TokenizeExpression(expression, tokens) || !ConvertToPostfix(tokens, postfix)) {
    context.ok = false;
    return {"TOKENIZE OR CONVERT FAILED"};
  }
  return Lines(GenerateExpressionCode(context, postfix));
}

// Short names for the generated register and label names.
inline std::string T(int n) { return "___temporary__register__num_" + std::to_string(n); }
inline std::string L(int n) { return "___temporary__generated__label__num_" + std::to_string(n); }

}  // namespace orbelc::testing
