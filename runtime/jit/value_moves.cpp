// Moving values between their homes (a machine register or the register
// file), and writing every home back to memory and loading it again around
// exits and calls out.
#include "region_translator.h"

namespace orbelrt::jit {

using asmjit::Imm;

// Emits only mov or movd, so machine flags survive, and nothing at all when dst is already the
// cell's home. The 32-bit load clears the upper half of the register, which EmitArray needs when
// it indexes with rax after loading eax.
void RegionTranslator::LoadGp(const x86::Gp &dst, Source s) {
  x86::Assembler &a = *a_;
  if (s.immediate) {
    a.mov(dst, Imm(static_cast<int32_t>(s.value)));
    return;
  }
  const Location l = homes_.LocationOf(s.value);
  if (l.home == Home::Gp) {
    if (l.id != dst.id()) a.mov(dst, Gp32(l.id));
  } else if (l.home == Home::Xmm) {
    a.movd(dst, Xmm(l.id));
  } else {
    a.mov(dst, Cell(s.value));
  }
}

// Gives an operand to read in place: an immediate, the home register itself or the memory cell.
// Only an Xmm home costs an instruction and fills scratch. Callers must handle all three kinds and
// must not write to the result, which may be the live home.
Operand RegionTranslator::GpOperand(Source s, const x86::Gp &scratch) {
  if (s.immediate) return Imm(static_cast<int32_t>(s.value));
  const Location l = homes_.LocationOf(s.value);
  if (l.home == Home::Gp) return Gp32(l.id);
  if (l.home == Home::Xmm) {
    a_->movd(scratch, Xmm(l.id));
    return scratch;
  }
  return Cell(s.value);
}

// Updates the home alone. The memory cell of a cached register stays stale until WriteBack or
// HandOverHomes stores it.
void RegionTranslator::StoreGp(uint32_t reg, const x86::Gp &src) {
  const Location l = homes_.LocationOf(reg);
  if (l.home == Home::Gp) {
    if (l.id != src.id()) a_->mov(Gp32(l.id), src);
  } else if (l.home == Home::Xmm) {
    a_->movd(Xmm(l.id), src);
  } else {
    a_->mov(Cell(reg), src);
  }
}

void RegionTranslator::LoadXmm(const x86::Xmm &dst, Source s) {
  x86::Assembler &a = *a_;
  if (s.immediate) {
    if (s.value == 0) {
      a.xorps(dst, dst);
    } else {
      // SSE has no move from an immediate, so nonzero bits pass through edx and whatever it held
      // is lost. 1.0 (0x3F800000) comes this way, and so does -0.0 (0x80000000), whose bits are
      // not zero.
      a.mov(x86::edx, Imm(static_cast<int32_t>(s.value)));
      a.movd(dst, x86::edx);
    }
    return;
  }
  const Location l = homes_.LocationOf(s.value);
  if (l.home == Home::Xmm) {
    if (l.id != dst.id()) a.movaps(dst, Xmm(l.id));
  } else if (l.home == Home::Gp) {
    a.movd(dst, Gp32(l.id));
  } else {
    a.movss(dst, Cell(s.value));
  }
}

// The result may be memory, so a caller that needs a register as first operand, as ucomiss does in
// EmitBranch, must load it itself. Immediates and Gp homes go to scratch, a nonzero immediate by
// way of edx.
Operand RegionTranslator::XmmOperand(Source s, const x86::Xmm &scratch) {
  if (!s.immediate) {
    const Location l = homes_.LocationOf(s.value);
    if (l.home == Home::Xmm) return Xmm(l.id);
    if (l.home == Home::Memory) return Cell(s.value);
  }
  LoadXmm(scratch, s);
  return scratch;
}

void RegionTranslator::StoreXmm(uint32_t reg, const x86::Xmm &src) {
  const Location l = homes_.LocationOf(reg);
  if (l.home == Home::Xmm) {
    if (l.id != src.id()) a_->movaps(Xmm(l.id), src);
  } else if (l.home == Home::Gp) {
    a_->movd(Gp32(l.id), src);
  } else {
    a_->movss(Cell(reg), src);
  }
}

// Copies the raw 32 bits without any float conversion. The destination's home picks the path; edx
// is lost for a nonzero immediate into an Xmm home.
void RegionTranslator::MoveBits(uint32_t reg, Source s) {
  if (!s.immediate && s.value == reg) return;
  const Location l = homes_.LocationOf(reg);
  if (l.home == Home::Xmm) {
    LoadXmm(Xmm(l.id), s);
  } else if (l.home == Home::Gp) {
    LoadGp(Gp32(l.id), s);
  } else if (s.immediate) {
    a_->mov(Cell(reg), Imm(static_cast<int32_t>(s.value)));
  } else {
    // x86 has no mov from memory to memory, so a copy into a memory cell goes through eax and
    // overwrites it.
    LoadGp(x86::eax, s);
    a_->mov(Cell(reg), x86::eax);
  }
}

// ---- state at exits and calls out -------------------------------------

namespace {

// The System V ABI lets a called function change these general registers
// (and every SSE register).
bool CallerSaved(uint32_t gpId) {
  switch (gpId) {
    case x86::Gp::kIdAx: case x86::Gp::kIdCx: case x86::Gp::kIdDx: case x86::Gp::kIdSi: case x86::Gp::kIdDi:
    case x86::Gp::kIdR8: case x86::Gp::kIdR9: case x86::Gp::kIdR10: case x86::Gp::kIdR11:
      return true;
    default:
      return false;
  }
}

bool Kept(const SaveSet &set, uint32_t reg, const Location &l) {
  if (set.everything || l.home == Home::Xmm || CallerSaved(l.id)) return true;
  for (uint32_t cell : set.cells)
    if (cell == reg) return true;
  return false;
}

// Count and elements are treated as a pair: if the call may change either register, Reload loads
// both, so WriteBack must have stored the count.
bool StackKept(const SaveSet &set, const StackHome &stack) {
  return set.everything || CallerSaved(stack.count) || CallerSaved(stack.elements);
}

}  // namespace

// Both use rcx and nothing else besides the homes.
void RegionTranslator::WriteBack(const SaveSet &set) {
  for (const auto &[reg, l] : homes_.cached) {
    if (!Kept(set, reg, l)) continue;
    if (l.home == Home::Gp) a_->mov(Cell(reg), Gp32(l.id));
    else a_->movss(Cell(reg), Xmm(l.id));
  }
  for (int which = 0; which < 2; ++which) {
    const StackHome &stack = homes_.stacks[which];
    // stackCounts stores a count even when its registers survive the call, because the callee
    // reads it from memory, as JitArrayNew does. The elements pointer needs no store: inline
    // pushes and pops change only the count.
    if (!stack.cached || !(set.stackCounts || StackKept(set, stack))) continue;
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&StackOf(which))));
    a_->mov(x86::dword_ptr(x86::rcx, JitLayout::kStackCount), Gp32(stack.count));
  }
  if (homes_.budgetRegister >= 0 && (set.everything || CallerSaved(homes_.budgetRegister))) {
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.slice)));
    a_->mov(x86::qword_ptr(x86::rcx), x86::gpq(homes_.budgetRegister));
  }
}

