// The top of the data stack in machine registers: a push inside a block
// stores nothing at first. It checks the room the stack would need, as the
// push would, and remembers its value as a *stack top*: an immediate, or a
// VM register that has not changed since. A later pop in the block takes the
// top as a move between homes; a call whose callee starts with pops hands
// its tops over as moves into the registers those pops write (the callee's
// *pop entry*). Anything else that could see the stack, or change a
// register a top names, finds the tops stored first:
//   - block starts, and every instruction but pushes, pops, compares and
//     the arithmetic that has inline templates, store them all;
//   - an instruction that writes a register a top names stores the tops up
//     to that one (the ones below it are deeper in memory);
//   - the out-of-line paths (a push that would grow the stack, a stop at a
//     call, the native call chain's cap, a budget short of the callee's
//     first block) store them before they go on as the plain code does.
// So wherever anything outside the translated code can look (exits, stops,
// calls out, port handlers) the stacks in memory are exactly the reference
// engine's. The first push of a run of tops checks the room for the whole
// run; where it fails, the tops are stored, the run's pushes go to memory
// one by one (growing the stack or ending the run as plain pushes do) and
// the region is left after them. Tops never change the stack's capacity:
// where no top waits below it, the first push also checks that popping back
// down to its count would not shrink the stack (a shrink the reference
// engine would make), else it takes that path too.
#include "region_translator.h"

#include <algorithm>
#include <cstddef>

