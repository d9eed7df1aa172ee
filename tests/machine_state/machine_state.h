// The whole state of a stopped instance, as every engine must leave it, and
// the comparison of two such states. Plain data with no test framework, so
// that the engine tests and the fuzz targets compare the same things.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "virtual_cpu.h"

namespace orbelrt::enginetest {

// One slot of the array table: the handle it has (or gives next, when
// free) and, while live, its elements.
struct ArraySlot {
  uint32_t handle = 0;
  bool live = false;
  std::vector<uint32_t> elements;

  bool operator==(const ArraySlot &) const = default;
};

struct MachineState {
  uint32_t pc = 0;
  uint32_t compareValue = 0;
  uint32_t selectedPort = 0;
  std::vector<uint32_t> registers;
  std::vector<uint32_t> callStack;  // bottom first
  std::vector<uint32_t> dataStack;  // bottom first
  std::vector<ArraySlot> arrays;    // every slot of the table, in order
  std::vector<uint32_t> freeSlots;  // as the table keeps them: the last is reused first
  // How the last run ended (ORBEL_getruninfo), and the budget left.
  uint8_t endReason = 0;
  uint32_t endPc = 0;
  uint32_t exitValue = 0;
  uint64_t executed = 0;
  uint64_t budgetLeft = 0;

  bool operator==(const MachineState &) const = default;
};

// The state of an instance whose worker is stopped or idle.
MachineState CaptureState(const VirtualCpu &cpu);

// Whether two stopped or idle instances have the same state: the same as
// CaptureState(a) == CaptureState(b), read in place without copying the
// register file, the stacks and the arrays (the fuzz targets compare after
// every stop, and copying was most of their time). Capture both only to
// print what differs.
bool SameState(const VirtualCpu &a, const VirtualCpu &b);
// The same but for how the last run ended and the budget left (endReason,
// endPc, exitValue, executed, budgetLeft): the program's state alone, which
// runs that stopped in different ways can still share.
bool SameProgramState(const VirtualCpu &a, const VirtualCpu &b);

// One line per part that differs, naming the first differing value; ""
// when the states are the same.
std::string StateDifferences(const MachineState &want, const MachineState &got);

}  // namespace orbelrt::enginetest
