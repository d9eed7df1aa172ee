// Calls from translated code: any instruction by the reference engine's own
// handler (jit_calls.cpp), and the host's port handlers called directly.
#include "region_translator.h"

#include <cstddef>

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


// Calls a function of the engine that reads nothing but its arguments and
// what `set` writes back; its arguments are in place.
void RegionTranslator::DirectCall(const void *function, const SaveSet &set) {
  CallOut(function);
  Reload(set);
}

// in and out call the selected port's handler, if there is one, straight
// from here: the handler sees the cells its operands name and nothing else
// of the program (docs/engines.md, "What a port handler sees"), so only
// those cells, and the homes the call may change, are written back and
// loaded again. The slot is loaded at every call, as the host may replace
// the handler at any time. Port traffic sees a stop request first, and the
// stop flag is tested after the handler returns: a trap (ORBEL_trap) or a
// pause stops the run right after this instruction.
void RegionTranslator::EmitPort(int i, const DecodedInstruction &d) {
  x86::Assembler &a = *a_;
  PollStop(ExitTo(d.address, plan_.RefundBefore(i)));
  Label none = a.newLabel();
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.ports.selected)));
  a.mov(x86::edx, x86::dword_ptr(x86::rcx));
  a.cmp(x86::edx, Imm(kPortCount));  // siop keeps it below; a bound of the slot table all the same
  a.jae(none);
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.ports.handlers[0])));
  static_assert(sizeof(cpu_.ports.handlers[0]) == 8);
  a.mov(x86::rax, x86::qword_ptr(x86::rcx, x86::rdx, 3));
  a.test(x86::rax, x86::rax);
  a.jz(none);
  SaveSet set{false, {}, false};
  for (int k = 0; k < d.count; ++k) set.cells.push_back(d.operands[k]);
  WriteBack(set);
  a.mov(x86::esi, x86::edx);
  a.mov(x86::edx, Imm(static_cast<int32_t>(d.opcode == static_cast<uint8_t>(Opcode::In) ? ORBEL_PORT_IN
                                                                                         : ORBEL_PORT_OUT)));
  a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(HandleOf(&cpu_))));
  const x86::Gp cellArguments[3] = {x86::rcx, x86::r8, x86::r9};
  for (int k = 0; k < 3; ++k) {
    if (k < d.count) a.lea(cellArguments[k], Cell(d.operands[k]));
    else a.xor_(cellArguments[k].r32(), cellArguments[k].r32());
  }
  a.call(x86::rax);
  Reload(set);
  // A trap records this instruction as its place, as the reference engine's
  // handler does; the run then ends after it.
  Label stopped = a.newLabel();
  PollStop(stopped);
  const uint32_t pc = d.address, next = d.address + d.size, refund = plan_.RefundAfter(i);
  deferred_.push_back([this, stopped, pc, next, refund] {
    x86::Assembler &a = *a_;
    a.bind(stopped);
    const SaveSet callerSaved{false, {}, false};
    WriteBack(callerSaved);
    a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(&s_)));
    a.mov(x86::esi, Imm(static_cast<int32_t>(pc)));
    DirectCall(reinterpret_cast<const void *>(&JitRecordTrapPlace), callerSaved);
    a.jmp(ExitTo(next, refund));
  });
  a.bind(none);
}

// siop: a port outside 0..254 leaves the selection unchanged.
void RegionTranslator::EmitSelectPort(const DecodedInstruction &d, const OperandRoles &roles) {
  x86::Assembler &a = *a_;
  if (roles.roles[0] == Role::Unused) return;
  const Source port = SourceOf(d, roles, 0);
  if (port.immediate) {
    if (port.value >= static_cast<uint32_t>(kPortCount)) return;
    a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.ports.selected)));
    a.mov(x86::dword_ptr(x86::rcx), Imm(static_cast<int32_t>(port.value)));
    return;
  }
  Label outside = a.newLabel();
  LoadGp(x86::eax, port);
  a.cmp(x86::eax, Imm(kPortCount));
  a.jae(outside);
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.ports.selected)));
  a.mov(x86::dword_ptr(x86::rcx), x86::eax);
  a.bind(outside);
}

}  // namespace orbelrt::jit