namespace orbelrt::jit {

using asmjit::Imm;

namespace {

// At most this many tops; beyond, the deepest is stored.
constexpr size_t kMaxStackTops = 8;
// How far ahead a push looks for what takes its value.
constexpr int kLookAhead = 64;
// A pop entry moves at most this many values: the scratch registers there
// are (eax, ecx, edx, xmm0, xmm1).
constexpr size_t kMaxEntryMoves = 5;

// Instructions that keep the tops (they read and write only registers and
// compareValue, inline): every opcode whose template EmitBinary or
// EmitInPlaceOrConvert emits without a call out.
bool KeepsStackTops(const DecodedInstruction &d) {
  const auto op = static_cast<Opcode>(d.opcode);
  const bool isFloat = DecodeForm(d.form).type == ValueType::F;
  switch (op) {
    case Opcode::Set: case Opcode::Add: case Opcode::Sub: case Opcode::Mul: case Opcode::Div:
    case Opcode::Inc: case Opcode::Dec: case Opcode::Itf: case Opcode::Fti: case Opcode::Cmp:
      return true;
    case Opcode::Mod: case Opcode::And: case Opcode::Or: case Opcode::Xor: case Opcode::Not:
    case Opcode::Band: case Opcode::Bor: case Opcode::Bxor: case Opcode::Bnot: case Opcode::Shl:
    case Opcode::Shr:
      return !isFloat;
    default:
      return false;
  }
}

OperandRoles RolesIn(const DecodedInstruction &d) {
  return RolesOf(ShapeOf(d.opcode, d.count), kInstructionInfo[d.opcode].types, d.form);
}

}  // namespace

// The pops a callee at instruction t starts with, in one block (as many as
// a pop entry can take at most).
int RegionTranslator::CalleePops(int t) const {
  const int n = static_cast<int>(plan_.instructions.size());
  int pops = 0;
  while (pops < static_cast<int>(kMaxEntryMoves) && t + pops < n &&
         static_cast<Opcode>(plan_.instructions[t + pops].opcode) == Opcode::Pop &&
         (pops == 0 || !plan_.leader[t + pops]))
    ++pops;
  return pops;
}

// Labels inside the callees' first blocks, after their leading pops, where
// pop entries go on; made before any code, as a callee may come first.
void RegionTranslator::PlanPopEntries() {
  const int n = static_cast<int>(plan_.instructions.size());
  for (int i = 0; i < n; ++i) {
    if (static_cast<Opcode>(plan_.instructions[i].opcode) != Opcode::Call) continue;
    const int t = plan_.IndexOf(plan_.instructions[i].operands[0]);
    if (t < 0) continue;
    const int pops = CalleePops(t);
    for (int q = 1; q <= pops; ++q)
      if (t + q < n && !plan_.leader[t + q] && !afterPops_.count(t + q)) afterPops_[t + q] = a_->newLabel();
  }
}

Label RegionTranslator::AfterPops(int index) {
  const auto it = afterPops_.find(index);
  return it != afterPops_.end() ? it->second : labels_[index];
}

// Stores `tops` (bottom first) above the count in memory and counts them.
// Uses eax, ecx and edx.
void RegionTranslator::StoreTops(const std::vector<Source> &tops) {
  if (tops.empty()) return;
  x86::Assembler &a = *a_;
  const uint64_t stackAddress = reinterpret_cast<uint64_t>(&cpu_.dataStack);
  const int32_t size = static_cast<int32_t>(tops.size());
  if (const StackHome &c = homes_.stacks[1]; c.cached) {
    for (int32_t k = 0; k < size; ++k) {
      LoadGp(x86::eax, tops[k]);
      a.mov(x86::dword_ptr(x86::gpq(c.elements), x86::gpq(c.count), 2, k * 4), x86::eax);
    }
    a.add(Gp32(c.count), Imm(size));
    return;
  }
  a.mov(x86::rdx, Imm(stackAddress));
  a.mov(x86::ecx, x86::dword_ptr(x86::rdx, JitLayout::kStackCount));
  a.mov(x86::rdx, x86::qword_ptr(x86::rdx, JitLayout::kStackElements));
  for (int32_t k = 0; k < size; ++k) {
    LoadGp(x86::eax, tops[k]);
    a.mov(x86::dword_ptr(x86::rdx, x86::rcx, 2, k * 4), x86::eax);
  }
  a.add(x86::ecx, Imm(size));
  a.mov(x86::rdx, Imm(stackAddress));
  a.mov(x86::dword_ptr(x86::rdx, JitLayout::kStackCount), x86::ecx);
}

void RegionTranslator::StoreDeepestTops(size_t count) {
  if (count == 0) return;
  StoreTops(std::vector<Source>(stackTops_.begin(), stackTops_.begin() + static_cast<std::ptrdiff_t>(count)));
  stackTops_.erase(stackTops_.begin(), stackTops_.begin() + static_cast<std::ptrdiff_t>(count));
}

// Before VM register `reg` is written: the tops up to the last that names it.
void RegionTranslator::StoreTopsNaming(uint32_t reg) {
  for (size_t k = stackTops_.size(); k-- > 0;) {
    if (!stackTops_[k].immediate && stackTops_[k].value == reg) {
      StoreDeepestTops(k + 1);
      return;
    }
  }
}

Label RegionTranslator::StoringTops(const Label &target, const std::vector<Source> &tops) {
  if (tops.empty()) return target;
  Label label = a_->newLabel();
  deferred_.push_back([this, label, target, tops] {
    a_->bind(label);
    StoreTops(tops);
    a_->jmp(target);
  });
  return label;
}

void RegionTranslator::StackTopsBefore(int i) {
  if (i == 0) PlanPopEntries();
  const DecodedInstruction &d = plan_.instructions[i];
  const auto op = static_cast<Opcode>(d.opcode);
  if (!stackTops_.empty()) {
    // A call hands its tops over itself (EmitCall, TopsForCallee).
    const bool handles = op == Opcode::Push || op == Opcode::Pop || op == Opcode::Call;
    if (plan_.leader[i] || !(KeepsStackTops(d) || handles)) {
      StoreDeepestTops(stackTops_.size());
    } else if (op != Opcode::Cmp && !handles) {
      const OperandRoles roles = RolesIn(d);
      for (int k = 0; k < d.count; ++k)
        if (roles.roles[k] == Role::Register) StoreTopsNaming(d.operands[k]);
    }
  }
  if (const auto it = afterPops_.find(i); it != afterPops_.end()) a_->bind(it->second);
}

void RegionTranslator::StoreAllStackTops() { StoreDeepestTops(stackTops_.size()); }

// The out-of-line push through the call out. With `tops` (a call's values
// for its callee) they are stored first and the region is left at the pc
// the call out returns, as the code after the push expects them in registers.
void RegionTranslator::PushSlowPath(const Label &slow, int i, bool dataStack, Source value, uint32_t continuePc,
                                    const Label &resume, std::vector<Source> tops) {
  const uint32_t pc = plan_.instructions[i].address;
  const uint32_t refund = plan_.RefundAfter(i);
  const bool leave = !tops.empty();
  deferred_.push_back([this, slow, dataStack, value, pc, continuePc, refund, resume, tops, leave] {
    x86::Assembler &a = *a_;
    a.bind(slow);
    StoreTops(tops);
    WriteBack();
    a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
    a.mov(x86::dword_ptr(x86::rcx), kCompareValue);
    LoadGp(x86::edx, value);
    a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(&s_)));
    a.mov(x86::esi, Imm(dataStack ? 1 : 0));
    a.mov(x86::ecx, Imm(static_cast<int32_t>(pc)));
    a.mov(x86::r8d, Imm(static_cast<int32_t>(continuePc)));
    CallOut(reinterpret_cast<const void *>(&JitPushSlow));
    Reload();
    // A push that finds its stack full counts as executed, like any other.
    if (leave) {
      a.jmp(ExitDynamic(refund));
    } else {
      PollStop(ExitDynamic(refund));
      a.jmp(resume);
    }
  });
}

