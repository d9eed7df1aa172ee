// Translation of one region of the validated stream into x86-64 code with
// asmjit: a window of consecutive instructions from an entry pc, one template
// per opcode and form, jumps inside the window direct, everything else an
// exit to the engine loop with the pc to go on at.
//
// Inside a region the most used VM registers (weighted by loop depth) live in
// machine registers: integer ones in general registers, float ones in SSE
// registers. Every exit and every call out first writes them back, so the
// register file in memory is exact wherever anything outside the region can
// look at it; after a call out they are loaded again. compareValue lives in
// r13d, the register file's base in r14.
//
// Everything the code addresses is the register file (operands checked by
// the validator), the stacks (count checked against capacity), the array
// slots and elements (handle, generation and index checked as ArrayTable
// does), and fields of this instance and its JitState, whose addresses are
// constants of the translation.
#include <asmjit/x86.h>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "instruction_table.h"
#include "jit_layout.h"
#include "jit_state.h"

namespace orbelrt {
namespace {

using namespace asmjit;

// Instructions per region: also bounds the straight-line run between two
// stop-flag tests (the engine loop tests it between regions).
constexpr size_t kRegionInstructions = 1024;
// A fresh slice pays for any block, so a block started again after a refill
// runs.
static_assert(kRegionInstructions <= kBudgetSlice);

// Machine registers that hold VM registers (rax, rcx, rdx and xmm0-1 are
// scratch; r13 compareValue; r14 the register file).
constexpr uint32_t kGpPool[] = {x86::Gp::kIdBx, x86::Gp::kIdBp, x86::Gp::kIdR12, x86::Gp::kIdR15, x86::Gp::kIdSi,
                                x86::Gp::kIdDi, x86::Gp::kIdR8, x86::Gp::kIdR9,  x86::Gp::kIdR10, x86::Gp::kIdR11};
constexpr uint32_t kXmmFirst = 2, kXmmCount = 14;
constexpr uint32_t kFloatOne = 0x3F800000u;

enum class Home : uint8_t { Memory, Gp, Xmm };
struct Location {
  Home home = Home::Memory;
  uint32_t id = 0;
};

// An operand's value: a VM register or an immediate.
struct Source {
  bool immediate;
  uint32_t value;
};

// Records the first assembler error instead of throwing.
class ErrorRecorder : public ErrorHandler {
 public:
  Error error = kErrorOk;
  void handleError(Error err, const char *, BaseEmitter *) override {
    if (error == kErrorOk) error = err;
  }
};

// Control flow by the instruction's row: where it may jump (its operand
// with the Target role) and whether the instructions after it start a block.
int TargetIndex(const DecodedInstruction &d) { return RolesOf(d.opcode, d.form).TargetIndex(); }
bool IsTransfer(const DecodedInstruction &d) {
  const Flow flow = orbelisa::FlowOf(d.opcode);
  return flow != Flow::Next && (flow != Flow::Branch || TargetIndex(d) >= 0);
}
bool HasTarget(const DecodedInstruction &d) { return TargetIndex(d) >= 0; }
uint32_t TargetOf(const DecodedInstruction &d) { return d.operands[TargetIndex(d)]; }

class RegionTranslator {
 public:
  RegionTranslator(JitState &state, uint32_t start) : s_(state), cpu_(state.cpu), start_(start) {}

  bool Translate();

 private:
  // ---- planning ----
  void Decode();
  void FindBlocks();
  void ChooseCachedRegisters();
  int IndexOf(uint32_t address) const {
    if (address < start_ || address >= end_ || (address - start_) % 4) return -1;
    return indexByWord_[(address - start_) / 4];
  }

  // ---- emission ----
  void EmitPrologueAndEpilogue();
  void EmitInstruction(int i);
  void EmitBudgetCheck(int i);
  void WriteBack();
  void Reload();
  void CallOut(const void *function);
  void PollStop(const Label &onStop);
  Label ExitTo(uint32_t pc, uint32_t refund, bool handToReference = false);
  Label ExitDynamic(uint32_t refund);
  void JumpTo(uint32_t target, uint32_t from);
  Label TakenLabel(uint32_t target, int i);
  Label ReturnDispatch();
  uint32_t RefundAfter(int i) const { return blockLength_[i] - positionInBlock_[i] - 1; }
  uint32_t RefundBefore(int i) const { return blockLength_[i] - positionInBlock_[i]; }

  Location LocationOf(uint32_t reg) const {
    // At most 24 entries: a scan beats hashing here.
    for (const auto &[cachedReg, location] : cached_)
      if (cachedReg == reg) return location;
    return Location{};
  }
  static x86::Mem Cell(uint32_t reg) { return x86::dword_ptr(x86::r14, static_cast<int32_t>(reg * 4)); }
  static x86::Gp Gp32(uint32_t id) { return x86::gpd(id); }
  static x86::Xmm Xmm(uint32_t id) { return x86::xmm(id); }

