// Templates that reach memory beyond the register file: the array table's
// elements and the two stacks.
#include "region_translator.h"

#include <cstddef>

namespace orbelrt::jit {

using asmjit::Imm;

// aset/aget with ArrayTable's checks: slot (handle low 24 bits − 1) within
// the table, generation (high 8 bits) matching a live slot, index within
// the length; a failed read gives 0, a failed write does nothing.
void RegionTranslator::EmitArray(const DecodedInstruction &d, bool store, Source index) {
  x86::Assembler &a = *a_;
  Label miss = a.newLabel(), done = a.newLabel();
  LoadGp(x86::eax, Source{false, d.operands[0]});
  a.mov(x86::ecx, x86::eax);
  a.and_(x86::ecx, 0xFFFFFF);
  a.sub(x86::ecx, 1);
  a.mov(x86::rdx, Imm(reinterpret_cast<uint64_t>(&s_.frame)));
  a.cmp(x86::ecx, x86::dword_ptr(x86::rdx, offsetof(JitFrame, slotCount)));
  a.jae(miss);
  a.shl(x86::rcx, 4);
  a.add(x86::rcx, x86::qword_ptr(x86::rdx, offsetof(JitFrame, slotData)));
  a.shr(x86::eax, 24);
  a.or_(x86::eax, 0x100);
  a.cmp(x86::word_ptr(x86::rcx, JitLayout::kSlotGeneration), x86::ax);
  a.jne(miss);
  LoadGp(x86::eax, index);
  a.cmp(x86::eax, x86::dword_ptr(x86::rcx, JitLayout::kSlotLength));
  a.jae(miss);
  a.mov(x86::rcx, x86::qword_ptr(x86::rcx, JitLayout::kSlotElements));
  const x86::Mem element = x86::dword_ptr(x86::rcx, x86::rax, 2);
  if (store) {
    LoadGp(x86::edx, Source{false, d.operands[1]});
    a.mov(element, x86::edx);
    a.bind(miss);
  } else {
    a.mov(x86::eax, element);
    a.jmp(done);
    a.bind(miss);
    a.xor_(x86::eax, x86::eax);
    a.bind(done);
    StoreGp(d.operands[1], x86::eax);
  }
}

// Push value (eax after loading) onto a stack; at its room (a full chunk, or
// the memory limit's grant) the call out grows it or ends the run
// (PushSlowPath, with `tops` of the data stack stored first). Continues at `resume`.
void RegionTranslator::PushInline(int i, bool dataStack, Source value, uint32_t continuePc, const Label &resume,
                                  const std::vector<Source> &tops) {
  x86::Assembler &a = *a_;
  IntVector &stack = dataStack ? cpu_.dataStack : cpu_.callStack;
  const uint64_t stackAddress = reinterpret_cast<uint64_t>(&stack);
  Label slow = a.newLabel();
  LoadGp(x86::eax, value);
  a.mov(x86::rdx, Imm(stackAddress));
  if (const StackHome &c = homes_.stacks[dataStack ? 1 : 0]; c.cached) {
    a.cmp(Gp32(c.count), x86::dword_ptr(x86::rdx, JitLayout::kStackRoom));
    a.jae(slow);
    a.mov(x86::dword_ptr(x86::gpq(c.elements), x86::gpq(c.count), 2), x86::eax);
    a.inc(Gp32(c.count));
  } else {
    a.mov(x86::ecx, x86::dword_ptr(x86::rdx, JitLayout::kStackCount));
    a.cmp(x86::ecx, x86::dword_ptr(x86::rdx, JitLayout::kStackRoom));
    a.jae(slow);
    a.mov(x86::rdx, x86::qword_ptr(x86::rdx, JitLayout::kStackElements));
    a.mov(x86::dword_ptr(x86::rdx, x86::rcx, 2), x86::eax);
    a.inc(x86::ecx);
    a.mov(x86::rdx, Imm(stackAddress));
    a.mov(x86::dword_ptr(x86::rdx, JitLayout::kStackCount), x86::ecx);
  }
  PushSlowPath(slow, i, dataStack, value, continuePc, resume, tops);
}

// Pop into eax (0 from an empty stack, or a jump to onEmpty when given); a
// pop that shrinks the stack goes through the call out.
void RegionTranslator::PopInline(int, bool dataStack, const Label *onEmpty) {
  x86::Assembler &a = *a_;
  IntVector &stack = dataStack ? cpu_.dataStack : cpu_.callStack;
  const uint64_t stackAddress = reinterpret_cast<uint64_t>(&stack);
  Label slow = a.newLabel(), done = a.newLabel();
  a.mov(x86::rdx, Imm(stackAddress));
  if (const StackHome &c = homes_.stacks[dataStack ? 1 : 0]; c.cached) {
    a.xor_(x86::eax, x86::eax);
    a.test(Gp32(c.count), Gp32(c.count));
    a.jz(onEmpty ? *onEmpty : done);
    a.mov(x86::ecx, x86::dword_ptr(x86::rdx, JitLayout::kStackCapacity));
    a.sub(x86::ecx, x86::dword_ptr(x86::rdx, JitLayout::kStackChunk));
    a.cmp(Gp32(c.count), x86::ecx);
    a.jb(slow);
    a.dec(Gp32(c.count));
    a.mov(x86::eax, x86::dword_ptr(x86::gpq(c.elements), x86::gpq(c.count), 2));
  } else {
    a.mov(x86::eax, x86::dword_ptr(x86::rdx, JitLayout::kStackCount));
    a.test(x86::eax, x86::eax);
    a.jz(onEmpty ? *onEmpty : done);
    a.mov(x86::ecx, x86::dword_ptr(x86::rdx, JitLayout::kStackCapacity));
    a.sub(x86::ecx, x86::dword_ptr(x86::rdx, JitLayout::kStackChunk));
    a.cmp(x86::eax, x86::ecx);
    a.jb(slow);
    a.dec(x86::eax);
    a.mov(x86::dword_ptr(x86::rdx, JitLayout::kStackCount), x86::eax);
    a.mov(x86::rcx, x86::qword_ptr(x86::rdx, JitLayout::kStackElements));
    a.mov(x86::eax, x86::dword_ptr(x86::rcx, x86::rax, 2));
  }
  a.bind(done);
  deferred_.push_back([this, slow, done, dataStack] {
    x86::Assembler &a = *a_;
    a.bind(slow);
    WriteBack();
    a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(&s_)));
    a.mov(x86::esi, Imm(dataStack ? 1 : 0));
    CallOut(reinterpret_cast<const void *>(&JitPopSlow));
    Reload();
    a.jmp(done);
  });
}


// anew and afree call the array table directly (JitArrayNew, JitArrayFree),
// which reads the stack counts for the memory limit and nothing else of the
// program; the handle goes to its home.
void RegionTranslator::EmitArrayNew(const DecodedInstruction &d, const OperandRoles &roles) {
  x86::Assembler &a = *a_;
  const SaveSet set{false, {}, true};
  WriteBack(set);
  // Only the forms whose second operand has a role give a count.
  const Role countRole = roles.roles[1];
  if (countRole == Role::Register || countRole == Role::Immediate) LoadGp(x86::esi, SourceOf(d, roles, 1));
  else a.xor_(x86::esi, x86::esi);
  a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(&s_)));
  DirectCall(reinterpret_cast<const void *>(&JitArrayNew), set);
  StoreGp(d.operands[0], x86::eax);
}

void RegionTranslator::EmitArrayFree(const DecodedInstruction &d) {
  x86::Assembler &a = *a_;
  const SaveSet set{false, {}, false};
  WriteBack(set);
  LoadGp(x86::esi, Source{false, d.operands[0]});
  a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(&s_)));
  DirectCall(reinterpret_cast<const void *>(&JitArrayFree), set);
}

}  // namespace orbelrt::jit
