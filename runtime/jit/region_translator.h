// The emitter of one region: from its plan and register homes to x86-64
// code with asmjit, one template per opcode and form, jumps inside the
// window direct, everything else an exit to the engine loop with the pc to
// go on at. Its parts live in files by job:
//   region_translator.cpp   the walk over the region and the finished code
//   value_moves.cpp         moving values between their homes; write-back and reload
//   exits_and_budgets.cpp   prologue, epilogue, exits, stop tests, budget checks
//   templates_arithmetic.cpp, templates_control.cpp, templates_memory.cpp,
//   templates_calls_out.cpp the templates by instruction group
//   stack_tops.cpp          the top of the data stack kept in registers
//
// Every exit and every call out first writes the homes back, so the
// register file in memory is exact wherever anything outside the region
// can look at it; after a call out they are loaded again.
//
// Everything the code addresses is the register file (operands checked by
// the validator), the stacks (count checked against capacity), the array
// slots and elements (handle, generation and index checked as ArrayTable
// does), and fields of this instance and its JitState, whose addresses are
// constants of the translation.
#pragma once

#include <asmjit/x86.h>

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "jit_layout.h"
#include "jit_registers.h"
#include "jit_state.h"
#include "region_plan.h"
#include "register_homes.h"

namespace orbelrt::jit {

using asmjit::Imm;
using asmjit::Label;
using asmjit::Operand;

// An operand's value: a VM register or an immediate.
struct Source {
  bool immediate;
  uint32_t value;
};
inline Source SourceOf(const DecodedInstruction &d, const OperandRoles &roles, int k) {
  return {roles.roles[k] == Role::Immediate, d.operands[k]};
}

// Records the first assembler error instead of throwing.
class ErrorRecorder : public asmjit::ErrorHandler {
 public:
  asmjit::Error error = asmjit::kErrorOk;
  void handleError(asmjit::Error err, const char *, asmjit::BaseEmitter *) override {
    if (error == asmjit::kErrorOk) error = err;
  }
};

// Which homes a call from translated code needs in memory before it and
// loads again after it. Everything, for exits and the calls out to the
// reference engine; for a direct call, the VM registers the callee can see
// (`cells`), the stack counts if it reads them, and whatever lives in a
// register the call may change (the ABI's caller-saved ones).
struct SaveSet {
  bool everything = true;
  std::vector<uint32_t> cells;
  bool stackCounts = false;
};

// Where a region's code starts in the arena: a multiple of this, so that
// alignment within the region (AlignCode) is alignment in memory.
inline constexpr size_t kRegionAlignment = 64;

class RegionTranslator {
 public:
  RegionTranslator(JitState &state, RegionPlan plan, RegisterHomes homes)
      : s_(state), cpu_(state.cpu), plan_(std::move(plan)), homes_(std::move(homes)) {}

  // Emits and installs the region; false when it cannot (code cap reached,
  // assembler failure).
  bool Translate();

 private:
  void EmitInstruction(int i);
  void AlignCode(uint32_t alignment);

  // ---- value_moves.cpp ----
  static x86::Mem Cell(uint32_t reg) { return x86::dword_ptr(kRegisterFile, static_cast<int32_t>(reg * 4)); }
  static x86::Gp Gp32(uint32_t id) { return x86::gpd(id); }
  static x86::Xmm Xmm(uint32_t id) { return x86::xmm(id); }
  void LoadGp(const x86::Gp &dst, Source s);
  Operand GpOperand(Source s, const x86::Gp &scratch);
  void StoreGp(uint32_t reg, const x86::Gp &src);
  void LoadXmm(const x86::Xmm &dst, Source s);
  Operand XmmOperand(Source s, const x86::Xmm &scratch);
  void StoreXmm(uint32_t reg, const x86::Xmm &src);
  void MoveBits(uint32_t reg, Source s);
  void WriteBack(const SaveSet &set = SaveSet{});
  void Reload(const SaveSet &set = SaveSet{});
  void HandOverHomes(const RegisterHomes &to);

  // ---- exits_and_budgets.cpp ----
  void EmitPrologueAndEpilogue();
  void Charge(uint32_t n, const Label &shortOfBudget);
  void EmitBudgetCheck(int i);
  void AddToBudget(uint32_t count);
  void CallOut(const void *function);
  void PollStop(const Label &onStop);
  Label ExitTo(uint32_t pc, uint32_t refund, bool handToReference = false);
  Label ExitDynamic(uint32_t refund);
  void LinkStatic(uint32_t pc);
  void LinkDirect(uint32_t pc, const JitState::LinkTarget &target);
  void LinkDynamic();
  void EnterLinked();
  void DropNativeFrames(const x86::Gp &scratch);
  void JumpTo(uint32_t target, uint32_t from);
  Label TakenLabel(uint32_t target, int i);
  Label ReturnDispatch();