  void LoadGp(const x86::Gp &dst, Source s);
  Operand GpOperand(Source s, const x86::Gp &scratch);
  void StoreGp(uint32_t reg, const x86::Gp &src);
  void LoadXmm(const x86::Xmm &dst, Source s);
  Operand XmmOperand(Source s, const x86::Xmm &scratch);
  void StoreXmm(uint32_t reg, const x86::Xmm &src);
  void MoveBits(uint32_t reg, Source s);

  void IntArithmetic(x86::Inst::Id inst, bool commutative, uint32_t d, Source a, Source b);
  void IntShift(x86::Inst::Id inst, uint32_t d, Source a, Source b);
  void IntDivide(bool isSigned, bool modulo, uint32_t d, Source a, Source b);
  void IntLogic(Opcode op, uint32_t d, Source a, Source b);
  void FloatArithmetic(x86::Inst::Id inst, uint32_t d, Source a, Source b);
  void EmitBinary(int i, const DecodedInstruction &d, ValueType type);
  void EmitInPlaceOrConvert(const DecodedInstruction &d, ValueType type, uint32_t dst, uint32_t src);
  void EmitBranch(int i, const DecodedInstruction &d, ValueType type);
  void EmitArray(const DecodedInstruction &d, bool store, Source index);
  void EmitGeneric(int i);
  void PushInline(int i, bool dataStack, Source value, uint32_t continuePc, const Label &resume);
  void PopInline(int i, bool dataStack, const Label *onEmpty = nullptr);

  JitState &s_;
  VirtualCpu &cpu_;
  uint32_t start_, end_ = 0;
  std::vector<DecodedInstruction> ins_;
  std::vector<int> indexByWord_;
  std::vector<uint8_t> leader_, entry_;
  std::vector<uint32_t> blockLength_, positionInBlock_;
  std::vector<uint32_t> returnAddresses_;  // of the calls in the region
  std::vector<std::pair<uint32_t, Location>> cached_;  // VM register, where it lives
  // A stack whose count and element pointer live in general registers
  // while the region runs (written back and reloaded as VM registers are).
  struct StackCache {
    bool cached = false;
    uint32_t count = 0, elements = 0;  // register ids
  };
  StackCache stackCache_[2];  // call stack, data stack
  // With a budget: the general register that holds cpu.budget, or -1.
  int budgetRegister_ = -1;
  // The general register that holds the address of cpu.stopRequested, or -1.
  int stopRegister_ = -1;
  void AddToBudget(uint32_t count);
  IntVector &StackOf(int which) { return which ? cpu_.dataStack : cpu_.callStack; }

  CodeHolder code_;
  ErrorRecorder errors_;
  x86::Assembler *a_ = nullptr;
  std::vector<Label> labels_;
  Label prologue_, epilogue_, returnDispatch_;
  std::vector<std::pair<Label, uint32_t>> entryStubs_;  // label, pc
  std::map<std::tuple<uint32_t, uint32_t, bool>, Label> staticExits_;
  std::map<uint32_t, Label> dynamicExits_;
  std::vector<std::function<void()>> deferred_;
  bool knownCompare_ = false;
  uint32_t knownCompareValue_ = 0;
};

// ---- planning ---------------------------------------------------------------

void RegionTranslator::Decode() {
  const size_t left = s_.codeSize - start_;
  const size_t window = std::min<size_t>(left, kRegionInstructions * 16);
  ins_ = DecodeStream(s_.code + start_, window);
  if (ins_.size() > kRegionInstructions) ins_.resize(kRegionInstructions);
  // The stream is validated and pc is always an instruction start; should
  // either ever not hold, the region ends before the first instruction
  // that has no handler, and the engine loop finds no entry there.
  for (size_t i = 0; i < ins_.size(); ++i) {
    const DecodedInstruction &d = ins_[i];
    const FormInfo info = DecodeForm(d.form);
    if (ShapeOf(d.opcode, d.count) == Shape::None || !info.valid || info.operandCount != d.count) {
      ins_.resize(i);
      break;
    }
  }
  for (DecodedInstruction &d : ins_) d.address += start_;
  end_ = ins_.empty() ? start_ : ins_.back().address + ins_.back().size;
  indexByWord_.assign((end_ - start_) / 4 + 1, -1);
  for (size_t i = 0; i < ins_.size(); ++i) indexByWord_[(ins_[i].address - start_) / 4] = static_cast<int>(i);
}

void RegionTranslator::FindBlocks() {
  const size_t n = ins_.size();
  leader_.assign(n + 1, 0);
  entry_.assign(n + 1, 0);
  leader_[0] = entry_[0] = 1;
  for (size_t i = 0; i < n; ++i) {
    const DecodedInstruction &d = ins_[i];
    if (HasTarget(d)) {
      const int t = IndexOf(TargetOf(d));
      if (t >= 0) leader_[t] = entry_[t] = 1;
    }
    if (IsTransfer(d)) leader_[i + 1] = 1;
    if (static_cast<Opcode>(d.opcode) == Opcode::Call) {
      entry_[i + 1] = 1;
      if (i + 1 < n) returnAddresses_.push_back(d.address + d.size);
    }
  }
  blockLength_.assign(n, 0);
  positionInBlock_.assign(n, 0);
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && !leader_[j]) ++j;
    for (size_t k = i; k < j; ++k) {
      blockLength_[k] = static_cast<uint32_t>(j - i);
      positionInBlock_[k] = static_cast<uint32_t>(k - i);
    }
    i = j;
  }
}