// Gives back budget taken for instructions that will not run.
void RegionTranslator::AddToBudget(uint32_t count) {
  // Adds wherever the budget lives now, so this must come before the register is written back;
  // added afterwards, the refund would miss the slice in memory.
  if (homes_.budgetRegister >= 0) {
    a_->add(x86::gpq(homes_.budgetRegister), Imm(count));
  } else {
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.slice)));
    a_->add(x86::qword_ptr(x86::rcx), Imm(count));
  }
}

namespace {

// An uncached side never matches, even with equal ids; otherwise HandOverHomes would skip storing
// a count that the target reads from memory.
bool SameStackHome(const StackHome &x, const StackHome &y) {
  return x.cached && y.cached && x.count == y.count && x.elements == y.elements;
}

// The id alone is not enough: a Gp and an Xmm register can share a number.
bool SameLocation(const Location &x, const Location &y) { return x.home == y.home && x.id == y.id; }

}  // namespace

// At a direct link to a region whose homes are `to`: what this region
// keeps where `to` keeps it stays in its register; everything else this
// region holds is written back, and then everything else `to` holds is
// loaded (all stores come before any load, so no load overwrites a home
// not yet stored). Uses rcx only.
void RegionTranslator::HandOverHomes(const RegisterHomes &to) {
  x86::Assembler &a = *a_;
  // A cell that changes registers travels through memory, so two cells that swap registers need no
  // temporary and no special order.
  for (const auto &[reg, l] : homes_.cached) {
    if (SameLocation(l, to.LocationOf(reg))) continue;
    if (l.home == Home::Gp) a.mov(Cell(reg), Gp32(l.id));
    else a.movss(Cell(reg), Xmm(l.id));
  }
  for (int which = 0; which < 2; ++which) {
    const StackHome &stack = homes_.stacks[which];
    if (!stack.cached || SameStackHome(stack, to.stacks[which])) continue;
    a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&StackOf(which))));
    a.mov(x86::dword_ptr(x86::rcx, JitLayout::kStackCount), Gp32(stack.count));
  }
  const uint64_t slice = reinterpret_cast<uint64_t>(&s_.frame.slice);
  // A target without a budget register has a negative number here, which differs, so the slice is
  // stored for it as well.
  if (homes_.budgetRegister >= 0 && homes_.budgetRegister != to.budgetRegister) {
    a.mov(x86::rcx, Imm(slice));
    a.mov(x86::qword_ptr(x86::rcx), x86::gpq(homes_.budgetRegister));
  }
  for (const auto &[reg, l] : to.cached) {
    if (SameLocation(l, homes_.LocationOf(reg))) continue;
    if (l.home == Home::Gp) a.mov(Gp32(l.id), Cell(reg));
    else a.movss(Xmm(l.id), Cell(reg));
  }
  for (int which = 0; which < 2; ++which) {
    const StackHome &stack = to.stacks[which];
    // Memory is current by now: the count was either stored above or never held in a register by
    // this region.
    if (!stack.cached || SameStackHome(stack, homes_.stacks[which])) continue;
    a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&StackOf(which))));
    a.mov(Gp32(stack.count), x86::dword_ptr(x86::rcx, JitLayout::kStackCount));
    a.mov(x86::gpq(stack.elements), x86::qword_ptr(x86::rcx, JitLayout::kStackElements));
  }
  if (to.budgetRegister >= 0 && to.budgetRegister != homes_.budgetRegister) {
    a.mov(x86::rcx, Imm(slice));
    a.mov(x86::gpq(to.budgetRegister), x86::qword_ptr(x86::rcx));
  }
  // This register holds the flag's address, a constant, so it is set afresh and has no matching
  // store.
  if (to.stopRegister >= 0 && to.stopRegister != homes_.stopRegister)
    a.mov(x86::gpq(to.stopRegister), Imm(reinterpret_cast<uint64_t>(&cpu_.stopRequested)));
}

