/*
 * Divides a program's memory limit into the bytes in use, the room granted to each stack and the
 * unclaimed rest. A grant is just the gap between a stack's room and its count, so it is worked
 * out afresh from the stacks. Growth tries the unclaimed bytes first and takes grants back only
 * when those fall short.
 */
#include "memory_limit.h"

#include <algorithm>

namespace orbelrt {
namespace {

constexpr uint64_t kCellBytes = 4;

uint64_t Granted(const IntVector &stack) { return uint64_t{stack.Room() - stack.Count()} * kCellBytes; }

// Bytes under the limit that neither the use nor a grant holds.
uint64_t Unclaimed(const VirtualCpu &cpu) {
  const uint64_t claimed = MemoryUse(cpu) + Granted(cpu.callStack) + Granted(cpu.dataStack);
  // The use may exceed a limit that was set late, and the unsigned difference would then wrap to a
  // huge allowance.
  return cpu.memoryLimit > claimed ? cpu.memoryLimit - claimed : 0;
}

void TakeBackGrant(IntVector &stack) { stack.SetCountCap(stack.Count()); }

}  // namespace

uint64_t MemoryUse(const VirtualCpu &cpu) {
  return (uint64_t{cpu.registers.size()} + cpu.arrays.LiveElements() + cpu.callStack.Count() +
          cpu.dataStack.Count()) *
         kCellBytes;
}

bool GrantStackRoom(VirtualCpu &cpu, IntVector &stack) {
  IntVector &other = &stack == &cpu.callStack ? cpu.dataStack : cpu.callStack;
  TakeBackGrant(stack);  // what is left of its own, if any
  uint64_t unclaimed = Unclaimed(cpu);
  if (unclaimed < kCellBytes) {
    TakeBackGrant(other);
    unclaimed = Unclaimed(cpu);
    if (unclaimed < kCellBytes) return false;
  }
  // Up to the storage it has, or one more chunk when it is full.
  const uint32_t count = stack.Count();
  // With 10 values in storage for 64, 54 are wanted; if 20 bytes are unclaimed, 5 are granted and
  // the cap becomes 15.
  const uint64_t wanted = count < stack.Capacity() ? stack.Capacity() - count : stack.Chunk();
  const uint64_t grant = std::min(unclaimed / kCellBytes, wanted);
  // The cap stays below 0xFFFFFFFF, which ResetStackGrants uses for no cap.
  stack.SetCountCap(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{count} + grant, 0xFFFFFFFEu)));
  return true;
}

bool MemoryFits(VirtualCpu &cpu, uint64_t bytes) {
  if (cpu.memoryLimit == 0) return true;
  if (Unclaimed(cpu) >= bytes) return true;
  TakeBackGrant(cpu.callStack);
  TakeBackGrant(cpu.dataStack);
  return Unclaimed(cpu) >= bytes;
}

void ResetStackGrants(VirtualCpu &cpu) {
  const uint32_t none = 0xFFFFFFFFu;
  cpu.callStack.SetCountCap(cpu.memoryLimit == 0 ? none : cpu.callStack.Count());
  cpu.dataStack.SetCountCap(cpu.memoryLimit == 0 ? none : cpu.dataStack.Count());
}

void SetMemoryLimit(VirtualCpu &cpu, uint64_t bytes) {
  cpu.memoryLimit = bytes;
  ResetStackGrants(cpu);
}

}  // namespace orbelrt