void RegionTranslator::ChooseCachedRegisters() {
  // Loop depth of each instruction: the backward jumps that span it.
  const size_t n = ins_.size();
  std::vector<int> depthDelta(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!HasTarget(ins_[i])) continue;
    const int t = IndexOf(TargetOf(ins_[i]));
    if (t >= 0 && static_cast<size_t>(t) <= i) {
      ++depthDelta[t];
      --depthDelta[i + 1];
    }
  }
  struct Use {
    double integer = 0, floating = 0;
  };
  std::unordered_map<uint32_t, Use> uses;
  int depth = 0;
  for (size_t i = 0; i < n; ++i) {
    depth += depthDelta[i];
    const double weight = depth == 0 ? 1 : depth == 1 ? 16 : depth == 2 ? 256 : 4096;
    const DecodedInstruction &d = ins_[i];
    const Shape shape = ShapeOf(d.opcode, d.count);
    const OperandRoles roles = RolesOf(shape, kInstructionInfo[d.opcode].types, d.form);
    const bool floatForm = DecodeForm(d.form).type == ValueType::F;
    const auto op = static_cast<Opcode>(d.opcode);
    for (int k = 0; k < d.count; ++k) {
      if (roles.roles[k] != Role::Register) continue;
      bool isFloat = floatForm;
      if (op == Opcode::Itf) isFloat = d.count == 1 || k == 0;
      if (op == Opcode::Fti) isFloat = d.count == 1 || k == 1;
      if (shape == Shape::RegisterList || shape == Shape::ArrayAccess || shape == Shape::ArrayNew) isFloat = false;
      (isFloat ? uses[d.operands[k]].floating : uses[d.operands[k]].integer) += weight;
    }
  }
  // The two stacks compete as candidates of their own (keys beyond any
  // register number), each needing two general registers.
  constexpr uint32_t kStackKey = 0xFFFFFFFEu, kStopKey = 0xFFFFFFFDu;
  depth = 0;
  for (size_t i = 0; i < n; ++i) {
    depth += depthDelta[i];
    const double weight = depth == 0 ? 1 : depth == 1 ? 16 : depth == 2 ? 256 : 4096;
    const auto op = static_cast<Opcode>(ins_[i].opcode);
    if (op == Opcode::Call || op == Opcode::Ret) uses[kStackKey].integer += 2 * weight;
    if (op == Opcode::Push || op == Opcode::Pop) uses[kStackKey + 1].integer += 2 * weight;
    // The stop flag is tested at backward jumps, calls and returns.
    const bool backward = HasTarget(ins_[i]) && IndexOf(TargetOf(ins_[i])) >= 0 &&
                          static_cast<size_t>(IndexOf(TargetOf(ins_[i]))) <= i;
    if (!s_.countsBudget && (backward || op == Opcode::Call || op == Opcode::Ret)) uses[kStopKey].integer += weight;
  }
  std::vector<std::pair<double, uint32_t>> order;
  for (const auto &[reg, use] : uses) order.push_back({use.integer + use.floating, reg});
  std::sort(order.begin(), order.end(), [](const auto &x, const auto &y) {
    return x.first != y.first ? x.first > y.first : x.second < y.second;
  });
  const size_t gpLimit = std::min<size_t>(Limits().gp, std::size(kGpPool));
  const size_t xmmLimit = std::min<size_t>(Limits().xmm, kXmmCount);
  size_t gpUsed = 0, xmmUsed = 0;
  // The budget is counted at every block: it comes first.
  if (s_.countsBudget && gpLimit > 0) budgetRegister_ = static_cast<int>(kGpPool[gpUsed++]);
  for (const auto &[weight, reg] : order) {
    const Use &use = uses[reg];
    if (reg == kStopKey) {
      if (gpUsed < gpLimit) stopRegister_ = static_cast<int>(kGpPool[gpUsed++]);
      continue;
    }
    if (reg >= kStackKey) {
      if (gpUsed + 2 <= gpLimit) stackCache_[reg - kStackKey] = {true, kGpPool[gpUsed], kGpPool[gpUsed + 1]};
      if (gpUsed + 2 <= gpLimit) gpUsed += 2;
      continue;
    }
    if (use.floating > use.integer && xmmUsed < xmmLimit)
      cached_.push_back({reg, {Home::Xmm, kXmmFirst + static_cast<uint32_t>(xmmUsed++)}});
    else if (use.floating <= use.integer && gpUsed < gpLimit)
      cached_.push_back({reg, {Home::Gp, kGpPool[gpUsed++]}});
  }
}

