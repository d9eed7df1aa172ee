// Choosing the homes of a region's values: uses weighted by loop depth (1,
// 16, 256, 4096), the heaviest first into the machine registers there are.
#include "register_homes.h"

#include <algorithm>
#include <unordered_map>

#include "jit_registers.h"

namespace orbelrt::jit {

RegisterHomes ChooseRegisterHomes(const RegionPlan &plan, bool countsBudget, const JitLimits &limits) {
  RegisterHomes homes;
  // Loop depth of each instruction: the backward jumps that span it.
  const size_t n = plan.instructions.size();
  std::vector<int> depthDelta(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!HasTarget(plan.instructions[i])) continue;
    const int t = plan.IndexOf(TargetOf(plan.instructions[i]));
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
    const DecodedInstruction &d = plan.instructions[i];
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
    const auto op = static_cast<Opcode>(plan.instructions[i].opcode);
    if (op == Opcode::Call || op == Opcode::Ret) uses[kStackKey].integer += 2 * weight;
    if (op == Opcode::Push || op == Opcode::Pop) uses[kStackKey + 1].integer += 2 * weight;
    // The stop flag is tested at backward jumps, calls and returns.
    const bool backward = plan.IsBackward(i);
    if (!countsBudget && (backward || op == Opcode::Call || op == Opcode::Ret)) uses[kStopKey].integer += weight;
  }
  std::vector<std::pair<double, uint32_t>> order;
  for (const auto &[reg, use] : uses) order.push_back({use.integer + use.floating, reg});
  std::sort(order.begin(), order.end(), [](const auto &x, const auto &y) {
    return x.first != y.first ? x.first > y.first : x.second < y.second;
  });
  const size_t gpLimit = std::min<size_t>(limits.gp, std::size(kGpHomes));
  const size_t xmmLimit = std::min<size_t>(limits.xmm, kXmmHomeCount);
  size_t gpUsed = 0, xmmUsed = 0;
  // The budget is counted at every block: it comes first.
  if (countsBudget && gpLimit > 0) homes.budgetRegister = static_cast<int>(kGpHomes[gpUsed++]);
  for (const auto &[weight, reg] : order) {
    const Use &use = uses[reg];
    if (reg == kStopKey) {
      if (gpUsed < gpLimit) homes.stopRegister = static_cast<int>(kGpHomes[gpUsed++]);
      continue;
    }
    if (reg >= kStackKey) {
      if (gpUsed + 2 <= gpLimit) homes.stacks[reg - kStackKey] = {true, kGpHomes[gpUsed], kGpHomes[gpUsed + 1]};
      if (gpUsed + 2 <= gpLimit) gpUsed += 2;
      continue;
    }
    if (use.floating > use.integer && xmmUsed < xmmLimit)
      homes.cached.push_back({reg, {Home::Xmm, kXmmHomeFirst + static_cast<uint32_t>(xmmUsed++)}});
    else if (use.floating <= use.integer && gpUsed < gpLimit)
      homes.cached.push_back({reg, {Home::Gp, kGpHomes[gpUsed++]}});
  }
  return homes;
}

}  // namespace orbelrt::jit
