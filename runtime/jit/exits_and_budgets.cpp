// How translated code is entered and left: the shared prologue and
// epilogue, exits to the engine loop at a known or a computed pc, the stop
// flag's tests, and the budget's count at each block.
#include "region_translator.h"

#include <cstddef>
#include <iterator>

namespace orbelrt::jit {

using asmjit::Imm;

// Calls a function of the engine with its arguments in place. The caller
// writes back what the function may read (registers, compareValue) before
// and loads again what it may change after.
void RegionTranslator::CallOut(const void *function) {
  x86::Assembler &a = *a_;
  a.mov(x86::rax, Imm(reinterpret_cast<uint64_t>(function)));
  a.call(x86::rax);
}

void RegionTranslator::PollStop(const Label &onStop) {
  if (homes_.stopRegister >= 0) {
    a_->cmp(x86::byte_ptr(x86::gpq(homes_.stopRegister)), 0);
  } else {
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.stopRequested)));
    a_->cmp(x86::byte_ptr(x86::rcx), 0);
  }
  a_->jne(onStop);
}

// An exit to the engine loop at a known pc. refund: instructions of the
// current block already taken from the budget that will not run.
Label RegionTranslator::ExitTo(uint32_t pc, uint32_t refund, bool handToReference) {
  if (!s_.countsBudget) refund = 0;
  auto key = std::make_tuple(pc, refund, handToReference);
  auto it = staticExits_.find(key);
  if (it != staticExits_.end()) return it->second;
  Label label = a_->newLabel();
  staticExits_[key] = label;
  deferred_.push_back([this, label, pc, refund, handToReference] {
    x86::Assembler &a = *a_;
    a.bind(label);
    if (refund) AddToBudget(refund);
    // A place translated before this region: a direct jump.
    if (const auto target = s_.linkTargets.find(pc); !handToReference && target != s_.linkTargets.end()) {
      LinkDirect(pc, target->second);
      return;
    }
    if (handToReference) {
      a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.handToReference)));
      a.mov(x86::byte_ptr(x86::rcx), 1);
    }
    WriteBack();
    // A budget short of a block is the engine loop's to deal with.
    if (!handToReference) LinkStatic(pc);
    a.mov(x86::eax, Imm(static_cast<int32_t>(pc)));
    a.jmp(epilogue_);
  });
  return label;
}

// An exit at the pc in eax.
Label RegionTranslator::ExitDynamic(uint32_t refund) {
  if (!s_.countsBudget) refund = 0;
  auto key = refund;
  auto it = dynamicExits_.find(key);
  if (it != dynamicExits_.end()) return it->second;
  Label label = a_->newLabel();
  dynamicExits_[key] = label;
  deferred_.push_back([this, label, refund] {
    x86::Assembler &a = *a_;
    a.bind(label);
    if (refund) AddToBudget(refund);
    WriteBack();
    LinkDynamic();
    a.jmp(epilogue_);
  });
  return label;
}

// Linked transfers. With every home written back, an exit whose target
// has a translation goes to its linked entry (JitState::links) instead of
// the engine loop, unless a stop is requested: the stop flag is tested at
// every linked transfer, budget or not, as the engine loop would test it
// (a call out that ends the run, such as a full stack, exits with it set).
// Native call frames are dropped on the way, as the epilogue drops them:
// they only help the machine predict returns, and the region linked to
// has its own.
void RegionTranslator::LinkStatic(uint32_t pc) {
  if (pc >= s_.codeSize || pc % 4 != 0) return;
  x86::Assembler &a = *a_;
  Label plain = a.newLabel();
  PollStop(plain);
  a.mov(x86::rdx, Imm(reinterpret_cast<uint64_t>(&s_.links[pc / 4])));
  a.mov(x86::rcx, x86::qword_ptr(x86::rdx));
  a.test(x86::rcx, x86::rcx);
  a.jz(plain);
  EnterLinked();
  a.bind(plain);
}

// The same for the pc in kNextPc, which is checked first: a return may go
// to any address the call stack holds.
void RegionTranslator::LinkDynamic() {
  x86::Assembler &a = *a_;
  Label plain = a.newLabel();
  PollStop(plain);
  a.mov(kNextPc, kNextPc);  // a call out's result leaves the upper half undefined
  a.cmp(kNextPc, Imm(static_cast<int32_t>(s_.codeSize)));
  a.jae(plain);
  a.test(kNextPc, Imm(3));
  a.jnz(plain);
  a.mov(x86::rdx, Imm(reinterpret_cast<uint64_t>(s_.links.get())));
  a.mov(x86::rcx, x86::qword_ptr(x86::rdx, x86::rax, 1));  // pc / 4 words of 8 bytes
  a.test(x86::rcx, x86::rcx);
  a.jz(plain);
  EnterLinked();
  a.bind(plain);
}