// ---- moving values ----------------------------------------------------------

void RegionTranslator::LoadGp(const x86::Gp &dst, Source s) {
  x86::Assembler &a = *a_;
  if (s.immediate) {
    a.mov(dst, Imm(static_cast<int32_t>(s.value)));
    return;
  }
  const Location l = LocationOf(s.value);
  if (l.home == Home::Gp) {
    if (l.id != dst.id()) a.mov(dst, Gp32(l.id));
  } else if (l.home == Home::Xmm) {
    a.movd(dst, Xmm(l.id));
  } else {
    a.mov(dst, Cell(s.value));
  }
}

Operand RegionTranslator::GpOperand(Source s, const x86::Gp &scratch) {
  if (s.immediate) return Imm(static_cast<int32_t>(s.value));
  const Location l = LocationOf(s.value);
  if (l.home == Home::Gp) return Gp32(l.id);
  if (l.home == Home::Xmm) {
    a_->movd(scratch, Xmm(l.id));
    return scratch;
  }
  return Cell(s.value);
}

void RegionTranslator::StoreGp(uint32_t reg, const x86::Gp &src) {
  const Location l = LocationOf(reg);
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
      a.mov(x86::edx, Imm(static_cast<int32_t>(s.value)));
      a.movd(dst, x86::edx);
    }
    return;
  }
  const Location l = LocationOf(s.value);
  if (l.home == Home::Xmm) {
    if (l.id != dst.id()) a.movaps(dst, Xmm(l.id));
  } else if (l.home == Home::Gp) {
    a.movd(dst, Gp32(l.id));
  } else {
    a.movss(dst, Cell(s.value));
  }
}

Operand RegionTranslator::XmmOperand(Source s, const x86::Xmm &scratch) {
  if (!s.immediate) {
    const Location l = LocationOf(s.value);
    if (l.home == Home::Xmm) return Xmm(l.id);
    if (l.home == Home::Memory) return Cell(s.value);
  }
  LoadXmm(scratch, s);
  return scratch;
}

void RegionTranslator::StoreXmm(uint32_t reg, const x86::Xmm &src) {
  const Location l = LocationOf(reg);
  if (l.home == Home::Xmm) {
    if (l.id != src.id()) a_->movaps(Xmm(l.id), src);
  } else if (l.home == Home::Gp) {
    a_->movd(Gp32(l.id), src);
  } else {
    a_->movss(Cell(reg), src);
  }
}

void RegionTranslator::MoveBits(uint32_t reg, Source s) {
  if (!s.immediate && s.value == reg) return;
  const Location l = LocationOf(reg);
  if (l.home == Home::Xmm) {
    LoadXmm(Xmm(l.id), s);
  } else if (l.home == Home::Gp) {
    LoadGp(Gp32(l.id), s);
  } else if (s.immediate) {
    a_->mov(Cell(reg), Imm(static_cast<int32_t>(s.value)));
  } else {
    LoadGp(x86::eax, s);
    a_->mov(Cell(reg), x86::eax);
  }
}

// ---- state at exits and calls out -------------------------------------

// Both use rcx and nothing else besides the cached registers.
void RegionTranslator::WriteBack() {
  for (const auto &[reg, l] : cached_) {
    if (l.home == Home::Gp) a_->mov(Cell(reg), Gp32(l.id));
    else a_->movss(Cell(reg), Xmm(l.id));
  }
  for (int which = 0; which < 2; ++which) {
    if (!stackCache_[which].cached) continue;
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&StackOf(which))));
    a_->mov(x86::dword_ptr(x86::rcx, JitLayout::kStackCount), Gp32(stackCache_[which].count));
  }
  if (budgetRegister_ >= 0) {
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.slice)));
    a_->mov(x86::qword_ptr(x86::rcx), x86::gpq(budgetRegister_));
  }
}

// Gives back budget taken for instructions that will not run.
void RegionTranslator::AddToBudget(uint32_t count) {
  if (budgetRegister_ >= 0) {
    a_->add(x86::gpq(budgetRegister_), Imm(count));
  } else {
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.slice)));
    a_->add(x86::qword_ptr(x86::rcx), Imm(count));
  }
}

