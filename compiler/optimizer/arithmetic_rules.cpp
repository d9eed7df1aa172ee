// Arithmetic rewrite rules: combining consecutive immediates, dropping a
// repeated destination, identities with 0 and 1, shifts for powers of two,
// and reusing or dropping a repeated three-operand computation.
//
// Where the plain rewrite would change what a program computes, the rule
// keeps its sound form (docs/optimizer.md lists each case and why).
#include <bit>
#include <cstdint>

#include "command_shapes.h"
#include "rewrite_rules.h"

namespace orbelc {

namespace {

bool IsTwoOperandImmediate(const Command &command) {
  return command.count == 2 && IsImmediateKind(command.operands[1].kind);
}

// N continues X on the same register with an immediate of the same form.
bool ContinuesWithImmediate(const Command &x, const Command &n) {
  return n.opcode == x.opcode && n.form == x.form && n.operands[0].value == x.operands[0].value;
}

// The immediate is one (zero) in its own type: a "&" immediate only by its
// float value, so that the bits of the integer 1 (a denormal) do not count.
bool IsOne(const Operand &operand) {
  return operand.kind == kFImmediate ? FloatOfBits(operand.value) == 1.0f : operand.value == 1;
}
bool IsZero(const Operand &operand) {
  return operand.kind == kFImmediate ? FloatOfBits(operand.value) == 0.0f : operand.value == 0;
}

// The combined divisor of two consecutive integer divisions, when dividing
// once by it gives what dividing twice gives for every dividend: neither
// divisor may be 0 (its fixed result does not divide on), nor −1 in the i
// form (−2147483648 / −1 wraps), and the product must not overflow.
bool CombinedDivisor(bool isSigned, uint32_t first, uint32_t second, uint32_t &product) {
  if (first == 0 || second == 0) return false;
  if (isSigned) {
    const int64_t a = static_cast<int32_t>(first), b = static_cast<int32_t>(second);
    if (a == -1 || b == -1) return false;
    const int64_t p = a * b;
    if (p < INT32_MIN || p > INT32_MAX) return false;
    product = static_cast<uint32_t>(static_cast<int32_t>(p));
    return true;
  }
  const uint64_t p = static_cast<uint64_t>(first) * second;
  if (p > UINT32_MAX) return false;
  product = static_cast<uint32_t>(p);
  return true;
}

}  // namespace

void ShrinkCommand(OptimizerContext &context, Command &command, uint8_t newForm) {
  command.count = static_cast<uint8_t>(command.count - 1);
  command.size = static_cast<uint8_t>(command.size - 4);
  command.form = newForm;
  CloseGap(context, 4);
}

void GrowCommand(OptimizerContext &context, Command &command, uint8_t newForm) {
  command.form = newForm;
  command.size = static_cast<uint8_t>(command.size + 4);
  CloseGap(context, -4);
  command.count = 3;
}

// add/sub r, a followed by add/sub r, b: one command with a + b. Float
// immediates are not combined: (r + a) + b rounds twice, r + (a + b) once.
int CombineAddSub(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsTwoOperandImmediate(x) || !rule.HasNext()) return 0;
  const auto n = rule.Next();
  if (!ContinuesWithImmediate(x, *n)) return 0;
  if (x.operands[0].kind == kFRegister) return 0;
  x.operands[1].value += n->operands[1].value;
  rule.Delete(n);
  return 1;
}

// mul/div r, a followed by mul/div r, b: one command with a × b. Integer
// products wrap, which is exact for mul; div only combines when dividing
// once gives the same quotient. Float immediates are not combined.
int CombineMulDiv(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsTwoOperandImmediate(x) || !rule.HasNext()) return 0;
  const auto n = rule.Next();
  if (!ContinuesWithImmediate(x, *n)) return 0;
  if (x.operands[0].kind == kFRegister) return 0;
  const uint32_t a = x.operands[1].value, b = n->operands[1].value;
  if (x.opcode == Opcode::Div) {
    uint32_t product = 0;
    if (!CombinedDivisor(x.operands[0].kind == kIRegister, a, b, product)) return 0;
    x.operands[1].value = product;
  } else {
    x.operands[1].value = a * b;
  }
  rule.Delete(n);
  return 1;
}

// op d, d, x: op d, x.
int FoldSameDestination(RuleContext &rule) {
  Command &x = rule.X();
  if (x.count != 3 || x.operands[0].value != x.operands[1].value) return 0;
  x.operands[1] = x.operands[2];
  ShrinkCommand(rule.optimizer, x, DropMiddleOperandForm(x.form));
  return 1;
}

// op d, s, d: op d, s (registered for commutative operations only).
int FoldCommutedDestination(RuleContext &rule) {
  Command &x = rule.X();
  if (x.count != 3 || !IsRegisterKind(x.operands[2].kind) || x.operands[0].value != x.operands[2].value) return 0;
  ShrinkCommand(rule.optimizer, x, DropMiddleOperandForm(x.form));
  return 1;
}

// itf r, r (fti r, r): the one-operand in-place form.
int FoldSameConversion(RuleContext &rule) {
  Command &x = rule.X();
  if (x.count != 2 || !IsRegisterKind(x.operands[1].kind) || x.operands[0].value != x.operands[1].value) return 0;
  ShrinkCommand(rule.optimizer, x, DropMiddleOperandForm(x.form));
  return 1;
}

