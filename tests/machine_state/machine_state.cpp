/*
 * Compares two stopped instances in two ways: in place, for a quick yes or no, or by capturing
 * each as plain data and describing what differs. CaptureState, the Same functions and
 * StateDifferences each list the parts by hand, so a new part of the state has to be added to all
 * of them or their answers drift apart. Nothing here locks, so an instance must not run while it
 * is read.
 */
#include "machine_state.h"

#include <cstring>
#include <sstream>

namespace orbelrt::enginetest {
namespace {

// Reads by index instead of popping, so the instance keeps its stack and can be resumed after a
// capture.
std::vector<uint32_t> Values(const IntVector &stack) {
  std::vector<uint32_t> values;
  values.reserve(stack.Count());
  for (uint32_t i = 0; i < stack.Count(); ++i) values.push_back(stack.At(i));
  return values;
}

// "name: 3 and 4 values, first difference at 2: 0000000a and 0000000b".
void CompareValues(std::ostream &out, const char *name, const std::vector<uint32_t> &want,
                   const std::vector<uint32_t> &got) {
  if (want == got) return;
  out << name << ": " << want.size() << " and " << got.size() << " values";
  // Stops at the shorter list. When one is a prefix of the other, only the counts are printed, as
  // in "3 and 4 values".
  for (size_t i = 0; i < want.size() && i < got.size(); ++i)
    if (want[i] != got[i]) {
      // std::hex stays in force on the stream, so std::dec has to follow or later counts and
      // indexes would print in hexadecimal.
      out << ", first difference at " << i << ": " << std::hex << want[i] << " and " << got[i] << std::dec;
      break;
    }
  out << "\n";
}

bool SameValues(const IntVector &a, const IntVector &b) {
  if (a.Count() != b.Count()) return false;
  for (uint32_t i = 0; i < a.Count(); ++i)
    if (a.At(i) != b.At(i)) return false;
  return true;
}

bool SameArrays(const ArrayTable &a, const ArrayTable &b) {
  // The free list is compared too, since its order decides which slot the next array gets. Equal
  // slot counts also keep SlotAt(i) in range for both tables below.
  if (a.SlotCount() != b.SlotCount() || a.FreeSlots() != b.FreeSlots()) return false;
  for (uint32_t i = 0; i < a.SlotCount(); ++i) {
    const ArrayTable::SlotView x = a.SlotAt(i), y = b.SlotAt(i);
    if (x.handle != y.handle || x.live != y.live) return false;
    if (!x.live) continue;  // a free slot's elements are not part of the state
    if (x.length != y.length) return false;
    // An empty array may have no element pointer, and memcmp must not be given a null one even for
    // zero bytes.
    if (x.length != 0 && std::memcmp(x.elements, y.elements, size_t{x.length} * sizeof(uint32_t)) != 0) return false;
  }
  return true;
}

// The unary plus promotes a uint8_t such as the end reason to int, so it prints as a number and
// not as a character.
template <typename T>
void CompareField(std::ostream &out, const char *name, const T &want, const T &got) {
  if (!(want == got)) out << name << ": " << +want << " and " << +got << "\n";
}

}  // namespace

MachineState CaptureState(const VirtualCpu &cpu) {
  MachineState s;
  s.pc = cpu.pc;
  s.compareValue = cpu.compareValue;
  s.selectedPort = cpu.ports.selected;
  s.registers = cpu.registers;
  s.callStack = Values(cpu.callStack);
  s.dataStack = Values(cpu.dataStack);
  for (uint32_t i = 0; i < cpu.arrays.SlotCount(); ++i) {
    const ArrayTable::SlotView slot = cpu.arrays.SlotAt(i);
    ArraySlot captured{slot.handle, slot.live, {}};
    // A free slot keeps an empty list, so the defaulted comparison of ArraySlot ignores leftover
    // elements just as SameArrays does.
    if (slot.live) captured.elements.assign(slot.elements, slot.elements + slot.length);
    s.arrays.push_back(std::move(captured));
  }
  s.freeSlots = cpu.arrays.FreeSlots();
  s.endReason = cpu.lastEnd.reason;
  s.endPc = cpu.lastEnd.pc;
  s.exitValue = cpu.lastEnd.exitValue;
  s.executed = cpu.lastEnd.executed;
  s.budgetLeft = cpu.budget;
  return s;
}

// The single values come first and the arrays last, so a cheap mismatch ends the comparison before
// the long walks.
bool SameProgramState(const VirtualCpu &a, const VirtualCpu &b) {
  return a.pc == b.pc && a.compareValue == b.compareValue && a.ports.selected == b.ports.selected &&
         a.registers == b.registers && SameValues(a.callStack, b.callStack) && SameValues(a.dataStack, b.dataStack) &&
         SameArrays(a.arrays, b.arrays);
}

bool SameState(const VirtualCpu &a, const VirtualCpu &b) {
  return a.lastEnd.reason == b.lastEnd.reason && a.lastEnd.pc == b.lastEnd.pc &&
         a.lastEnd.exitValue == b.lastEnd.exitValue && a.lastEnd.executed == b.lastEnd.executed &&
         a.budget == b.budget && SameProgramState(a, b);
}

// same_state_test.cpp searches the text for these part names, so a renamed label must be changed
// there too.
std::string StateDifferences(const MachineState &want, const MachineState &got) {
  std::ostringstream out;
  CompareField(out, "end reason", want.endReason, got.endReason);
  CompareField(out, "end pc", want.endPc, got.endPc);
  CompareField(out, "exit value", want.exitValue, got.exitValue);
  CompareField(out, "executed", want.executed, got.executed);
  CompareField(out, "budget left", want.budgetLeft, got.budgetLeft);
  CompareField(out, "pc", want.pc, got.pc);
  CompareField(out, "compared value", want.compareValue, got.compareValue);
  CompareField(out, "selected port", want.selectedPort, got.selectedPort);
  CompareValues(out, "registers", want.registers, got.registers);
  CompareValues(out, "call stack", want.callStack, got.callStack);
  CompareValues(out, "data stack", want.dataStack, got.dataStack);
  if (want.arrays.size() != got.arrays.size())
    out << "array slots: " << want.arrays.size() << " and " << got.arrays.size() << "\n";
  for (size_t i = 0; i < want.arrays.size() && i < got.arrays.size(); ++i) {
    const ArraySlot &w = want.arrays[i], &g = got.arrays[i];
    if (w == g) continue;
    out << "array slot " << i << ": handle " << std::hex << w.handle << " and " << g.handle << std::dec << ", "
        << (w.live ? "live" : "free") << " and " << (g.live ? "live" : "free") << "\n";
    // Prints nothing when the slots differ only in handle or live flag.
    CompareValues(out, "  its elements", w.elements, g.elements);
    break;  // the first slot that differs says enough
  }
  // Can differ while every slot matches, if the same slots were freed in another order.
  CompareValues(out, "free array slots", want.freeSlots, got.freeSlots);
  return out.str();
}

}  // namespace orbelrt::enginetest