void RegionTranslator::Reload() {
  for (const auto &[reg, l] : cached_) {
    if (l.home == Home::Gp) a_->mov(Gp32(l.id), Cell(reg));
    else a_->movss(Xmm(l.id), Cell(reg));
  }
  for (int which = 0; which < 2; ++which) {
    if (!stackCache_[which].cached) continue;
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&StackOf(which))));
    a_->mov(Gp32(stackCache_[which].count), x86::dword_ptr(x86::rcx, JitLayout::kStackCount));
    a_->mov(x86::gpq(stackCache_[which].elements), x86::qword_ptr(x86::rcx, JitLayout::kStackElements));
  }
  if (budgetRegister_ >= 0) {
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.slice)));
    a_->mov(x86::gpq(budgetRegister_), x86::qword_ptr(x86::rcx));
  }
  if (stopRegister_ >= 0) a_->mov(x86::gpq(stopRegister_), Imm(reinterpret_cast<uint64_t>(&cpu_.stopRequested)));
}

// Calls a function of the engine with its arguments in place. The caller
// writes back what the function may read (registers, compareValue) before
// and loads again what it may change after.
void RegionTranslator::CallOut(const void *function) {
  x86::Assembler &a = *a_;
  a.mov(x86::rax, Imm(reinterpret_cast<uint64_t>(function)));
  a.call(x86::rax);
}

void RegionTranslator::PollStop(const Label &onStop) {
  if (stopRegister_ >= 0) {
    a_->cmp(x86::byte_ptr(x86::gpq(stopRegister_)), 0);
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
    if (handToReference) {
      a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.handToReference)));
      a.mov(x86::byte_ptr(x86::rcx), 1);
    }
    WriteBack();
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
    a.jmp(epilogue_);
  });
  return label;
}

// An unconditional transfer; backward ones test the stop flag first.
void RegionTranslator::JumpTo(uint32_t target, uint32_t from) {
  const int t = IndexOf(target);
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
Label RegionTranslator::TakenLabel(uint32_t target, int i) {
  const int t = IndexOf(target);
  if (t < 0) return ExitTo(target, 0);
  if (target <= ins_[i].address && !s_.countsBudget) PollStop(ExitTo(ins_[i].address, RefundBefore(i)));
  return labels_[t];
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
    for (uint32_t ra : returnAddresses_) {
      a.cmp(x86::eax, Imm(static_cast<int32_t>(ra)));
      a.je(labels_[IndexOf(ra)]);
    }
    a.jmp(out);
  });
  return returnDispatch_;
}

void RegionTranslator::EmitPrologueAndEpilogue() {
  x86::Assembler &a = *a_;
  // Entered by a call from the engine loop with the entry label in rax.
  a.bind(prologue_);
  for (auto reg : {x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15}) a.push(reg);
  a.sub(x86::rsp, 8);  // keeps calls out 16-byte aligned
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame)));
  a.mov(x86::qword_ptr(x86::rcx, offsetof(JitFrame, entryStack)), x86::rsp);
  a.lea(x86::rdx, x86::ptr(x86::rsp, -static_cast<int32_t>(kNativeCallDepth * 16)));
  a.cmp(x86::rdx, x86::qword_ptr(x86::rcx, offsetof(JitFrame, stackFloor)));
  a.cmovb(x86::rdx, x86::qword_ptr(x86::rcx, offsetof(JitFrame, stackFloor)));
  a.mov(x86::qword_ptr(x86::rcx, offsetof(JitFrame, stackLimit)), x86::rdx);
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.regs)));
  a.mov(x86::r14, x86::qword_ptr(x86::rcx));
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
  a.mov(x86::r13d, x86::dword_ptr(x86::rcx));
  Reload();
  a.jmp(x86::rax);

  // Reached with the next pc in eax and the register file written back.
  a.bind(epilogue_);
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
  a.mov(x86::dword_ptr(x86::rcx), x86::r13d);
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame)));
  a.mov(x86::rsp, x86::qword_ptr(x86::rcx, offsetof(JitFrame, entryStack)));  // drops native call frames
  a.add(x86::rsp, 8);
  for (auto reg : {x86::r15, x86::r14, x86::r13, x86::r12, x86::rbp, x86::rbx}) a.pop(reg);
  a.ret();
}