// Arithmetic with the immediate 1.
int OneOperandIdentity(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsTwoOperandImmediate(x) || !IsOne(x.operands[1])) return 0;
  switch (x.opcode) {
    case Opcode::Mul:
    case Opcode::Div:
      rule.Delete(rule.current);
      return 1;
    case Opcode::Or:
      x.opcode = Opcode::Set;  // logical or with a true value is 1 (1.0)
      return 1;
    case Opcode::Mod:
      if (x.operands[0].kind == kFRegister) return 0;  // f-form mod does nothing
      x.opcode = Opcode::Set;
      x.operands[1].value = 0;
      return 1;
    case Opcode::Add:
      x.opcode = Opcode::Inc;
      ShrinkCommand(rule.optimizer, x, DropMiddleOperandForm(x.form));
      return 1;
    case Opcode::Sub:
      x.opcode = Opcode::Dec;
      ShrinkCommand(rule.optimizer, x, DropMiddleOperandForm(x.form));
      return 1;
    default:
      // Logical and with 1 turns any true value into 1: no identity.
      return 0;
  }
}

// Arithmetic with the immediate 0.
int ZeroOperandIdentity(RuleContext &rule) {
  Command &x = rule.X();
  if (!IsTwoOperandImmediate(x) || !IsZero(x.operands[1])) return 0;
  const bool isFloat = x.operands[0].kind == kFRegister;
  const uint32_t bits = x.operands[1].value;
  switch (x.opcode) {
    case Opcode::Add:
      // −0.0 + +0.0 is +0.0: only adding −0.0 keeps every float.
      if (isFloat && bits != kFloatNegativeZeroBits) return 0;
      rule.Delete(rule.current);
      return 1;
    case Opcode::Sub:
      // −0.0 − −0.0 is +0.0: only subtracting +0.0 keeps every float.
      if (isFloat && bits != 0) return 0;
      rule.Delete(rule.current);
      return 1;
    case Opcode::Shl:
    case Opcode::Shr:
    case Opcode::Bor:
    case Opcode::Bxor:
      // Identities for integers; the f forms do nothing at all.
      rule.Delete(rule.current);
      return 1;
    case Opcode::Mul:
      // NaN, infinities and negative values times 0.0 are not +0.0.
      if (isFloat) return 0;
      x.opcode = Opcode::Set;
      return 1;
    case Opcode::And:
      x.opcode = Opcode::Set;
      if (isFloat) x.operands[1].value = 0;  // the false result is +0.0, also for and with −0.0
      return 1;
    case Opcode::Band:
      if (isFloat) return 0;  // f-form band does nothing
      x.opcode = Opcode::Set;
      return 1;
    case Opcode::Not:
      x.opcode = Opcode::Set;
      x.operands[1].value = x.operands[1].kind == kFImmediate ? kFloatOneBits : 1u;
      return 1;
    default:
      // div and mod by 0 have fixed results; logical or and xor with 0
      // turn any true value into 1.
      return 0;
  }
}

// mul/div by 2^k (2 to 2^30): a shift by k. Only unsigned division becomes
// a shift: an arithmetic shift rounds a negative quotient down, division
// rounds it toward zero.
int ShiftForPowerOfTwo(RuleContext &rule) {
  Command &x = rule.X();
  if (x.operands[0].kind == kFRegister) return 0;
  Operand *immediate = nullptr;
  if (x.count == 2 && IsImmediateKind(x.operands[1].kind)) immediate = &x.operands[1];
  else if (x.count == 3 && IsImmediateKind(x.operands[2].kind)) immediate = &x.operands[2];
  if (!immediate) return 0;
  const auto v = static_cast<int32_t>(immediate->value);
  if (v < 2 || v > (1 << 30) || !std::has_single_bit(static_cast<uint32_t>(v))) return 0;
  const Opcode op = x.opcode;
  if (op == Opcode::Div) {
    if (x.operands[0].kind != kURegister) return 0;
    x.opcode = Opcode::Shr;
  } else {
    x.opcode = Opcode::Shl;
  }
  immediate->value = static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(v)));
  return 1;
}

// d1 = a op b followed by d2 = a op b: the second becomes set d2, d1.
int ReuseRepeatedResult(RuleContext &rule) {
  Command &x = rule.X();
  if (x.count != 3 || !rule.HasNext()) return 0;
  Command &n = *rule.Next();
  if (n.form != x.form || n.opcode != x.opcode) return 0;
  if (n.operands[0].value == x.operands[0].value) return 0;
  if (n.operands[1].value != x.operands[1].value || n.operands[2].value != x.operands[2].value) return 0;
  if (x.operands[0].value == n.operands[1].value) return 0;
  if (!IsImmediateKind(n.operands[2].kind) && x.operands[0].value == n.operands[2].value) return 0;
  // An f-form mod, band, bor or bxor computes nothing to reuse.
  if (IsFloatNoEffect(x)) return 0;
  n.opcode = Opcode::Set;
  n.operands[1].value = x.operands[0].value;
  ShrinkCommand(rule.optimizer, n, DropLastOperandForm(n.form));
  return 1;
}

// N repeats X exactly and X left its sources alone: N goes.
int DropRepeatedCommand(RuleContext &rule) {
  Command &x = rule.X();
  if (x.count != 3 || !rule.HasNext()) return 0;
  const auto n = rule.Next();
  if (n->form != x.form || n->opcode != x.opcode) return 0;
  for (int i = 0; i < 3; ++i)
    if (n->operands[i].value != x.operands[i].value) return 0;
  if (n->operands[0].value == n->operands[1].value) return 0;
  if (!IsImmediateKind(n->operands[2].kind) && n->operands[0].value == n->operands[2].value) return 0;
  rule.Delete(n);
  return 1;
}

}  // namespace orbelc