// Needs the same set as the WriteBack before the call; a cell loaded without having been stored
// would bring back a stale value. A result in eax passes through, which PopInline's slow path
// relies on.
void RegionTranslator::Reload(const SaveSet &set) {
  for (const auto &[reg, l] : homes_.cached) {
    if (!Kept(set, reg, l)) continue;
    if (l.home == Home::Gp) a_->mov(Gp32(l.id), Cell(reg));
    else a_->movss(Xmm(l.id), Cell(reg));
  }
  for (int which = 0; which < 2; ++which) {
    const StackHome &stack = homes_.stacks[which];
    if (!stack.cached || !StackKept(set, stack)) continue;
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&StackOf(which))));
    a_->mov(Gp32(stack.count), x86::dword_ptr(x86::rcx, JitLayout::kStackCount));
    a_->mov(x86::gpq(stack.elements), x86::qword_ptr(x86::rcx, JitLayout::kStackElements));
  }
  if (homes_.budgetRegister >= 0 && (set.everything || CallerSaved(homes_.budgetRegister))) {
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.slice)));
    a_->mov(x86::gpq(homes_.budgetRegister), x86::qword_ptr(x86::rcx));
  }
  if (homes_.stopRegister >= 0 && (set.everything || CallerSaved(homes_.stopRegister)))
    a_->mov(x86::gpq(homes_.stopRegister), Imm(reinterpret_cast<uint64_t>(&cpu_.stopRequested)));
}

}  // namespace orbelrt::jit
