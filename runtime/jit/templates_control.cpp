// Templates of control flow: conditional jumps, calls and returns (jmp is
// JumpTo in exits_and_budgets.cpp).
#include "region_translator.h"

#include <cstddef>

namespace orbelrt::jit {

using asmjit::Imm;

void RegionTranslator::EmitBranch(int i, const DecodedInstruction &d, ValueType type) {
  x86::Assembler &a = *a_;
  const auto op = static_cast<Opcode>(d.opcode);
  const Label taken = TakenLabel(d.operands[1], i);
  const Source v{false, d.operands[0]};
  if (type == ValueType::F) {
    a.movd(x86::xmm1, kCompareValue);
    const bool swapped = op == Opcode::Jl || op == Opcode::Jng;
    if (swapped) {
      a.emit(x86::Inst::kIdUcomiss, x86::xmm1, XmmOperand(v, x86::xmm0));
    } else {
      const Operand value = XmmOperand(v, x86::xmm0);
      if (value.isReg()) a.ucomiss(value.as<x86::Xmm>(), x86::xmm1);
      else {
        a.movss(x86::xmm0, value.as<x86::Mem>());
        a.ucomiss(x86::xmm0, x86::xmm1);
      }
    }
    // Unordered sets ZF, PF and CF: only jne jumps.
    switch (op) {
      case Opcode::Je: {
        Label notTaken = a.newLabel();
        a.jp(notTaken);
        a.je(taken);
        a.bind(notTaken);
        break;
      }
      case Opcode::Jne:
        a.jp(taken);
        a.jne(taken);
        break;
      case Opcode::Jg:
      case Opcode::Jl: a.ja(taken); break;
      case Opcode::Jnl:
      case Opcode::Jng: a.jae(taken); break;
      default: break;
    }
    return;
  }
  const Operand value = GpOperand(v, x86::eax);
  const Operand against = knownCompare_ ? Operand(Imm(static_cast<int32_t>(knownCompareValue_))) : Operand(kCompareValue);
  if (value.isMem() && against.isImm()) a.cmp(value.as<x86::Mem>(), against.as<Imm>());
  else if (value.isMem()) a.cmp(value.as<x86::Mem>(), kCompareValue);
  else if (against.isImm()) a.cmp(value.as<x86::Gp>(), against.as<Imm>());
  else a.cmp(value.as<x86::Gp>(), kCompareValue);
  const bool s = type == ValueType::I;
  switch (op) {
    case Opcode::Je: a.je(taken); break;
    case Opcode::Jne: a.jne(taken); break;
    case Opcode::Jg: s ? a.jg(taken) : a.ja(taken); break;
    case Opcode::Jl: s ? a.jl(taken) : a.jb(taken); break;
    case Opcode::Jng: s ? a.jle(taken) : a.jbe(taken); break;
    case Opcode::Jnl: s ? a.jge(taken) : a.jae(taken); break;
    default: break;
  }
}


void RegionTranslator::EmitCall(int i, const DecodedInstruction &d) {
  x86::Assembler &a = *a_;
  const uint32_t next = d.address + d.size;
  const int t = plan_.IndexOf(d.operands[0]);
  // The data stack's tops the callee pops first go to it as moves; every
  // way out before the native call stores them.
  const std::vector<Source> tops = TopsForCallee(t);
  Label resume = a.newLabel();
  PushInline(i, false, Source{true, next}, d.operands[0], resume, tops);
  a.bind(resume);
  // A call target is always a place to test the stop flag (with a
  // budget, the end of each slice is).
  // (A call that pays for its callee's first charge gives it back.)
  const Label out = StoringTops(ExitTo(d.operands[0], plan_.RefundAfter(i)), tops);
  if (!s_.countsBudget) PollStop(out);
  if (t < 0) {
    a.jmp(out);
    return;
  }
  // The VM call stack is the program's; the native call beside it only
  // lets the machine predict the return. A chain deeper than the native
  // limit goes on from the engine loop, with a fresh machine stack.
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame)));
  a.cmp(x86::rsp, x86::qword_ptr(x86::rcx, offsetof(JitFrame, stackLimit)));
  a.jbe(out);
  a.sub(x86::rsp, 8);
  const bool paid = plan_.paysCallee[i] != 0;
  a.call(!tops.empty() ? PopEntry(t, tops, paid) : paid ? chargedLabels_[t] : labels_[t]);
  // Back from a native return with the popped pc in kNextPc: it is this
  // call's return address, as every native frame matches the VM frame
  // pushed with it; anything else goes through the return dispatch.
  a.cmp(kNextPc, Imm(static_cast<int32_t>(next)));
  a.jne(ReturnDispatch());
}

// The popped pc goes to kNextPc; a native frame returns there directly, the
// region's outermost frame through the return dispatch.
void RegionTranslator::EmitReturn(int i) {
  x86::Assembler &a = *a_;
  // An empty call stack: the reference engine's ret, which goes to
  // address 0 or ends the run on the ret (ORBEL_setemptyretstop).
  const Label empty = a.newLabel();
  deferred_.push_back([this, empty, i] {
    a_->bind(empty);
    EmitGeneric(i);
    a_->jmp(ExitDynamic(plan_.RefundAfter(i)));
  });
  PopInline(i, false, &empty);
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame)));
  a.cmp(x86::rsp, x86::qword_ptr(x86::rcx, offsetof(JitFrame, entryStack)));
  a.je(ReturnDispatch());
  a.ret(8);
}

}  // namespace orbelrt::jit