// A linked transfer to a place whose translation is known now: only the
// homes the two regions do not share are written back or loaded, and the
// jump goes straight to the block. A stop request exits as any exit does.
void RegionTranslator::LinkDirect(uint32_t pc, const JitState::LinkTarget &target) {
  x86::Assembler &a = *a_;
  Label plain = a.newLabel();
  PollStop(plain);
  HandOverHomes(*target.homes);
  DropNativeFrames(x86::rdx);
  a.jmp(Imm(reinterpret_cast<uint64_t>(target.block)));
  a.bind(plain);
  WriteBack();
  a.mov(x86::eax, Imm(static_cast<int32_t>(pc)));
  a.jmp(epilogue_);
}

// Puts the machine stack back where the region was entered, dropping the
// native call frames (they only help the machine predict returns);
// `scratch` is overwritten.
void RegionTranslator::DropNativeFrames(const x86::Gp &scratch) {
  x86::Assembler &a = *a_;
  a.mov(scratch, Imm(reinterpret_cast<uint64_t>(&s_.frame)));
  a.mov(x86::rsp, x86::qword_ptr(scratch, offsetof(JitFrame, entryStack)));
}

// Goes to the linked entry whose address is in rcx.
void RegionTranslator::EnterLinked() {
  x86::Assembler &a = *a_;
  DropNativeFrames(x86::rdx);
  a.jmp(x86::rcx);
}

// An unconditional transfer; backward ones test the stop flag first.
void RegionTranslator::JumpTo(uint32_t target, uint32_t from) {
  const int t = plan_.IndexOf(target);
  if (t < 0) {
    a_->jmp(ExitTo(target, 0));
    return;
  }
  if (target <= from && !s_.countsBudget) PollStop(ExitTo(target, 0));
  a_->jmp(labels_[t]);
}

// Where a conditional transfer jumps to when it is taken. Before a
// backward one the stop flag is tested whether or not it will be taken (a
// stop there leaves pc on the branch), so that a loop's back edge is one
// jump.
// With a budget, a branch inside a charge gives back, on its taken side,
// the part of the charge it skips.
Label RegionTranslator::TakenLabel(uint32_t target, int i) {
  const int t = plan_.IndexOf(target);
  const uint32_t skipped = s_.countsBudget ? plan_.RefundAfter(i) : 0;
  if (t < 0) return ExitTo(target, skipped);
  if (target <= plan_.instructions[i].address && !s_.countsBudget) PollStop(ExitTo(plan_.instructions[i].address, plan_.RefundBefore(i)));
  if (skipped == 0) return labels_[t];
  Label giveBack = a_->newLabel();
  deferred_.push_back([this, giveBack, skipped, t] {
    a_->bind(giveBack);
    AddToBudget(skipped);
    a_->jmp(labels_[t]);
  });
  return giveBack;
}

// A return without a native frame: the pc in eax, if it is a return
// address in this region, is reached directly, else through the engine loop.
Label RegionTranslator::ReturnDispatch() {
  if (returnDispatch_.isValid()) return returnDispatch_;
  returnDispatch_ = a_->newLabel();
  deferred_.push_back([this] {
    x86::Assembler &a = *a_;
    a.bind(returnDispatch_);
    const Label out = ExitDynamic(0);
    PollStop(out);
    for (uint32_t ra : plan_.returnAddresses) {
      a.cmp(x86::eax, Imm(static_cast<int32_t>(ra)));
      a.je(labels_[plan_.IndexOf(ra)]);
    }
    a.jmp(out);
  });
  return returnDispatch_;
}

