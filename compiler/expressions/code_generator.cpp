#include "code_generator.h"

#include <algorithm>
#include <vector>

#include "expression_tokenizer.h"
#include "operator_tables.h"
#include "text_scan.h"
#include "temporaries.h"
#include "template_expansion.h"

namespace orbelc {
namespace {

enum class ValueKind : uint8_t { Temporary = 0, Value = 2, Reference = 3 };

constexpr int32_t kNoTemporary = -1;

struct StackValue {
  std::string text;
  ValueKind kind = ValueKind::Value;
  int32_t temporary = kNoTemporary;  // number of the temporary, for kind Temporary
};

// The working data of one run over a postfix list.
struct Generation {
  ExpressionContext &context;
  TemporaryPool pool;
  std::vector<StackValue> stack;
  std::string code;
  bool typeDecided = false;
};

// The type letter in which an instruction reads a register operand text.
std::string_view RegisterLetter(std::string_view operand) {
  if (!operand.empty() && (operand[0] == 'i' || operand[0] == 'f' || operand[0] == 'l')) return operand.substr(0, 1);
  return "u";
}

// Whether a number or constant name standing alone in a line (the operand of
// "cmp") would load other bits than the register it is compared with reads:
// an integer against an f register, or a float against a u or i register.
// A constant's text is not known here; against an f register it is copied
// too, so that it is read as a float.
bool NeedsTypedCopy(std::string_view registerLetter, std::string_view value) {
  bool isFloat = ClassifyNumberText(value) == kFloatNumber;
  return registerLetter == "f" ? !isFloat : isFloat;
}

// The first operand of the expression decides its type letter.
void ApplyTypeRule(Generation &g, const ExprToken &token) {
  if (g.typeDecided) return;
  g.typeDecided = true;
  const std::string &text = token.text;
  if (token.kind == ExprTokenKind::Reference) {
    if (text[0] == 'u' || text[0] == '[') g.context.type = "u";
    if (text[0] == 'i' || text[0] == 'f') g.context.type = text.substr(0, 1);
    return;
  }
  NumberClass number = ClassifyNumberText(text);
  if (number == kUnsignedInteger || number == kSignedInteger) g.context.type = "u";
  if (number == kFloatNumber) g.context.type = "f";
}

void PushOperand(Generation &g, const ExprToken &token) {
  ApplyTypeRule(g, token);
  ValueKind kind = token.kind == ExprTokenKind::Reference ? ValueKind::Reference : ValueKind::Value;
  g.stack.push_back({token.text, kind, kNoTemporary});
}

StackValue Pop(Generation &g) {
  StackValue value = std::move(g.stack.back());
  g.stack.pop_back();
  return value;
}

StackValue MakeTemporary(const Generation &g, int32_t number, std::string_view letter) {
  return {TemporaryOperand(g.context, letter, number), ValueKind::Temporary, number};
}

StackValue AcquireResult(Generation &g) { return MakeTemporary(g, AcquireTemporary(g.pool), g.context.type); }

void Release(Generation &g, int32_t temporary) {
  if (temporary != kNoTemporary) ReleaseTemporary(g.pool, temporary);
}

void Emit(Generation &g, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  g.code += a;
  g.code += b;
  g.code += c;
  g.code += '\r';
}

// A copy of a number or constant in a temporary, for a slot that takes a register.
StackValue CopyToTemporary(Generation &g, const StackValue &value, std::string_view letter) {
  StackValue copy = MakeTemporary(g, AcquireTemporary(g.pool), letter);
  g.code.append("set ").append(copy.text).append(" ").append(value.text) += '\r';
  return copy;
}

bool GenerateUnary(Generation &g, const std::string &op) {
  if (g.stack.empty()) return false;
  const OperatorTemplate &shape = LookupTemplate(op);
  StackValue operand = Pop(g);
  StackValue p1 = operand;
  // "u-" multiplies its operand in a three-operand "mul", which needs a register.
  if (operand.kind == ValueKind::Value && shape.p1.needsRegister) p1 = CopyToTemporary(g, operand, g.context.type);
  bool holdP1 = shape.p1.readAfterResultWrite;
  if (!holdP1) Release(g, p1.temporary);
  StackValue result = AcquireResult(g);
  if (holdP1) Release(g, p1.temporary);
  AppendExpandedTemplate(g.context, g.code, op, result.text, p1.text, "");
  if (g.context.inPlace) {
    // The value of a prefix "++"/"--" is its operand itself.
    Release(g, result.temporary);
    if (operand.temporary != kNoTemporary) std::erase(g.pool.freeList, operand.temporary);
    g.stack.push_back(std::move(operand));
  } else {
    g.stack.push_back(std::move(result));
  }
  return true;
}

// The assignment group: "%res" is the target (left), "%p1" the value (right).
bool GenerateAssignment(Generation &g, const std::string &op) {
  if (g.stack.size() < 2) return false;
  StackValue value = Pop(g);
  StackValue target = Pop(g);
  Release(g, value.temporary);
  AppendExpandedTemplate(g.context, g.code, op, target.text, value.text, "");
  g.stack.push_back(std::move(target));
  return true;
}

bool GenerateBinary(Generation &g, const std::string &op) {
  if (g.stack.size() < 2) return false;
  const OperatorTemplate &shape = LookupTemplate(op);
  StackValue right = Pop(g);
  StackValue left = Pop(g);
  // The three-operand forms take a register as their second operand.
  StackValue p1 = left.kind == ValueKind::Value ? CopyToTemporary(g, left, g.context.type) : std::move(left);
  StackValue p2 = std::move(right);
  std::string_view compareLetter = RegisterLetter(p1.text);
  if (shape.p2.standsAlone && p2.kind == ValueKind::Value && NeedsTypedCopy(compareLetter, p2.text))
    p2 = CopyToTemporary(g, p2, compareLetter);
  // A comparison sets "%res" before its jump reads "%p1": then "%res" must
  // be another register than "%p1", so "%p1" is released only afterwards.
  bool holdP1 = shape.p1.readAfterResultWrite;
  bool holdP2 = shape.p2.readAfterResultWrite;
  if (!holdP1) Release(g, p1.temporary);
  if (!holdP2) Release(g, p2.temporary);
  StackValue result = AcquireResult(g);
  if (holdP1) Release(g, p1.temporary);
  if (holdP2) Release(g, p2.temporary);
  AppendExpandedTemplate(g.context, g.code, op, result.text, p1.text, p2.text);
  g.stack.push_back(std::move(result));
  return true;
}

bool GenerateOperator(Generation &g, const std::string &op) {
  const OperatorInfo &info = LookupOperator(op);
  if (info.arity == 0) return true;  // an operator text without a table entry takes nothing
  if (info.arity == 1) return GenerateUnary(g, op);
  if (info.arity != 2) return false;
  if (info.grouping == kRightToLeft) return GenerateAssignment(g, op);
  return GenerateBinary(g, op);
}

// push the saved names (last first), push the arguments (last first),
// call, pop the result, pop the saved names back (first first).
bool GenerateCall(Generation &g, const ExprToken &call) {
  if (g.stack.size() < call.argCount) return false;
  std::vector<std::string> saved;
  saved.reserve(g.context.reservedNames.size());
  for (const auto &[name, mark] : g.context.reservedNames) saved.push_back(name);
  for (auto name = saved.rbegin(); name != saved.rend(); ++name) Emit(g, "push [", *name, "]");
  for (uint32_t k = 0; k < call.argCount; ++k) {
    StackValue argument = Pop(g);
    Release(g, argument.temporary);
    Emit(g, "push ", argument.text);
  }
  Emit(g, "call l[", call.text, "]");
  // The result must survive the pops of the saved names, so it goes to a
  // temporary that is not saved. Every temporary on the free list is among
  // the saved names whenever there are any, so that is a new one.
  StackValue result = saved.empty() ? AcquireResult(g)
                                    : MakeTemporary(g, CreateTemporary(g.context, true), g.context.type);
  Emit(g, "pop ", result.text);
  g.stack.push_back(std::move(result));
  for (const std::string &name : saved) Emit(g, "pop [", name, "]");
  return true;
}

bool Generate(Generation &g, const ExprTokenList &postfix) {
  for (const ExprToken &token : postfix) {
    g.context.inPlace = false;
    bool done = false;
    switch (token.kind) {
      case ExprTokenKind::Value:
      case ExprTokenKind::Reference:
        PushOperand(g, token);
        done = true;
        break;
      case ExprTokenKind::Operator:
        done = GenerateOperator(g, token.text);
        break;
      case ExprTokenKind::Call:
        done = GenerateCall(g, token);
        break;
      default:  // parentheses and commas never reach the postfix list
        break;
    }
    if (!done) {
      // An operator or call that finds too few values on the stack.
      g.context.fault = ExpressionFault::MissingOperand;
      const bool prefixed = token.kind == ExprTokenKind::Operator && IsLetter(token.text.front());
      g.context.faultBegin = token.offset;
      g.context.faultEnd = token.offset + uint32_t(token.text.size()) - (prefixed ? 1 : 0);
      return false;
    }
    if (g.code.size() > kMaxExpressionCodeBytes) return false;
  }
  if (g.stack.size() != 1) {
    if (g.stack.empty()) g.context.fault = ExpressionFault::MissingOperand;
    return false;
  }
  g.context.result = g.stack.back().text;
  return true;
}

}  // namespace

std::string GenerateExpressionCode(ExpressionContext &context, const ExprTokenList &postfix) {
  BuildTemplateTable();
  context.ok = true;
  Generation generation{context, TemporaryPool{context, {}}, {}, {}, false};
  // Room for the values and the lines of a statement's expression, taken
  // at once rather than by doubling; a long one grows as it goes.
  const size_t tokens = std::min<size_t>(postfix.size(), 64);
  generation.stack.reserve(tokens);
  generation.code.reserve(48 * tokens);
  if (Generate(generation, postfix)) return std::move(generation.code);
  context.ok = false;
  context.result.clear();
  return {};
}

}  // namespace orbelc
