// One brace group to assembly text: tokens, postfix order, code, and the
// declaration of the temporaries that the program has not declared yet.
#include "code_generator.h"
#include "expression_context.h"
#include "expression_tokenizer.h"
#include "expression_traps.h"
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



// Adds the declaration of the temporaries not declared yet and, unless told
// not to, reserves the result's register for the rest of the statement.
std::string Finish(ExpressionContext &context, std::string code, bool reserve = true) {
  if (context.tempsUsed > context.tempsDeclared) {
    code.insert(0, DeclarationLine(context));
    context.tempsDeclared = context.tempsUsed;
  }
  if (reserve) context.reservedNames[BracketedName(context.result)] = 1;
  return code;
}

// An expression's code depends on its text, the default type, the names
// reserved before it in its statement and the generated-label counter. The
// first expression of a statement meets no reserved names; when compiling
// it took no generated label, the same text compiles the same way every time
// it is again the first of its statement, and is answered from
// context.compiled.
bool Recompiles(const ExpressionContext &context) { return context.reservedNames.empty(); }

// Once `compiled` is full, looking a text up there pays only while the
// program repeats itself: at least one lookup in four answered, or no more
// lookups for the rest of the load.
bool WorthLookingUp(const ExpressionContext &context) {
  return context.compiled.size() < kMaxCompiledExpressions || context.compiledHits * 4 >= context.compiledLookups;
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
  context.answer = nullptr;
  if (text.empty()) return {};
  const bool memo = Recompiles(context) && context.defaultType == "u";
  if (memo && WorthLookingUp(context)) {
    ++context.compiledLookups;
    if (auto known = context.compiled.find(text); known != context.compiled.end()) {
      ++context.compiledHits;
      CompiledExpression &entry = known->second;
      context.ok = true;
      context.result = entry.result;
      context.type = entry.type;
      context.tempsUsed = entry.tempsUsed;
      context.inPlace = entry.inPlace;
      if (!context.endsStatement) context.reservedNames = entry.reservedNames;
      if (context.tempsUsed <= context.tempsDeclared) context.answer = &entry;
      std::string code = entry.code;
      return Finish(context, std::move(code), !context.endsStatement);
    }
  }
  const int32_t labelsBefore = context.labelCounter;
  ExprTokenList &tokens = context.tokens, &postfix = context.postfix;
  ExpressionFaultInfo fault;
  if (!TokenizeExpression(text, tokens, &fault) || !ConvertToPostfix(tokens, postfix, &fault)) {
    context.fault = fault.fault;
    context.faultBegin = fault.begin;
    context.faultEnd = fault.end;
    return {};
  }
  context.ok = true;
  std::string code = GenerateExpressionCode(context, postfix);
  if (!context.ok) {
    // The generator notices a missing operand where it runs short of values,
    // often an operator further right; the tokens show where it is missing.
    if (context.fault == ExpressionFault::MissingOperand) {
      const ExpressionTrap gap = FindMissingOperand(tokens, uint32_t(text.size()));
      if (gap.fault != ExpressionFault::None) {
        context.faultBegin = gap.begin;
        context.faultEnd = gap.end;
      }
    }
    return {};
  }
  const size_t generatedSize = code.size();
  code = Finish(context, std::move(code));
  if (memo && context.labelCounter == labelsBefore && context.compiled.size() < kMaxCompiledExpressions) {
    CompiledExpression entry;
    // The code as generated, before Finish added a declaration line.
    entry.code = code.substr(code.size() - generatedSize);
    entry.result = context.result;
    entry.type = context.type;
    entry.tempsUsed = context.tempsUsed;
    entry.inPlace = context.inPlace;
    entry.reservedNames = context.reservedNames;
    const auto kept = context.compiled.emplace(std::string(text), std::move(entry)).first;
    if (code.size() == generatedSize) context.answer = &kept->second;
  }
  return code;
}

}  // namespace orbelc