void RegionTranslator::EmitBudgetCheck(int i) {
  const uint32_t n = blockLength_[i];
  Label shortOfBudget = a_->newLabel();
  if (budgetRegister_ >= 0) {
    a_->sub(x86::gpq(budgetRegister_), Imm(n));
  } else {
    a_->mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.slice)));
    a_->sub(x86::qword_ptr(x86::rcx), Imm(n));
  }
  a_->jb(shortOfBudget);
  const uint32_t pc = ins_[i].address;
  const Label block = labels_[i];
  // Fewer left in the slice than the block has. With the slice in a
  // register, the code takes the next slice itself, as the engine loop
  // would (a round trip through it costs as much as a thousand loop
  // iterations): the rest of the budget goes into the slice, and if that
  // pays for the block and no stop is requested, at most kBudgetSlice of
  // it stays there and the block starts again. Otherwise the engine loop
  // gets a slice of the whole budget, and tests the stop flag, or, when
  // the budget itself is short, lets the reference engine run the rest and
  // stop exactly where it ends. rcx and rdx hold nothing at a block's start.
  deferred_.push_back([this, shortOfBudget, n, pc, block] {
    x86::Assembler &a = *a_;
    a.bind(shortOfBudget);
    AddToBudget(n);
    Label exit = a.newLabel();
    if (budgetRegister_ >= 0) {
      const x86::Gp slice = x86::gpq(budgetRegister_);
      const uint64_t budget = reinterpret_cast<uint64_t>(&cpu_.budget);
      a.mov(x86::rcx, Imm(budget));
      a.add(slice, x86::qword_ptr(x86::rcx));
      a.mov(x86::qword_ptr(x86::rcx), Imm(0));
      a.cmp(slice, Imm(n));
      a.jb(exit);
      PollStop(exit);
      Label whole = a.newLabel();
      a.cmp(slice, Imm(kBudgetSlice));
      a.jbe(whole);
      a.lea(x86::rdx, x86::ptr(slice, -static_cast<int32_t>(kBudgetSlice)));
      a.mov(x86::rcx, Imm(budget));
      a.mov(x86::qword_ptr(x86::rcx), x86::rdx);
      a.mov(slice, Imm(kBudgetSlice));
      a.bind(whole);
      a.jmp(block);
    }
    a.bind(exit);
    a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame.shortBlock)));
    a.mov(x86::dword_ptr(x86::rcx), Imm(n));
    a.jmp(ExitTo(pc, 0, true));
  });
}

// ---- integer and float templates ------------------------------------------

void RegionTranslator::IntArithmetic(x86::Inst::Id inst, bool commutative, uint32_t d, Source a, Source b) {
  const Location l = LocationOf(d);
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
  const Location l = LocationOf(d);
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
  const Location l = LocationOf(d);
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

// ---- instruction templates -------------------------------------------------

Source SourceOf(const DecodedInstruction &d, const OperandRoles &roles, int k) {
  return {roles.roles[k] == Role::Immediate, d.operands[k]};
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

void RegionTranslator::EmitBranch(int i, const DecodedInstruction &d, ValueType type) {
  x86::Assembler &a = *a_;
  const auto op = static_cast<Opcode>(d.opcode);
  const Label taken = TakenLabel(d.operands[1], i);
  const Source v{false, d.operands[0]};
  if (type == ValueType::F) {
    a.movd(x86::xmm1, x86::r13d);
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
  const Operand against = knownCompare_ ? Operand(Imm(static_cast<int32_t>(knownCompareValue_))) : Operand(x86::r13d);
  if (value.isMem() && against.isImm()) a.cmp(value.as<x86::Mem>(), against.as<Imm>());
  else if (value.isMem()) a.cmp(value.as<x86::Mem>(), x86::r13d);
  else if (against.isImm()) a.cmp(value.as<x86::Gp>(), against.as<Imm>());
  else a.cmp(value.as<x86::Gp>(), x86::r13d);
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

// Any instruction, by the reference engine's handler: with the register
// file and compareValue in the instance, and on at the pc the handler
// returns (in eax), so an instruction without a template of its own runs
// as the reference engine runs it.
void RegionTranslator::EmitGeneric(int i) {
  x86::Assembler &a = *a_;
  WriteBack();
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
  a.mov(x86::dword_ptr(x86::rcx), x86::r13d);
  a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(&s_)));
  a.mov(x86::esi, Imm(static_cast<int32_t>(ins_[i].address)));
  CallOut(reinterpret_cast<const void *>(&JitStepInstruction));
  Reload();
  a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
  a.mov(x86::r13d, x86::dword_ptr(x86::rcx));
  knownCompare_ = false;
  const Label out = ExitDynamic(RefundAfter(i));
  PollStop(out);
  a.cmp(x86::eax, Imm(static_cast<int32_t>(ins_[i].address + ins_[i].size)));
  a.jne(out);
}

// Push value (eax after loading) onto a stack; at its room (a full chunk, or
// the memory limit's grant) the call out grows it or ends the run. Continues at `resume`.
void RegionTranslator::PushInline(int i, bool dataStack, Source value, uint32_t continuePc, const Label &resume) {
  x86::Assembler &a = *a_;
  IntVector &stack = dataStack ? cpu_.dataStack : cpu_.callStack;
  const uint64_t stackAddress = reinterpret_cast<uint64_t>(&stack);
  Label slow = a.newLabel();
  LoadGp(x86::eax, value);
  a.mov(x86::rdx, Imm(stackAddress));
  if (const StackCache &c = stackCache_[dataStack ? 1 : 0]; c.cached) {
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
  const uint32_t pc = ins_[i].address;
  const uint32_t refund = RefundAfter(i);
  deferred_.push_back([this, slow, dataStack, pc, continuePc, refund, resume] {
    x86::Assembler &a = *a_;
    a.bind(slow);
    WriteBack();
    a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&cpu_.compareValue)));
    a.mov(x86::dword_ptr(x86::rcx), x86::r13d);
    a.mov(x86::edx, x86::eax);
    a.mov(x86::rdi, Imm(reinterpret_cast<uint64_t>(&s_)));
    a.mov(x86::esi, Imm(dataStack ? 1 : 0));
    a.mov(x86::ecx, Imm(static_cast<int32_t>(pc)));
    a.mov(x86::r8d, Imm(static_cast<int32_t>(continuePc)));
    CallOut(reinterpret_cast<const void *>(&JitPushSlow));
    Reload();
    // A push that finds its stack full counts as executed, like any other.
    PollStop(ExitDynamic(refund));
    a.jmp(resume);
  });
}

