// Instructions run by the reference engine's own handler, called from the
// translated code (jit_calls.cpp).
#include "region_translator.h"

namespace orbelrt::jit {

using asmjit::Imm;

// Any instruction, by the reference engine's handler: with the register
// file and compareValue in the instance, and on at the pc the handler
// returns (in eax), so an instruction without a template of its own runs
// as the reference engine runs it.
void RegionTranslator::EmitGeneric(int i) {
  x86::Assembler &a = *a_;
  WriteBack();
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
  a.mov(x86::dword_ptr(x86::rcx), kCompareValue);
  a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(&s_)));
  a.mov(x86::esi, Imm(static_cast<int32_t>(plan_.instructions[i].address)));
  CallOut(reinterpret_cast<const void *>(&JitStepInstruction));
  Reload();
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
  a.mov(kCompareValue, x86::dword_ptr(x86::rcx));
  knownCompare_ = false;
  const Label out = ExitDynamic(plan_.RefundAfter(i));
  PollStop(out);
  a.cmp(x86::eax, Imm(static_cast<int32_t>(plan_.instructions[i].address + plan_.instructions[i].size)));
  a.jne(out);
}


// in and out: port traffic sees a stop request first.
void RegionTranslator::EmitPort(int i) {
  PollStop(ExitTo(plan_.instructions[i].address, plan_.RefundBefore(i)));
  EmitGeneric(i);
}

}  // namespace orbelrt::jit