void RegionTranslator::EmitPrologueAndEpilogue() {
  x86::Assembler &a = *a_;
  // Entered by a call from the engine loop with the entry label in kEntryAddress.
  a.bind(prologue_);
  for (const x86::Gpq &reg : kSavedRegisters) a.push(reg);
  a.sub(x86::rsp, 8);  // keeps calls out 16-byte aligned
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame)));
  a.mov(x86::qword_ptr(x86::rcx, offsetof(JitFrame, entryStack)), x86::rsp);
  a.lea(x86::rdx, x86::ptr(x86::rsp, -static_cast<int32_t>(kNativeCallDepth * 16)));
  a.cmp(x86::rdx, x86::qword_ptr(x86::rcx, offsetof(JitFrame, stackFloor)));
  a.cmovb(x86::rdx, x86::qword_ptr(x86::rcx, offsetof(JitFrame, stackFloor)));
  a.mov(x86::qword_ptr(x86::rcx, offsetof(JitFrame, stackLimit)), x86::rdx);
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.regs)));
  a.mov(kRegisterFile, x86::qword_ptr(x86::rcx));
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
  a.mov(kCompareValue, x86::dword_ptr(x86::rcx));
  a.jmp(kEntryAddress);  // a linked entry, which loads the homes

  // Reached with the next pc in eax and the register file written back.
  a.bind(epilogue_);
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
  a.mov(x86::dword_ptr(x86::rcx), kCompareValue);
  DropNativeFrames(x86::rcx);
  a.add(x86::rsp, 8);
  for (size_t k = std::size(kSavedRegisters); k-- > 0;) a.pop(kSavedRegisters[k]);
  a.ret();
}

// Takes n from the slice, to shortOfBudget when fewer than n are left
// (the slice then holds n less: the way there gives them back). Uses rcx.
void RegionTranslator::Charge(uint32_t n, const Label &shortOfBudget) {
  if (homes_.budgetRegister >= 0) {
    a_->sub(x86::gpq(homes_.budgetRegister), Imm(n));
  } else {
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.slice)));
    a_->sub(x86::qword_ptr(x86::rcx), Imm(n));
  }
  a_->jb(shortOfBudget);
}

void RegionTranslator::EmitBudgetCheck(int i) {
  const uint32_t n = plan_.blockLength[i];
  Label shortOfBudget = a_->newLabel();
  Charge(n, shortOfBudget);
  const uint32_t pc = plan_.instructions[i].address;
  const Label block = labels_[i];
  // Fewer left in the slice than the block has. The code takes the next
  // slice itself, as the engine loop would (a round trip through it costs
  // as much as a thousand loop iterations): the rest of the budget goes
  // into the slice, and if that pays for the block and no stop is
  // requested, at most kBudgetSlice of it stays there and the block starts
  // again. Otherwise the engine loop gets a slice of the whole budget, and
  // tests the stop flag, or, when the budget itself is short, lets the
  // reference engine run the rest and stop exactly where it ends. rax, rcx
  // and rdx hold nothing at a block's start; a slice kept in memory is
  // worked on in rdx.
  deferred_.push_back([this, shortOfBudget, n, pc, block] {
    x86::Assembler &a = *a_;
    a.bind(shortOfBudget);
    const bool inMemory = homes_.budgetRegister < 0;
    const x86::Gp slice = inMemory ? x86::rdx : x86::gpq(homes_.budgetRegister);
    const uint64_t sliceCell = reinterpret_cast<uint64_t>(&s_.frame.slice);
    const uint64_t budget = reinterpret_cast<uint64_t>(&cpu_.budget);
    auto storeSlice = [&] {
      if (!inMemory) return;
      a.mov(x86::rcx, Imm(sliceCell));
      a.mov(x86::qword_ptr(x86::rcx), slice);
    };
    Label exit = a.newLabel();
    if (inMemory) {
      a.mov(x86::rcx, Imm(sliceCell));
      a.mov(slice, x86::qword_ptr(x86::rcx));
    }
    a.add(slice, Imm(n));
    a.mov(x86::rcx, Imm(budget));
    a.add(slice, x86::qword_ptr(x86::rcx));
    a.mov(x86::qword_ptr(x86::rcx), Imm(0));
    a.cmp(slice, Imm(n));
    a.jb(exit);
    PollStop(exit);
    Label whole = a.newLabel();
    a.cmp(slice, Imm(kBudgetSlice));
    a.jbe(whole);
    a.lea(x86::rax, x86::ptr(slice, -static_cast<int32_t>(kBudgetSlice)));
    a.mov(x86::rcx, Imm(budget));
    a.mov(x86::qword_ptr(x86::rcx), x86::rax);
    a.mov(slice, Imm(kBudgetSlice));
    a.bind(whole);
    storeSlice();
    a.jmp(block);
    a.bind(exit);
    storeSlice();
    a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.shortBlock)));
    a.mov(x86::dword_ptr(x86::rcx), Imm(n));
    a.jmp(ExitTo(pc, 0, true));
  });
}

}  // namespace orbelrt::jit
