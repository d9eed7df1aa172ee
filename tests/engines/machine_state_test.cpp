// The state capture and its comparison: two instances in the same state
// compare equal, and a change to any one part of an instance (an array
// element, a handle's generation, the order of the free slots, a stack
// value, the selected port, how the run ended) is reported by name.
#include <gtest/gtest.h>

#include <functional>

#include "machine_state.h"

namespace orbelrt::enginetest {
namespace {

// Two arrays, the first freed and made again (a new generation), a third
// freed: one free slot.
void Arrange(VirtualCpu &cpu) {
  cpu.registers[1] = cpu.arrays.Create(3);
  cpu.registers[2] = cpu.arrays.Create(2);
  cpu.arrays.Set(cpu.registers[2], 1, 77);
  cpu.arrays.Release(cpu.registers[1]);
  cpu.registers[1] = cpu.arrays.Create(3);
  cpu.arrays.Release(cpu.arrays.Create(1));
  cpu.callStack.Push(12);
  cpu.dataStack.Push(5);
  cpu.pc = 24;
  cpu.lastEnd = RunEnd{ORBEL_END_BUDGET, 24, 0, 9};
}

struct Change {
  const char *part;  // what the report must name
  std::function<void(VirtualCpu &)> apply;
};

TEST(MachineState, EachPartThatDiffersIsNamed) {
  const Change changes[] = {
      {"pc", [](VirtualCpu &cpu) { cpu.pc = 36; }},
      {"compared value", [](VirtualCpu &cpu) { cpu.compareValue = 1; }},
      {"selected port", [](VirtualCpu &cpu) { cpu.ports.selected = 4; }},
      {"registers", [](VirtualCpu &cpu) { cpu.registers.back() = 1; }},
      {"call stack", [](VirtualCpu &cpu) { cpu.callStack.Push(0); }},
      {"data stack", [](VirtualCpu &cpu) { cpu.dataStack.Pop(), cpu.dataStack.Push(6); }},
      {"its elements", [](VirtualCpu &cpu) { cpu.arrays.Set(cpu.registers[2], 0, 1); }},
      {"array slot 0", [](VirtualCpu &cpu) {  // same elements, a later generation
         cpu.arrays.Release(cpu.registers[1]);
         cpu.registers[1] = cpu.arrays.Create(3);
         cpu.arrays.Release(cpu.arrays.Create(1));  // the free slots as they were
       }},
      {"array slots", [](VirtualCpu &cpu) { cpu.arrays.Create(0), cpu.arrays.Create(0); }},
      {"free array slots", [](VirtualCpu &cpu) { cpu.arrays.Create(0); }},
      {"end reason", [](VirtualCpu &cpu) { cpu.lastEnd.reason = ORBEL_END_PAUSED; }},
      {"end pc", [](VirtualCpu &cpu) { cpu.lastEnd.pc = 0; }},
      {"exit value", [](VirtualCpu &cpu) { cpu.lastEnd.exitValue = 3; }},
      {"executed", [](VirtualCpu &cpu) { cpu.lastEnd.executed = 8; }},
      {"budget left", [](VirtualCpu &cpu) { cpu.budget = 2; }},
  };
  VirtualCpu reference;
  Arrange(reference);
  const MachineState want = CaptureState(reference);
  ASSERT_EQ(want.arrays.size(), 3u);
  ASSERT_EQ(want.freeSlots.size(), 1u);
  for (const Change &change : changes) {
    VirtualCpu cpu;
    Arrange(cpu);
    EXPECT_EQ(StateDifferences(want, CaptureState(cpu)), "") << "before " << change.part;
    change.apply(cpu);
    const std::string report = StateDifferences(want, CaptureState(cpu));
    EXPECT_NE(report.find(change.part), std::string::npos) << change.part << ": " << report;
  }
}

}  // namespace
}  // namespace orbelrt::enginetest