// Whether the value pushed at i is popped, or handed to a callee, in its
// block while a top: else a top would only cost its checks before being
// stored, and the push goes to memory at once.
bool RegionTranslator::TopIsTaken(int i) const {
  const DecodedInstruction &push = plan_.instructions[i];
  const int n = static_cast<int>(plan_.instructions.size());
  int above = 0;  // tops pushed after it and not yet taken
  // A bounded look: a block of thousands of pushes costs the translation little.
  const int end = std::min(n, i + 1 + kLookAhead);
  for (int j = i + 1; j < end && !plan_.leader[j]; ++j) {
    const DecodedInstruction &d = plan_.instructions[j];
    const OperandRoles roles = RolesIn(d);
    switch (static_cast<Opcode>(d.opcode)) {
      case Opcode::Push:
        if (roles.roles[0] != Role::Unused) ++above;
        continue;
      case Opcode::Pop:
        if (above == 0) return true;
        --above;
        continue;
      case Opcode::Call: {
        const int t = plan_.IndexOf(d.operands[0]);
        return t >= 0 && CalleePops(t) > above;
      }
      default:
        if (!KeepsStackTops(d)) return false;
        for (int k = 0; k < d.count; ++k)
          if (roles.roles[k] == Role::Register && push.operands[0] == d.operands[k] &&
              static_cast<Opcode>(d.opcode) != Opcode::Cmp)
            return false;
    }
  }
  return false;
}

// push: a new top, after the checks the push into memory would make.
void RegionTranslator::EmitPush(int i, const DecodedInstruction &d, const OperandRoles &roles) {
  if (roles.roles[0] == Role::Unused) return;
  x86::Assembler &a = *a_;
  const Source value = SourceOf(d, roles, 0);
  if (!TopIsTaken(i)) {
    StoreAllStackTops();
    Label resume = a.newLabel();
    PushInline(i, true, value, d.address + d.size, resume);
    a.bind(resume);
    return;
  }
  if (stackTops_.size() == kMaxStackTops) StoreDeepestTops(1);
  if (checkedPushes_ > 0) {
    --checkedPushes_;
    stackTops_.push_back(value);
    return;
  }
  // This push and the pushes right after it that become tops too: one room
  // check for them all, made here.
  const int n = static_cast<int>(plan_.instructions.size());
  int run = 1;
  while (i + run < n && !plan_.leader[i + run] &&
         static_cast<Opcode>(plan_.instructions[i + run].opcode) == Opcode::Push &&
         RolesIn(plan_.instructions[i + run]).roles[0] != Role::Unused &&
         TopIsTaken(i + run))
    ++run;
  const int32_t above = static_cast<int32_t>(stackTops_.size());
  Label inMemory = a.newLabel();
  a.mov(x86::rdx, Imm(reinterpret_cast<uint64_t>(&cpu_.dataStack)));
  const StackHome &c = homes_.stacks[1];
  if (!c.cached) a.mov(x86::ecx, x86::dword_ptr(x86::rdx, JitLayout::kStackCount));
  const x86::Gp count = c.cached ? x86::gpq(c.count) : x86::rcx;
  a.lea(x86::eax, x86::ptr(count, above + run - 1));
  a.cmp(x86::eax, x86::dword_ptr(x86::rdx, JitLayout::kStackRoom));
  a.jae(inMemory);
  if (above == 0) {
    // Popping back to the count must not shrink: count + 1 + chunk >= capacity.
    // (Only a failed shrink leaves a stack below that.)
    a.lea(x86::eax, x86::ptr(count, 1));
    a.add(x86::eax, x86::dword_ptr(x86::rdx, JitLayout::kStackChunk));
    a.cmp(x86::eax, x86::dword_ptr(x86::rdx, JitLayout::kStackCapacity));
    a.jb(inMemory);
  }
  // Else the tops are stored and the run's pushes go to memory one by one,
  // each as the reference engine makes it (growing the stack, or stopping
  // the run on the one that finds it full), and the region is left after them.
  deferred_.push_back([this, inMemory, i, run, tops = stackTops_] {
    x86::Assembler &a = *a_;
    a.bind(inMemory);
    StoreTops(tops);
    for (int q = 0; q < run; ++q) {
      const DecodedInstruction &push = plan_.instructions[i + q];
      Label pushed = a.newLabel();
      PushInline(i + q, true, SourceOf(push, RolesIn(push), 0), push.address + push.size, pushed);
      a.bind(pushed);
    }
    const DecodedInstruction &last = plan_.instructions[i + run - 1];
    a.jmp(ExitTo(last.address + last.size, plan_.RefundAfter(i + run - 1)));
  });
  checkedPushes_ = run - 1;
  stackTops_.push_back(value);
}

