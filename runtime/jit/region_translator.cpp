// Translation of one region of the validated stream: plan it
// (region_plan.cpp), choose the homes of its values (register_homes.cpp),
// emit each instruction's template, then the code out of line and the entry
// stubs, and copy the result into the code arena.
#include "region_translator.h"

#include <memory>
#include <utility>
#include <vector>

namespace orbelrt::jit {

using asmjit::Imm;
using asmjit::kErrorOk;

// A fresh slice pays for any block, so a block started again after a refill
// runs.
static_assert(kRegionInstructions <= kBudgetSlice);

void RegionTranslator::EmitInstruction(int i) {
  x86::Assembler &a = *a_;
  const DecodedInstruction &d = plan_.instructions[i];
  if (plan_.leader[i]) {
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
                                     d.opcode == static_cast<uint8_t>(Opcode::Dec)))
          return EmitFloatStep(d);
        return EmitInPlaceOrConvert(d, type, d.operands[0], d.operands[0]);
      }
      return EmitInPlaceOrConvert(d, type, d.operands[0], d.operands[1]);
    case Opcode::Cmp:
      return EmitCompare(d, roles);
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
    case Opcode::Call:
      return EmitCall(i, d);
    case Opcode::Ret:
      return EmitReturn(i);
    case Opcode::Aset:
    case Opcode::Aget:
      if (roles.roles[0] != Role::Register) return;
      return EmitArray(d, d.opcode == static_cast<uint8_t>(Opcode::Aset), SourceOf(d, roles, 2));
    case Opcode::In:
    case Opcode::Out:
      return EmitPort(i, d);
    case Opcode::Siop:
      return EmitSelectPort(d, roles);
    case Opcode::Anew:
      return EmitArrayNew(d, roles);
    case Opcode::Afree:
      return EmitArrayFree(d);
    default:
      return EmitGeneric(i);
  }
}

bool RegionTranslator::Translate() {
  // Both can fail for want of memory, and then the assembler would be
  // left detached: its errors reach no handler and the code holder is empty.
  if (code_.init(asmjit::Environment::host()) != kErrorOk) return false;
  code_.setErrorHandler(&errors_);
  x86::Assembler assembler;
  if (code_.attach(&assembler) != kErrorOk) return false;
  a_ = &assembler;
  prologue_ = assembler.newLabel();
  epilogue_ = assembler.newLabel();
  labels_.resize(plan_.instructions.size() + 1);
  for (auto &label : labels_) label = assembler.newLabel();

  EmitPrologueAndEpilogue();
  for (size_t i = 0; i < plan_.instructions.size(); ++i) {
    if (s_.GiveUpForStop()) return false;
    EmitInstruction(static_cast<int>(i));
  }
  // Falling off the window's end.
  assembler.bind(labels_[plan_.instructions.size()]);
  assembler.jmp(ExitTo(plan_.end, 0));
  // Deferred code may defer more (a stub's exit).
  for (size_t k = 0; k < deferred_.size(); ++k) {
    if (s_.GiveUpForStop()) return false;
    auto emit = std::move(deferred_[k]);
    emit();
  }
  for (size_t i = 0; i < plan_.instructions.size(); ++i) {
    if (!plan_.entry[i]) continue;
    Label stub = assembler.newLabel();
    assembler.bind(stub);
    assembler.lea(kEntryAddress, x86::ptr(labels_[i]));
    assembler.jmp(prologue_);
    entryStubs_.push_back({stub, plan_.instructions[i].address});
  }
  if (errors_.error != kErrorOk) return false;

  if (code_.flatten() != kErrorOk || code_.resolveUnresolvedLinks() != kErrorOk) return false;
  uint8_t *at = s_.arena.Place(code_.codeSize());
  if (at == nullptr || code_.relocateToBase(reinterpret_cast<uint64_t>(at)) != kErrorOk) return false;
  const size_t size = code_.codeSize();
  if (size > s_.arena.Room()) return false;
  std::vector<uint8_t> bytes(size);
  if (code_.copyFlattenedData(bytes.data(), size, asmjit::CopySectionFlags::kPadSectionBuffer) != kErrorOk)
    return false;
  // Its record is made first, so that every region in the arena has one.
  const size_t instructionCount = plan_.instructions.size();
  JitState::Region region{plan_.instructions.front().address, plan_.end, at, size, {},
                          static_cast<uint32_t>(code_.labelOffsetFromBase(labels_[instructionCount]))};
  for (size_t i = 0; i < instructionCount; ++i)
    if (code_.isLabelBound(labels_[i]))
      region.blocks.push_back({plan_.instructions[i].address, static_cast<uint32_t>(code_.labelOffsetFromBase(labels_[i]))});
  s_.regions.reserve(s_.regions.size() + 1);
  // The last chance to give up: the arena's protection changes cannot be cut short.
  if (s_.GiveUpForStop()) return false;
  const size_t base = s_.arena.TailOffset();
  if (!s_.arena.Append(bytes.data(), size)) return false;
  s_.regions.push_back(std::move(region));
  for (const auto &[stub, pc] : entryStubs_) {
    uint32_t &slot = s_.entries[pc / 4];
    if (slot == 0) slot = static_cast<uint32_t>(base + code_.labelOffsetFromBase(stub) + 1);
  }
  return true;
}

}  // namespace orbelrt::jit

namespace orbelrt {

JitLimits &Limits() {
  static JitLimits limits;
  return limits;
}

bool TranslateRegion(JitState &state, uint32_t pc) {
  jit::RegionPlan plan = jit::PlanRegion(state.code, state.codeSize, pc);
  if (plan.instructions.empty()) return false;
  jit::RegisterHomes homes = jit::ChooseRegisterHomes(plan, state.countsBudget, Limits());
  // A translation that gives up for a stop is torn down at the next run.
  auto translator = std::make_shared<jit::RegionTranslator>(state, std::move(plan), std::move(homes));
  const bool translated = translator->Translate();
  if (state.abandoned) state.abandonedTranslation = std::move(translator);
  return translated;
}

}  // namespace orbelrt
