// Templates of the integer and float instructions: arithmetic, logic,
// shifts, division, conversions and cmp.
#include "region_translator.h"

namespace orbelrt::jit {

using asmjit::Imm;

constexpr uint32_t kFloatOne = 0x3F800000u;

void RegionTranslator::IntArithmetic(x86::Inst::Id inst, bool commutative, uint32_t d, Source a, Source b) {
  const Location l = homes_.LocationOf(d);
  if (l.home == Home::Gp) {
    const x86::Gp dst = Gp32(l.id);
    const bool aIsD = !a.immediate && a.value == d, bIsD = !b.immediate && b.value == d;
    if (aIsD) {
      a_->emit(inst, dst, GpOperand(b, x86::ecx));
      return;
    }
    if (!bIsD) {
      LoadGp(dst, a);
      a_->emit(inst, dst, GpOperand(b, x86::ecx));
      return;
    }
    if (commutative) {
      a_->emit(inst, dst, GpOperand(a, x86::ecx));
      return;
    }
  }
  LoadGp(x86::eax, a);
  a_->emit(inst, x86::eax, GpOperand(b, x86::ecx));
  StoreGp(d, x86::eax);
}

void RegionTranslator::IntShift(x86::Inst::Id inst, uint32_t d, Source a, Source b) {
  const Location l = homes_.LocationOf(d);
  const x86::Gp dst = l.home == Home::Gp ? Gp32(l.id) : x86::Gp(x86::eax);
  if (b.immediate) {
    LoadGp(dst, a);
    a_->emit(inst, dst, Imm(b.value & 31));
  } else {
    LoadGp(x86::ecx, b);
    LoadGp(dst, a);
    a_->emit(inst, dst, x86::cl);
  }
  StoreGp(d, dst);
}

// Division never traps: x / 0 gives all ones, x mod 0 gives x; signed
// INT_MIN / -1 gives INT_MIN (-x wraps) and x mod -1 gives 0.
void RegionTranslator::IntDivide(bool isSigned, bool modulo, uint32_t d, Source a, Source b) {
  x86::Assembler &as = *a_;
  Label byZero = as.newLabel(), byMinusOne = as.newLabel(), done = as.newLabel();
  LoadGp(x86::ecx, b);
  LoadGp(x86::eax, a);
  as.test(x86::ecx, x86::ecx);
  as.jz(byZero);
  if (isSigned) {
    as.cmp(x86::ecx, -1);
    as.je(byMinusOne);
    as.cdq();
    as.idiv(x86::ecx);
  } else {
    as.xor_(x86::edx, x86::edx);
    as.div(x86::ecx);
  }
  if (modulo) as.mov(x86::eax, x86::edx);
  as.jmp(done);
  as.bind(byMinusOne);
  if (modulo) as.xor_(x86::eax, x86::eax);
  else as.neg(x86::eax);
  as.jmp(done);
  as.bind(byZero);
  if (!modulo) as.mov(x86::eax, -1);
  as.bind(done);
  StoreGp(d, x86::eax);
}

// and, or, xor and not on truth values: 1 or 0.
void RegionTranslator::IntLogic(Opcode op, uint32_t d, Source a, Source b) {
  x86::Assembler &as = *a_;
  if (op == Opcode::Not) {
    LoadGp(x86::eax, b);
    as.test(x86::eax, x86::eax);
    as.sete(x86::al);
  } else if (op == Opcode::Or) {
    LoadGp(x86::eax, a);
    as.emit(x86::Inst::kIdOr, x86::eax, GpOperand(b, x86::ecx));
    as.setne(x86::al);
  } else {
    LoadGp(x86::eax, a);
    as.test(x86::eax, x86::eax);
    as.setne(x86::al);
    LoadGp(x86::ecx, b);
    as.test(x86::ecx, x86::ecx);
    as.setne(x86::cl);
    if (op == Opcode::And) as.and_(x86::al, x86::cl);
    else as.xor_(x86::al, x86::cl);
  }
  as.movzx(x86::eax, x86::al);
  StoreGp(d, x86::eax);
}

void RegionTranslator::FloatArithmetic(x86::Inst::Id inst, uint32_t d, Source a, Source b) {
  const Location l = homes_.LocationOf(d);
  if (l.home == Home::Xmm) {
    const x86::Xmm dst = Xmm(l.id);
    const bool aIsD = !a.immediate && a.value == d, bIsD = !b.immediate && b.value == d;
    if (aIsD) {
      a_->emit(inst, dst, XmmOperand(b, x86::xmm1));
      return;
    }
    if (!bIsD) {
      LoadXmm(dst, a);
      a_->emit(inst, dst, XmmOperand(b, x86::xmm1));
      return;
    }
  }
  LoadXmm(x86::xmm0, a);
  a_->emit(inst, x86::xmm0, XmmOperand(b, x86::xmm1));
  StoreXmm(d, x86::xmm0);
}

void RegionTranslator::EmitBinary(int i, const DecodedInstruction &d, ValueType type) {
  const OperandRoles roles = RolesOf(Shape::Binary, kInstructionInfo[d.opcode].types, d.form);
  if (roles.roles[0] != Role::Register) return;  // a form without effect
  const uint32_t dst = d.operands[0];
  const Source a = d.count == 2 ? Source{false, d.operands[0]} : Source{false, d.operands[1]};
  const Source b = SourceOf(d, roles, d.count - 1);
  const auto op = static_cast<Opcode>(d.opcode);
  if (op == Opcode::Set) return MoveBits(dst, b);
  if (type == ValueType::F) {
    // SSE gives a NaN result as the instruction set does (ops_arithmetic.h):
    // the first operand's NaN quieted, else the second's, else the default
    // NaN; so a stays the first operand, never swapped with b.
    switch (op) {
      case Opcode::Add: return FloatArithmetic(x86::Inst::kIdAddss, dst, a, b);
      case Opcode::Sub: return FloatArithmetic(x86::Inst::kIdSubss, dst, a, b);
      case Opcode::Mul: return FloatArithmetic(x86::Inst::kIdMulss, dst, a, b);
      case Opcode::Div: return FloatArithmetic(x86::Inst::kIdDivss, dst, a, b);
      default: return EmitGeneric(i);
    }
  }
  const bool isSigned = type == ValueType::I;
  switch (op) {
    case Opcode::Add: return IntArithmetic(x86::Inst::kIdAdd, true, dst, a, b);
    case Opcode::Sub: return IntArithmetic(x86::Inst::kIdSub, false, dst, a, b);
    case Opcode::Mul: return IntArithmetic(x86::Inst::kIdImul, true, dst, a, b);
    case Opcode::Band: return IntArithmetic(x86::Inst::kIdAnd, true, dst, a, b);
    case Opcode::Bor: return IntArithmetic(x86::Inst::kIdOr, true, dst, a, b);
    case Opcode::Bxor: return IntArithmetic(x86::Inst::kIdXor, true, dst, a, b);
    case Opcode::Shl: return IntShift(x86::Inst::kIdShl, dst, a, b);
    case Opcode::Shr: return IntShift(isSigned ? x86::Inst::kIdSar : x86::Inst::kIdShr, dst, a, b);
    case Opcode::Div: return IntDivide(isSigned, false, dst, a, b);
    case Opcode::Mod: return IntDivide(isSigned, true, dst, a, b);
    case Opcode::And:
    case Opcode::Or:
    case Opcode::Xor:
    case Opcode::Not: return IntLogic(op, dst, a, b);
    case Opcode::Bnot:
      LoadGp(x86::eax, b);
      a_->not_(x86::eax);
      return StoreGp(dst, x86::eax);
    default: return EmitGeneric(i);
  }
}

void RegionTranslator::EmitInPlaceOrConvert(const DecodedInstruction &d, ValueType type, uint32_t dst, uint32_t src) {
  x86::Assembler &a = *a_;
  const auto op = static_cast<Opcode>(d.opcode);
  const Source s{false, src};
  switch (op) {
    case Opcode::Inc:
    case Opcode::Dec:
      // Float forms are handled by the caller.
      IntArithmetic(op == Opcode::Inc ? x86::Inst::kIdAdd : x86::Inst::kIdSub, false, dst, s, Source{true, 1});
      return;
    case Opcode::Itf:
      LoadGp(x86::eax, s);
      a.xorps(x86::xmm0, x86::xmm0);
      if (type == ValueType::I) a.cvtsi2ss(x86::xmm0, x86::eax);
      else a.cvtsi2ss(x86::xmm0, x86::rax);  // zero-extended: the bits as unsigned
      return StoreXmm(dst, x86::xmm0);
    case Opcode::Fti: {
      // cvttss2si gives 0x80000000 (32-bit) or 0x8000000000000000 (64-bit)
      // for NaN and out-of-range values: INT_MIN for i, 0 in the low bits
      // for u and f, as the instruction set defines.
      const Operand value = XmmOperand(s, x86::xmm0);
      if (type == ValueType::I) a.emit(x86::Inst::kIdCvttss2si, x86::eax, value);
      else a.emit(x86::Inst::kIdCvttss2si, x86::rax, value);
      return StoreGp(dst, x86::eax);
    }
    default:
      return;
  }
}


// inc and dec on a float: ± 1.0f.
void RegionTranslator::EmitFloatStep(const DecodedInstruction &d) {
  x86::Assembler &a = *a_;
  const uint32_t reg = d.operands[0];
  const x86::Inst::Id inst = d.opcode == static_cast<uint8_t>(Opcode::Inc) ? x86::Inst::kIdAddss
                                                                          : x86::Inst::kIdSubss;
  const Location l = homes_.LocationOf(reg);
  a.mov(x86::edx, Imm(static_cast<int32_t>(kFloatOne)));
  a.movd(x86::xmm1, x86::edx);
  if (l.home == Home::Xmm) {
    a.emit(inst, Xmm(l.id), x86::xmm1);
  } else {
    LoadXmm(x86::xmm0, Source{false, reg});
    a.emit(inst, x86::xmm0, x86::xmm1);
    StoreXmm(reg, x86::xmm0);
  }
}

// cmp sets compareValue; a constant one is remembered for the block's
// conditional jumps.
void RegionTranslator::EmitCompare(const DecodedInstruction &d, const OperandRoles &roles) {
  if (roles.roles[0] == Role::Unused) return;
  const Source s = SourceOf(d, roles, 0);
  LoadGp(kCompareValue, s);
  knownCompare_ = s.immediate;
  knownCompareValue_ = s.value;
}

}  // namespace orbelrt::jit
