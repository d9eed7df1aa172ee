#include "code_generator.h"

#include <algorithm>
#include <vector>

#include "expression_tokenizer.h"
#include "operator_tables.h"
#include "temporaries.h"
#include "template_expansion.h"

namespace orbelc {
namespace {

enum class ValueKind : uint8_t { Temporary = 0, Value = 2, Reference = 3 };

struct StackValue {
  std::string text;
  ValueKind kind = ValueKind::Value;
  int32_t temporary = -1;  // number of the temporary, for kind Temporary
};

constexpr int32_t kNoTemporary = -1;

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

class Generator {
 public:
  explicit Generator(ExpressionContext &context) : context_(context), pool_{context, {}} {}

  bool Run(const ExprTokenList &postfix) {
    for (const ExprToken &token : postfix) {
      context_.inPlace = false;
      bool done = false;
      switch (token.kind) {
        case ExprTokenKind::Value:
        case ExprTokenKind::Reference:
          PushOperand(token);
          done = true;
          break;
        case ExprTokenKind::Operator:
          done = Operator(token.text);
          break;
        case ExprTokenKind::Call:
          done = Call(token);
          break;
        default:  // parentheses and commas never reach the postfix list
          done = false;
          break;
      }
      if (!done || code_.size() > kMaxExpressionCodeBytes) return false;
    }
    if (stack_.size() != 1) return false;
    context_.result = stack_.back().text;
    return true;
  }

  std::string TakeCode() { return std::move(code_); }

 private:
  // The first operand of the expression decides its type letter.
  void ApplyTypeRule(const ExprToken &token) {
    if (typeDecided_) return;
    typeDecided_ = true;
    const std::string &text = token.text;
    if (token.kind == ExprTokenKind::Reference) {
      if (text[0] == 'u' || text[0] == '[') context_.type = "u";
      if (text[0] == 'i' || text[0] == 'f') context_.type = text.substr(0, 1);
      return;
    }
    NumberClass number = ClassifyNumberText(text);
    if (number == kUnsignedInteger || number == kSignedInteger) context_.type = "u";
    if (number == kFloatNumber) context_.type = "f";
  }

  void PushOperand(const ExprToken &token) {
    ApplyTypeRule(token);
    ValueKind kind = token.kind == ExprTokenKind::Reference ? ValueKind::Reference : ValueKind::Value;
    stack_.push_back({token.text, kind, kNoTemporary});
  }

  StackValue Pop() {
    StackValue value = std::move(stack_.back());
    stack_.pop_back();
    return value;
  }

  StackValue MakeTemporary(int32_t number, std::string_view letter) const {
    return {TemporaryOperand(context_, letter, number), ValueKind::Temporary, number};
  }

  StackValue AcquireResult() { return MakeTemporary(AcquireTemporary(pool_), context_.type); }

  void Release(int32_t temporary) {
    if (temporary != kNoTemporary) ReleaseTemporary(pool_, temporary);
  }

  void Emit(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    code_ += a;
    code_ += b;
    code_ += c;
    code_ += '\r';
  }

  // A copy of a number or constant in a temporary, for a slot that takes a register.
  StackValue CopyToTemporary(const StackValue &value, std::string_view letter) {
    StackValue copy = MakeTemporary(AcquireTemporary(pool_), letter);
    Emit("set ", copy.text + " ", value.text);
    return copy;
  }

  bool Operator(const std::string &op) {
    const OperatorInfo &info = LookupOperator(op);
    if (info.arity == 0) return true;  // an operator text without a table entry takes nothing
    if (info.arity == 1) return Unary(op);
    if (info.arity != 2) return false;
    if (info.grouping == kRightToLeft) return Assignment(op);
    return Binary(op);
  }