// Pop into eax (0 from an empty stack, or a jump to onEmpty when given); a
// pop that shrinks the stack goes through the call out.
void RegionTranslator::PopInline(int, bool dataStack, const Label *onEmpty) {
  x86::Assembler &a = *a_;
  IntVector &stack = dataStack ? cpu_.dataStack : cpu_.callStack;
  const uint64_t stackAddress = reinterpret_cast<uint64_t>(&stack);
  Label slow = a.newLabel(), done = a.newLabel();
  a.mov(x86::rdx, Imm(stackAddress));
  if (const StackCache &c = stackCache_[dataStack ? 1 : 0]; c.cached) {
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

void RegionTranslator::EmitInstruction(int i) {
  x86::Assembler &a = *a_;
  const DecodedInstruction &d = ins_[i];
  if (leader_[i]) {
    a.bind(labels_[i]);
    knownCompare_ = false;
    if (s_.countsBudget) EmitBudgetCheck(i);
  }
  const Shape shape = ShapeOf(d.opcode, d.count);
  const OperandRoles roles = RolesOf(shape, kInstructionInfo[d.opcode].types, d.form);
  const ValueType type = DecodeForm(d.form).type;
  const uint32_t next = d.address + d.size;
  // The instructions with templates of their own; every other one (the
  // default) runs through EmitGeneric, which goes on where its handler says.
  switch (static_cast<Opcode>(d.opcode)) {
    case Opcode::Set: case Opcode::Add: case Opcode::Sub: case Opcode::Div: case Opcode::Mul:
    case Opcode::Mod: case Opcode::And: case Opcode::Or: case Opcode::Xor: case Opcode::Not:
    case Opcode::Band: case Opcode::Bor: case Opcode::Bxor: case Opcode::Bnot: case Opcode::Shl:
    case Opcode::Shr:
      return EmitBinary(i, d, type);
    case Opcode::Inc: case Opcode::Dec: case Opcode::Itf: case Opcode::Fti:
      if (roles.roles[0] != Role::Register) return;
      if (shape == Shape::InPlace) {
        if (type == ValueType::F && (d.opcode == static_cast<uint8_t>(Opcode::Inc) ||
                                     d.opcode == static_cast<uint8_t>(Opcode::Dec))) {
          const uint32_t reg = d.operands[0];
          const x86::Inst::Id inst = d.opcode == static_cast<uint8_t>(Opcode::Inc) ? x86::Inst::kIdAddss
                                                                                  : x86::Inst::kIdSubss;
          const Location l = LocationOf(reg);
          a.mov(x86::edx, Imm(static_cast<int32_t>(kFloatOne)));
          a.movd(x86::xmm1, x86::edx);
          if (l.home == Home::Xmm) {
            a.emit(inst, Xmm(l.id), x86::xmm1);
          } else {
            LoadXmm(x86::xmm0, Source{false, reg});
            a.emit(inst, x86::xmm0, x86::xmm1);
            StoreXmm(reg, x86::xmm0);
          }
          return;
        }
        return EmitInPlaceOrConvert(d, type, d.operands[0], d.operands[0]);
      }
      return EmitInPlaceOrConvert(d, type, d.operands[0], d.operands[1]);
    case Opcode::Cmp:
      if (roles.roles[0] == Role::Unused) return;
      {
        const Source s = SourceOf(d, roles, 0);
        LoadGp(x86::r13d, s);
        knownCompare_ = s.immediate;
        knownCompareValue_ = s.value;
      }
      return;
    case Opcode::Push:
      if (roles.roles[0] == Role::Unused) return;
      {
        Label resume = a.newLabel();
        PushInline(i, true, SourceOf(d, roles, 0), next, resume);
        a.bind(resume);
      }
      return;
    case Opcode::Pop:
      PopInline(i, true);
      return StoreGp(d.operands[0], x86::eax);
    case Opcode::Je: case Opcode::Jne: case Opcode::Jg: case Opcode::Jl: case Opcode::Jng: case Opcode::Jnl:
      if (roles.roles[1] != Role::Target) return;
      return EmitBranch(i, d, type);
    case Opcode::Jmp:
      return JumpTo(d.operands[0], d.address);
    case Opcode::Call: {
      Label resume = a.newLabel();
      PushInline(i, false, Source{true, next}, d.operands[0], resume);
      a.bind(resume);
      // A call target is always a place to test the stop flag (with a
      // budget, the end of each slice is).
      const Label out = ExitTo(d.operands[0], 0);
      if (!s_.countsBudget) PollStop(out);
      const int t = IndexOf(d.operands[0]);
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
      a.call(labels_[t]);
      // Back from a native return with the popped pc in eax: it is this
      // call's return address, as every native frame matches the VM frame
      // pushed with it; anything else goes through the return dispatch.
      a.cmp(x86::eax, Imm(static_cast<int32_t>(next)));
      a.jne(ReturnDispatch());
      return;
    }
    case Opcode::Ret: {
      // An empty call stack: the reference engine's ret, which goes to
      // address 0 or ends the run on the ret (ORBEL_setemptyretstop).
      const Label empty = a.newLabel();
      deferred_.push_back([this, empty, i] {
        a_->bind(empty);
        EmitGeneric(i);
        a_->jmp(ExitDynamic(RefundAfter(i)));
      });
      PopInline(i, false, &empty);
      a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(&s_.frame)));
      a.cmp(x86::rsp, x86::qword_ptr(x86::rcx, offsetof(JitFrame, entryStack)));
      a.je(ReturnDispatch());
      a.ret(8);
      return;
    }
    case Opcode::Aset:
    case Opcode::Aget:
      if (roles.roles[0] != Role::Register) return;
      return EmitArray(d, d.opcode == static_cast<uint8_t>(Opcode::Aset), SourceOf(d, roles, 2));
    case Opcode::In:
    case Opcode::Out:
      // Port traffic sees a stop request first.
      PollStop(ExitTo(d.address, RefundBefore(i)));
      return EmitGeneric(i);
    case Opcode::Exit:
      EmitGeneric(i);
      return;
    default:
      return EmitGeneric(i);
  }
}

