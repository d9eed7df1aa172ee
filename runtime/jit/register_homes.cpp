// Choosing the homes of a region's values: uses weighted by loop depth (1,
// 16, 256, 4096), the heaviest first into the machine registers there are.
#include "register_homes.h"

#include <algorithm>
#include <unordered_map>

#include "jit_registers.h"

namespace orbelrt::jit {

RegisterHomes ChooseRegisterHomes(const RegionPlan &plan, bool countsBudget, const JitLimits &limits,
                                  const std::vector<const RegisterHomes *> &neighbours) {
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
  // The budget slice competes too: each charge is a read and a write of
  // it, which in memory costs about what two uses of a VM register do.
  constexpr uint32_t kStackKey = 0xFFFFFFFEu, kStopKey = 0xFFFFFFFDu, kBudgetKey = 0xFFFFFFFCu;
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
    if (countsBudget && plan.chargeStart[i]) uses[kBudgetKey].integer += 2 * weight;
  }
  std::vector<std::pair<double, uint32_t>> order;
  for (const auto &[reg, use] : uses) order.push_back({use.integer + use.floating, reg});
  std::sort(order.begin(), order.end(), [](const auto &x, const auto &y) {
    return x.first != y.first ? x.first > y.first : x.second < y.second;
  });
  const size_t gpLimit = std::min<size_t>(limits.gp, std::size(kGpHomes));
  const size_t xmmLimit = std::min<size_t>(limits.xmm, kXmmHomeCount);
  // First which candidates get a machine register (the heaviest, as many
  // as there are), then which register: the one a neighbour keeps the same
  // value in where it is free, so that a direct link to that neighbour
  // moves nothing, else the next free one in order.
  size_t gpUsed = 0, xmmUsed = 0;
  enum class Kind : uint8_t { Gp, Xmm, Stack, Stop, Budget };
  std::vector<std::pair<uint32_t, Kind>> chosen;  // in order of weight
  for (const auto &[weight, reg] : order) {
    const Use &use = uses[reg];
    if (reg == kStopKey || reg == kBudgetKey) {
      if (gpUsed < gpLimit) chosen.push_back({reg, reg == kStopKey ? Kind::Stop : Kind::Budget}), ++gpUsed;
    } else if (reg >= kStackKey) {
      if (gpUsed + 2 <= gpLimit) chosen.push_back({reg, Kind::Stack}), gpUsed += 2;
    } else if (use.floating > use.integer && xmmUsed < xmmLimit) {
      chosen.push_back({reg, Kind::Xmm}), ++xmmUsed;
    } else if (use.floating <= use.integer && gpUsed < gpLimit) {
      chosen.push_back({reg, Kind::Gp}), ++gpUsed;
    }
  }
  // The slice, once it has a register, takes the first one free (a
  // callee-saved one where it can): it is counted across calls, which
  // write back and load again only the caller-saved homes.
  std::stable_partition(chosen.begin(), chosen.end(), [](const auto &c) { return c.second == Kind::Budget; });
  std::vector<uint8_t> gpTaken(std::size(kGpHomes), 0), xmmTaken(kXmmHomeCount, 0);
  // The place among the allowed homes of a free general register, or -1.
  auto freeGp = [&](uint32_t id) {
    for (size_t k = 0; k < gpLimit; ++k)
      if (kGpHomes[k] == id) return gpTaken[k] ? -1 : static_cast<int>(k);
    return -1;
  };
  auto takeGp = [&](uint32_t id) {
    const int k = freeGp(id);
    if (k >= 0) gpTaken[size_t(k)] = 1;
    return k >= 0;
  };
  auto takeXmm = [&](uint32_t id) {
    if (id < kXmmHomeFirst || id - kXmmHomeFirst >= xmmLimit || xmmTaken[id - kXmmHomeFirst]) return false;
    return xmmTaken[id - kXmmHomeFirst] = 1, true;
  };
  auto nextGp = [&] {
    for (size_t k = 0; k < gpLimit; ++k)
      if (!gpTaken[k]) return gpTaken[k] = 1, kGpHomes[k];
    return ~0u;  // not reached: the counts above leave one for each
  };
  auto nextXmm = [&] {
    for (size_t k = 0; k < xmmLimit; ++k)
      if (!xmmTaken[k]) return xmmTaken[k] = 1, kXmmHomeFirst + static_cast<uint32_t>(k);
    return ~0u;
  };
  std::vector<Location> placed(chosen.size());
  std::vector<StackHome> stacks(chosen.size());
  std::vector<uint8_t> done(chosen.size(), 0);
  for (size_t c = 0; c < chosen.size(); ++c) {
    const auto [reg, kind] = chosen[c];
    for (const RegisterHomes *neighbour : neighbours) {
      if (kind == Kind::Gp || kind == Kind::Xmm) {
        const Location there = neighbour->LocationOf(reg);
        if (there.home == (kind == Kind::Gp ? Home::Gp : Home::Xmm) &&
            (kind == Kind::Gp ? takeGp(there.id) : takeXmm(there.id))) {
          placed[c] = there;
          done[c] = 1;
        }
      } else if (kind == Kind::Stack) {
        const StackHome &there = neighbour->stacks[reg - kStackKey];
        if (there.cached && freeGp(there.count) >= 0 && freeGp(there.elements) >= 0) {
          takeGp(there.count);
          takeGp(there.elements);
          stacks[c] = there;
          done[c] = 1;
        }
      } else {
        const int there = kind == Kind::Stop ? neighbour->stopRegister : neighbour->budgetRegister;
        if (there >= 0 && takeGp(static_cast<uint32_t>(there))) {
          placed[c] = {Home::Gp, static_cast<uint32_t>(there)};
          done[c] = 1;
        }
      }
      if (done[c]) break;
    }
  }
  for (size_t c = 0; c < chosen.size(); ++c) {
    const auto [reg, kind] = chosen[c];
    if (!done[c]) {
      if (kind == Kind::Xmm) {
        placed[c] = {Home::Xmm, nextXmm()};
      } else if (kind == Kind::Stack) {
        const uint32_t count = nextGp();
        stacks[c] = {true, count, nextGp()};
      } else {
        placed[c] = {Home::Gp, nextGp()};
      }
    }
    if (kind == Kind::Stop) homes.stopRegister = static_cast<int>(placed[c].id);
    else if (kind == Kind::Budget) homes.budgetRegister = static_cast<int>(placed[c].id);
    else if (kind == Kind::Stack) homes.stacks[reg - kStackKey] = stacks[c];
    else homes.cached.push_back({reg, placed[c]});
  }
  return homes;
}

}  // namespace orbelrt::jit