// pop: the last top as a move, else from memory.
void RegionTranslator::EmitPop(int i, const DecodedInstruction &d) {
  const uint32_t dst = d.operands[0];
  if (stackTops_.empty()) {
    PopInline(i, true);
    return StoreGp(dst, x86::eax);
  }
  const Source top = stackTops_.back();
  stackTops_.pop_back();
  StoreTopsNaming(dst);
  MoveBits(dst, top);
}

// A call's tops, as many as the callee at t pops first (the rest stored now).
std::vector<Source> RegionTranslator::TopsForCallee(int t) {
  const size_t keep = t < 0 ? 0 : std::min(stackTops_.size(), static_cast<size_t>(CalleePops(t)));
  StoreDeepestTops(stackTops_.size() - keep);
  std::vector<Source> tops = std::move(stackTops_);
  stackTops_.clear();
  return tops;
}

// The callee's pop entry for `tops`: the budget of the charge the callee starts
// taken as its start would, the pops as moves (all values read before any
// is written, as each pop sees the registers the earlier ones wrote only
// through what it pops), and on after them. Short of budget, the tops are
// stored and the callee starts as usual. `paid`: the caller's charge has
// paid for that charge already.
Label RegionTranslator::PopEntry(int t, const std::vector<Source> &tops, bool paid) {
  const int keep = static_cast<int>(tops.size());
  std::vector<uint32_t> dst(keep);
  std::vector<Source> src(keep);
  std::vector<bool> moves(keep, true);
  for (int q = 0; q < keep; ++q) {
    dst[q] = plan_.instructions[t + q].operands[0];
    src[q] = tops[keep - 1 - q];
    // A register popped into itself moves nothing, unless an earlier pop wrote it.
    if (!src[q].immediate && src[q].value == dst[q]) {
      moves[q] = false;
      for (int e = 0; e < q; ++e) moves[q] = moves[q] || dst[e] == dst[q];
    }
  }
  // Nothing to move or count: the call goes straight to after the pops.
  // The callee's start takes its charge from the budget; so does its pop entry.
  const bool charges = s_.countsBudget && plan_.chargeStart[t] && !paid;
  if (!charges && std::find(moves.begin(), moves.end(), true) == moves.end()) return AfterPops(t + keep);
  Label entry = a_->newLabel();
  deferred_.push_back([this, entry, t, tops, keep, dst, src, moves, charges] {
    x86::Assembler &a = *a_;
    a.bind(entry);
    Label shortOfBudget = a.newLabel();
    const uint32_t n = plan_.blockLength[t];
    if (charges) Charge(n, shortOfBudget);
    const x86::Gp gpTemps[3] = {x86::eax, x86::ecx, x86::edx};
    for (int q = 3; q < keep; ++q) {
      if (!moves[q]) continue;
      LoadGp(x86::eax, src[q]);
      a.movd(x86::xmm(q - 3), x86::eax);
    }
    for (int q = 0; q < std::min(keep, 3); ++q)
      if (moves[q]) LoadGp(gpTemps[q], src[q]);
    for (int q = 0; q < keep; ++q) {
      if (!moves[q]) continue;
      if (q < 3) {
        StoreGp(dst[q], gpTemps[q]);
      } else {
        a.movd(x86::eax, x86::xmm(q - 3));
        StoreGp(dst[q], x86::eax);
      }
    }
    a.jmp(AfterPops(t + keep));
    if (charges) {
      a.bind(shortOfBudget);
      AddToBudget(n);
      StoreTops(tops);
      a.jmp(labels_[t]);
    }
  });
  return entry;
}

}  // namespace orbelrt::jit