  bool Unary(const std::string &op) {
    if (stack_.empty()) return false;
    const OperatorTemplate &shape = LookupTemplate(op);
    StackValue operand = Pop();
    StackValue p1 = operand;
    // "u-" multiplies its operand in a three-operand "mul", which needs a register.
    if (operand.kind == ValueKind::Value && shape.p1.needsRegister) p1 = CopyToTemporary(operand, context_.type);
    bool holdP1 = shape.p1.readAfterResultWrite;
    if (!holdP1) Release(p1.temporary);
    StackValue result = AcquireResult();
    if (holdP1) Release(p1.temporary);
    code_ += ExpandTemplate(context_, op, result.text, p1.text, "");
    if (context_.inPlace) {
      // The value of a prefix "++"/"--" is its operand itself.
      Release(result.temporary);
      if (operand.temporary != kNoTemporary) std::erase(pool_.freeList, operand.temporary);
      stack_.push_back(std::move(operand));
    } else {
      stack_.push_back(std::move(result));
    }
    return true;
  }

  // The assignment group: "%res" is the target (left), "%p1" the value (right).
  bool Assignment(const std::string &op) {
    if (stack_.size() < 2) return false;
    StackValue value = Pop();
    StackValue target = Pop();
    Release(value.temporary);
    code_ += ExpandTemplate(context_, op, target.text, value.text, "");
    stack_.push_back(std::move(target));
    return true;
  }

  bool Binary(const std::string &op) {
    if (stack_.size() < 2) return false;
    const OperatorTemplate &shape = LookupTemplate(op);
    StackValue right = Pop();
    StackValue left = Pop();
    // The three-operand forms take a register as their second operand.
    StackValue p1 = left.kind == ValueKind::Value ? CopyToTemporary(left, context_.type) : left;
    StackValue p2 = right;
    std::string_view compareLetter = RegisterLetter(p1.text);
    if (shape.p2.standsAlone && right.kind == ValueKind::Value && NeedsTypedCopy(compareLetter, right.text))
      p2 = CopyToTemporary(right, compareLetter);
    // A comparison sets "%res" before its jump reads "%p1": then "%res" must
    // be another register than "%p1", so "%p1" is released only afterwards.
    bool holdP1 = shape.p1.readAfterResultWrite;
    bool holdP2 = shape.p2.readAfterResultWrite;
    if (!holdP1) Release(p1.temporary);
    if (!holdP2) Release(p2.temporary);
    StackValue result = AcquireResult();
    if (holdP1) Release(p1.temporary);
    if (holdP2) Release(p2.temporary);
    code_ += ExpandTemplate(context_, op, result.text, p1.text, p2.text);
    stack_.push_back(std::move(result));
    return true;
  }

  // push the saved names (last first), push the arguments (last first),
  // call, pop the result, pop the saved names back (first first).
  bool Call(const ExprToken &call) {
    if (stack_.size() < call.argCount) return false;
    std::vector<std::string> saved;
    saved.reserve(context_.reservedNames.size());
    for (const auto &[name, mark] : context_.reservedNames) saved.push_back(name);
    for (auto name = saved.rbegin(); name != saved.rend(); ++name) Emit("push [", *name, "]");
    for (uint32_t k = 0; k < call.argCount; ++k) {
      StackValue argument = Pop();
      Release(argument.temporary);
      Emit("push ", argument.text);
    }
    Emit("call l[", call.text, "]");
    // The result must survive the pops of the saved names, so it goes to a
    // temporary that is not saved. Every temporary on the free list is among
    // the saved names whenever there are any, so that is a new one.
    StackValue result = saved.empty() ? AcquireResult()
                                      : MakeTemporary(CreateTemporary(context_, true), context_.type);
    Emit("pop ", result.text);
    stack_.push_back(std::move(result));
    for (const std::string &name : saved) Emit("pop [", name, "]");
    return true;
  }

  ExpressionContext &context_;
  TemporaryPool pool_;
  std::vector<StackValue> stack_;
  std::string code_;
  bool typeDecided_ = false;
};

}  // namespace

std::string GenerateExpressionCode(ExpressionContext &context, const ExprTokenList &postfix) {
  BuildTemplateTable();
  context.ok = true;
  Generator generator(context);
  if (generator.Run(postfix)) return generator.TakeCode();
  context.ok = false;
  context.result.clear();
  return {};
}

}  // namespace orbelc
