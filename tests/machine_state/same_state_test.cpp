// The in-place comparison of two instances must agree with comparing their
// captured states: every part that CaptureState takes, changed on one of
// two equal instances, makes SameState false and StateDifferences name it;
// the parts of how a run ended leave SameProgramState true.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "machine_state.h"

namespace orbelrt::enginetest {
namespace {

// Two instances alike in every part: a register file of 300, values on both
// stacks, two live arrays and a freed one, a finished run.
void MakeAlike(VirtualCpu &cpu) {
  cpu.registers.assign(300, 0);
  cpu.registers[7] = 42;
  cpu.pc = 12;
  cpu.compareValue = 3;
  cpu.ports.selected = 2;
  ASSERT_TRUE(cpu.callStack.Push(20));
  ASSERT_TRUE(cpu.dataStack.Push(5));
  ASSERT_TRUE(cpu.dataStack.Push(6));
  const uint32_t first = cpu.arrays.Create(4);
  const uint32_t freed = cpu.arrays.Create(2);
  const uint32_t third = cpu.arrays.Create(3);
  cpu.arrays.Set(first, 1, 9);
  cpu.arrays.Set(third, 2, 8);
  ASSERT_TRUE(cpu.arrays.Release(freed));
  cpu.lastEnd.reason = ORBEL_END_BUDGET;
  cpu.lastEnd.pc = 12;
  cpu.lastEnd.executed = 100;
  cpu.budget = 0;
}

struct Change {
  const char *part;
  bool programState;  // part of the program's state (not of how the run ended)
  std::function<void(VirtualCpu &)> apply;
};

const Change kChanges[] = {
    {"pc", true, [](VirtualCpu &cpu) { cpu.pc = 16; }},
    {"compared value", true, [](VirtualCpu &cpu) { cpu.compareValue = 4; }},
    {"selected port", true, [](VirtualCpu &cpu) { cpu.ports.selected = 3; }},
    {"registers", true, [](VirtualCpu &cpu) { cpu.registers[299] = 1; }},
    {"registers", true, [](VirtualCpu &cpu) { cpu.registers.push_back(0); }},
    {"call stack", true, [](VirtualCpu &cpu) { cpu.callStack.Push(20); }},
    {"data stack", true, [](VirtualCpu &cpu) { cpu.dataStack.Pop(); cpu.dataStack.Push(7); }},
    {"array slot", true, [](VirtualCpu &cpu) { cpu.arrays.Set(cpu.arrays.SlotAt(2).handle, 0, 1); }},
    {"array slot", true, [](VirtualCpu &cpu) { cpu.arrays.Create(0); }},
    {"array slot", true, [](VirtualCpu &cpu) { cpu.arrays.Release(cpu.arrays.SlotAt(0).handle); }},
    // The freed slot taken again: the same slot count, another handle.
    {"array slot", true, [](VirtualCpu &cpu) { cpu.arrays.Create(2); }},
    {"end reason", false, [](VirtualCpu &cpu) { cpu.lastEnd.reason = ORBEL_END_PROGRAM; }},
    {"end pc", false, [](VirtualCpu &cpu) { cpu.lastEnd.pc = 0; }},
    {"exit value", false, [](VirtualCpu &cpu) { cpu.lastEnd.exitValue = 1; }},
    {"executed", false, [](VirtualCpu &cpu) { cpu.lastEnd.executed = 99; }},
    {"budget left", false, [](VirtualCpu &cpu) { cpu.budget = 1; }},
};

TEST(SameState, AlikeInstancesAreTheSame) {
  VirtualCpu a, b;
  MakeAlike(a);
  MakeAlike(b);
  EXPECT_TRUE(SameState(a, b));
  EXPECT_TRUE(SameProgramState(a, b));
  EXPECT_EQ(StateDifferences(CaptureState(a), CaptureState(b)), "");
}

TEST(SameState, EveryCapturedPartCounts) {
  for (const Change &change : kChanges) {
    SCOPED_TRACE(change.part);
    VirtualCpu a, b;
    MakeAlike(a);
    MakeAlike(b);
    change.apply(b);
    EXPECT_FALSE(SameState(a, b));
    EXPECT_EQ(SameProgramState(a, b), !change.programState);
    EXPECT_NE(CaptureState(a), CaptureState(b));
    EXPECT_NE(StateDifferences(CaptureState(a), CaptureState(b)).find(change.part), std::string::npos);
  }
}

}  // namespace
}  // namespace orbelrt::enginetest