bool RegionTranslator::Translate() {
  Decode();
  if (ins_.empty()) return false;
  FindBlocks();
  ChooseCachedRegisters();

  code_.init(Environment::host());
  code_.setErrorHandler(&errors_);
  x86::Assembler assembler(&code_);
  a_ = &assembler;
  prologue_ = assembler.newLabel();
  epilogue_ = assembler.newLabel();
  labels_.resize(ins_.size() + 1);
  for (auto &label : labels_) label = assembler.newLabel();

  EmitPrologueAndEpilogue();
  for (size_t i = 0; i < ins_.size(); ++i) {
    if (s_.GiveUpForStop()) return false;
    EmitInstruction(static_cast<int>(i));
  }
  // Falling off the window's end.
  assembler.bind(labels_[ins_.size()]);
  assembler.jmp(ExitTo(end_, 0));
  // Deferred code may defer more (a stub's exit).
  for (size_t k = 0; k < deferred_.size(); ++k) {
    if (s_.GiveUpForStop()) return false;
    auto emit = std::move(deferred_[k]);
    emit();
  }
  for (size_t i = 0; i < ins_.size(); ++i) {
    if (!entry_[i]) continue;
    Label stub = assembler.newLabel();
    assembler.bind(stub);
    assembler.lea(x86::rax, x86::ptr(labels_[i]));
    assembler.jmp(prologue_);
    entryStubs_.push_back({stub, ins_[i].address});
  }
  if (errors_.error != kErrorOk) return false;

  if (code_.flatten() != kErrorOk || code_.resolveUnresolvedLinks() != kErrorOk) return false;
  uint8_t *at = s_.arena.Tail();
  if (code_.relocateToBase(reinterpret_cast<uint64_t>(at)) != kErrorOk) return false;
  const size_t size = code_.codeSize();
  if (size > s_.arena.Left()) return false;
  std::vector<uint8_t> bytes(size);
  if (code_.copyFlattenedData(bytes.data(), size, CopySectionFlags::kPadSectionBuffer) != kErrorOk) return false;
  // The last chance to give up: the arena's protection changes cannot be cut short.
  if (s_.GiveUpForStop()) return false;
  const size_t base = s_.arena.Used();
  if (!s_.arena.Append(bytes.data(), size)) return false;
  for (const auto &[stub, pc] : entryStubs_) {
    uint32_t &slot = s_.entries[pc / 4];
    if (slot == 0) slot = static_cast<uint32_t>(base + code_.labelOffsetFromBase(stub) + 1);
  }
  return true;
}

}  // namespace

JitLimits &Limits() {
  static JitLimits limits;
  return limits;
}

bool TranslateRegion(JitState &state, uint32_t pc) {
  auto translator = std::make_shared<RegionTranslator>(state, pc);
  const bool translated = translator->Translate();
  if (state.abandoned) state.abandonedTranslation = std::move(translator);
  return translated;
}

}  // namespace orbelrt
