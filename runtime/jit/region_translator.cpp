// Translation of one region of the validated stream: plan it
// (region_plan.cpp), choose the homes of its values (register_homes.cpp),
// emit each instruction's template, then the code out of line and the entry
// stubs, and copy the result into the code arena.
#include "region_translator.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace orbelrt::jit {

using asmjit::Imm;
using asmjit::kErrorOk;

// A fresh slice pays for any charge (at most a region's instructions and
// those of a callee's first charge), so a charge started again after a
// refill runs.
static_assert(2 * kRegionInstructions <= kBudgetSlice);

void RegionTranslator::EmitInstruction(int i) {
  x86::Assembler &a = *a_;
  const DecodedInstruction &d = plan_.instructions[i];
  StackTopsBefore(i);
  if (plan_.leader[i]) {
    // A loop's head or a procedure starts a 64-byte line, so that a short
    // loop's code does not straddle more lines than it needs (and its
    // speed does not depend on what code comes before it).
    if (plan_.hotHead[i]) AlignCode(64);
    a.bind(labels_[i]);
    knownCompare_ = false;
    if (s_.countsBudget && plan_.chargeStart[i]) EmitBudgetCheck(i);
    a.bind(chargedLabels_[i]);
  }
  const Shape shape = ShapeOf(d.opcode, d.count);
  const OperandRoles roles = RolesOf(shape, kInstructionInfo[d.opcode].types, d.form);
  const ValueType type = DecodeForm(d.form).type;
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
      return EmitPush(i, d, roles);
    case Opcode::Pop:
      return EmitPop(i, d);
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

// Pads with no-op instructions up to the next multiple of `alignment`
// (at most kRegionAlignment) from the region's start, which is aligned in
// the arena.
void RegionTranslator::AlignCode(uint32_t alignment) {
  static constexpr uint8_t kNops[][9] = {
      {0x90}, {0x66, 0x90}, {0x0F, 0x1F, 0x00}, {0x0F, 0x1F, 0x40, 0x00}, {0x0F, 0x1F, 0x44, 0x00, 0x00},
      {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}, {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
      {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}};
  const size_t at = a_->offset();
  for (size_t left = (alignment - at % alignment) % alignment; left > 0;) {
    const size_t n = std::min<size_t>(left, std::size(kNops));
    a_->embed(kNops[n - 1], n);
    left -= n;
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
  chargedLabels_.resize(plan_.instructions.size());
  for (auto &label : chargedLabels_) label = assembler.newLabel();

  EmitPrologueAndEpilogue();
  for (size_t i = 0; i < plan_.instructions.size(); ++i) {
    if (s_.GiveUpForStop()) return false;
    EmitInstruction(static_cast<int>(i));
  }
  // Falling off the window's end.
  StoreAllStackTops();
  assembler.bind(labels_[plan_.instructions.size()]);
  assembler.jmp(ExitTo(plan_.end, 0));
  // Deferred code may defer more (a stub's exit).
  for (size_t k = 0; k < deferred_.size(); ++k) {
    if (s_.GiveUpForStop()) return false;
    auto emit = std::move(deferred_[k]);
    emit();
  }
  // Each entry has a linked entry, where other regions' exits come in
  // (with the register file in memory): it loads this region's homes and
  // goes to the block; and a stub for the engine loop, which goes there
  // through the prologue.
  for (size_t i = 0; i < plan_.instructions.size(); ++i) {
    if (!plan_.entry[i]) continue;
    Label linked = assembler.newLabel(), stub = assembler.newLabel();
    assembler.bind(linked);
    Reload();
    assembler.jmp(labels_[i]);
    assembler.bind(stub);
    assembler.lea(kEntryAddress, x86::ptr(linked));
    assembler.jmp(prologue_);
    entryStubs_.push_back({stub, linked, static_cast<int>(i)});
  }
  if (errors_.error != kErrorOk) return false;

  if (code_.flatten() != kErrorOk || code_.resolveUnresolvedLinks() != kErrorOk) return false;
  // The code starts at the next multiple of kRegionAlignment in the arena;
  // the bytes before it (traps, never run) are the region's too.
  uint8_t *const tail = s_.arena.Place(kRegionAlignment - 1 + code_.codeSize());
  if (tail == nullptr) return false;
  const size_t pad = (kRegionAlignment - reinterpret_cast<uintptr_t>(tail) % kRegionAlignment) % kRegionAlignment;
  uint8_t *const at = tail + pad;
  if (code_.relocateToBase(reinterpret_cast<uint64_t>(at)) != kErrorOk) return false;
  const size_t size = pad + code_.codeSize();
  if (size > s_.arena.Room()) return false;
  std::vector<uint8_t> bytes(size, 0xCC);
  if (code_.copyFlattenedData(bytes.data() + pad, size - pad, asmjit::CopySectionFlags::kPadSectionBuffer) != kErrorOk)
    return false;
  auto offsetOf = [&](const Label &label) { return static_cast<uint32_t>(pad + code_.labelOffsetFromBase(label)); };
  // Its record is made first, so that every region in the arena has one.
  const size_t instructionCount = plan_.instructions.size();
  JitState::Region region{plan_.instructions.front().address, plan_.end, tail, size, {}, offsetOf(labels_[instructionCount])};
  for (size_t i = 0; i < instructionCount; ++i)
    if (code_.isLabelBound(labels_[i])) region.blocks.push_back({plan_.instructions[i].address, offsetOf(labels_[i])});
  s_.regions.reserve(s_.regions.size() + 1);
  // The last chance to give up: the arena's protection changes cannot be cut short.
  if (s_.GiveUpForStop()) return false;
  const size_t base = s_.arena.TailOffset();
  if (!s_.arena.Append(bytes.data(), size)) return false;
  s_.regions.push_back(std::move(region));
  const auto homes = std::make_shared<const RegisterHomes>(homes_);
  for (const auto &[stub, linked, i] : entryStubs_) {
    const uint32_t pc = plan_.instructions[size_t(i)].address;
    uint32_t &slot = s_.entries[pc / 4];
    if (slot != 0) continue;
    slot = static_cast<uint32_t>(base + offsetOf(stub) + 1);
    s_.links[pc / 4] = reinterpret_cast<uint64_t>(tail + offsetOf(linked));
    s_.linkTargets[pc] = {tail + offsetOf(labels_[size_t(i)]), homes};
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
  // The regions translated before that this one may jump to directly.
  std::vector<const jit::RegisterHomes *> neighbours;
  auto neighbour = [&](uint32_t target) {
    const auto found = state.linkTargets.find(target);
    if (found != state.linkTargets.end() && plan.IndexOf(target) < 0) neighbours.push_back(found->second.homes.get());
  };
  for (const DecodedInstruction &d : plan.instructions)
    if (jit::HasTarget(d)) neighbour(jit::TargetOf(d));
  neighbour(plan.end);
  jit::RegisterHomes homes = jit::ChooseRegisterHomes(plan, state.countsBudget, Limits(), neighbours);
  // A translation that gives up for a stop is torn down at the next run.
  auto translator = std::make_shared<jit::RegionTranslator>(state, std::move(plan), std::move(homes));
  const bool translated = translator->Translate();
  if (state.abandoned) state.abandonedTranslation = std::move(translator);
  return translated;
}

}  // namespace orbelrt
