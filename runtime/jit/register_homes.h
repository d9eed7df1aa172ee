// Where values live while a region runs: the most used VM registers
// (weighted by loop depth) in machine registers, integer ones in general
// registers and float ones in SSE registers, and, competing for the same
// general registers, the stack counts and element pointers of the stacks
// the region uses, the budget slice and the stop flag's address. Everything
// else lives in memory (the register file, the instance).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "jit_state.h"
#include "region_plan.h"

namespace orbelrt::jit {

enum class Home : uint8_t { Memory, Gp, Xmm };
struct Location {
  Home home = Home::Memory;
  uint32_t id = 0;  // machine register id
};

// A stack whose count and element pointer live in general registers while
// the region runs (written back and reloaded as VM registers are).
struct StackHome {
  bool cached = false;
  uint32_t count = 0, elements = 0;  // register ids
};

struct RegisterHomes {
  std::vector<std::pair<uint32_t, Location>> cached;  // VM register, where it lives
  StackHome stacks[2];                                // call stack, data stack
  int budgetRegister = -1;  // with a budget: the general register that holds the slice, or -1
  int stopRegister = -1;    // the general register that holds &cpu.stopRequested, or -1

  Location LocationOf(uint32_t reg) const {
    // At most 24 entries: a scan beats hashing here.
    for (const auto &[cachedReg, location] : cached)
      if (cachedReg == reg) return location;
    return Location{};
  }
};

// Homes for the region's values within the limits the tests may lower;
// where it can, a value lives where the first of `neighbours` (the homes of
// translated regions this one jumps to) that keeps it in a register of
// the same kind keeps it.
RegisterHomes ChooseRegisterHomes(const RegionPlan &plan, bool countsBudget, const JitLimits &limits,
                                  const std::vector<const RegisterHomes *> &neighbours = {});

}  // namespace orbelrt::jit