  // ---- templates_arithmetic.cpp ----
  void IntArithmetic(x86::Inst::Id inst, bool commutative, uint32_t d, Source a, Source b);
  void IntShift(x86::Inst::Id inst, uint32_t d, Source a, Source b);
  void IntDivide(bool isSigned, bool modulo, uint32_t d, Source a, Source b);
  void IntLogic(Opcode op, uint32_t d, Source a, Source b);
  void FloatArithmetic(x86::Inst::Id inst, uint32_t d, Source a, Source b);
  void EmitBinary(int i, const DecodedInstruction &d, ValueType type);
  void EmitFloatStep(const DecodedInstruction &d);
  void EmitInPlaceOrConvert(const DecodedInstruction &d, ValueType type, uint32_t dst, uint32_t src);
  void EmitCompare(const DecodedInstruction &d, const OperandRoles &roles);

  // ---- templates_control.cpp ----
  void EmitBranch(int i, const DecodedInstruction &d, ValueType type);
  void EmitCall(int i, const DecodedInstruction &d);
  void EmitReturn(int i);

  // ---- templates_memory.cpp ----
  void EmitArray(const DecodedInstruction &d, bool store, Source index);
  void PushInline(int i, bool dataStack, Source value, uint32_t continuePc, const Label &resume,
                  const std::vector<Source> &tops = {});
  void PopInline(int i, bool dataStack, const Label *onEmpty = nullptr);
  IntVector &StackOf(int which) { return which ? cpu_.dataStack : cpu_.callStack; }

  // ---- templates_calls_out.cpp ----
  void EmitGeneric(int i);
  void EmitPort(int i, const DecodedInstruction &d);
  void EmitSelectPort(const DecodedInstruction &d, const OperandRoles &roles);
  void EmitArrayNew(const DecodedInstruction &d, const OperandRoles &roles);
  void EmitArrayFree(const DecodedInstruction &d);
  void DirectCall(const void *function, const SaveSet &set);

  // ---- stack_tops.cpp ----
  void StackTopsBefore(int i);
  void StoreAllStackTops();
  void EmitPush(int i, const DecodedInstruction &d, const OperandRoles &roles);
  void EmitPop(int i, const DecodedInstruction &d);
  std::vector<Source> TopsForCallee(int t);
  Label PopEntry(int t, const std::vector<Source> &tops, bool paid);
  Label StoringTops(const Label &target, const std::vector<Source> &tops);
  void PushSlowPath(const Label &slow, int i, bool dataStack, Source value, uint32_t continuePc,
                    const Label &resume, std::vector<Source> tops);
  int CalleePops(int t) const;
  bool TopIsTaken(int i) const;
  void PlanPopEntries();
  Label AfterPops(int index);
  void StoreTops(const std::vector<Source> &tops);
  void StoreDeepestTops(size_t count);
  void StoreTopsNaming(uint32_t reg);

  JitState &s_;
  VirtualCpu &cpu_;
  const RegionPlan plan_;
  const RegisterHomes homes_;

  ErrorRecorder errors_;
  asmjit::CodeHolder code_;
  x86::Assembler *a_ = nullptr;
  std::vector<Label> labels_;  // per instruction, and one past the last
  std::vector<Label> chargedLabels_;  // per block start: after its budget check
  Label prologue_, epilogue_, returnDispatch_;
  struct EntryStub {
    Label stub, linked;
    int index;
  };
  std::vector<EntryStub> entryStubs_;
  std::map<std::tuple<uint32_t, uint32_t, bool>, Label> staticExits_;
  std::map<uint32_t, Label> dynamicExits_;
  // Code out of line (exits, slow paths), emitted after the region's body.
  std::vector<std::function<void()>> deferred_;
  // compareValue is known to be this constant (since a cmp with an
  // immediate in the same block).
  bool knownCompare_ = false;
  uint32_t knownCompareValue_ = 0;
  // Pushes of the current block not yet in memory, deepest first
  // (stack_tops.cpp), and the labels after the leading pops of callees.
  std::vector<Source> stackTops_;
  int checkedPushes_ = 0;  // pushes ahead whose room the first of their run checked
  std::map<int, Label> afterPops_;
};

}  // namespace orbelrt::jit
