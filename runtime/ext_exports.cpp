// The extension exports of liborbelrt.so (orbelrt_ext.h), except the engine
// choice and the embedding calls (embed_exports.cpp). Calls that need a stopped instance do their work under the state
// lock while it is idle or paused (WhileStopped). No exception leaves them.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "lifecycle.h"
#include "snapshot.h"
#include "orbel/orbelrt_ext.h"

using namespace orbelrt;

namespace {

// True if `address` is the start of an instruction of the stream (which was
// validated at load time, so the size bytes chain to its end).
bool IsInstructionStart(const std::vector<uint8_t> &code, uint32_t address) {
  // The byte at offset + 2 of each instruction is its size. With sizes 4 and 8, address 6 moves
  // the offset 0, 4, 12 and is refused because 12 is not 6.
  size_t offset = 0;
  while (offset < address && offset < code.size()) offset += code[offset + 2];
  // The second test refuses the address just past the last instruction, which the walk also
  // reaches exactly.
  return offset == address && offset < code.size();
}

// Subtracts instead of adding first and count, so no sum can wrap. For size 16, first 10 takes a
// count of up to 6; first 16 is accepted only with count 0.
bool RangeInside(uint64_t first, uint64_t count, uint64_t size) { return first <= size && count <= size - first; }

// Copies text to a host's reason buffer, NUL-ended and cut to its size.
void CopyReason(std::string_view text, char *reason, int32_t reasonSize) {
  if (reason == nullptr || reasonSize <= 0) return;
  // One byte is kept for the NUL: a buffer of 4 gets the first three characters, and a buffer of 1
  // only the NUL.
  const size_t n = std::min(text.size(), static_cast<size_t>(reasonSize) - 1);
  std::memcpy(reason, text.data(), n);
  reason[n] = '\0';
}

}  // namespace

extern "C" {

ORBELRT_API void ORBEL_setuserdata(ORBEL_cpu *cpu, void *data) {
  // Needs no lock, so it also works during a run. The release store pairs with the acquire load in
  // ORBEL_getuserdata: a thread that reads the pointer there also sees what was written to the
  // data before it was set.
  if (cpu != nullptr) CpuOf(cpu)->userData.store(data, std::memory_order_release);
}

ORBELRT_API void *ORBEL_getuserdata(ORBEL_cpu *cpu) {
  return cpu != nullptr ? CpuOf(cpu)->userData.load(std::memory_order_acquire) : nullptr;
}

ORBELRT_API int32_t ORBEL_getruninfo(ORBEL_cpu *cpu, ORBEL_runinfo *info) {
  if (cpu == nullptr || info == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  std::lock_guard lock(c.stateLock);
  // A single step is not shown as a run: the host sees the phase the step started from.
  const Phase phase = c.phase == Phase::Stepping ? c.reported.steppingFrom : c.phase;
  info->state = phase == Phase::Idle ? ORBEL_STATE_IDLE : phase == Phase::Paused ? ORBEL_STATE_PAUSED : ORBEL_STATE_RUNNING;
  // The end comes from c.reported under the lock, not from the fields an engine works on, so this
  // call can answer during a run too.
  info->reason = c.reported.end.reason;
  info->pc = c.reported.end.pc;
  info->exitValue = c.reported.end.exitValue;
  info->executed = c.reported.end.executed;
  return 1;
}

ORBELRT_API int32_t ORBEL_wait(ORBEL_cpu *cpu, int32_t milliseconds) {
  if (cpu == nullptr) return 0;
  try {
    return WaitForStop(*CpuOf(cpu), milliseconds) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

ORBELRT_API int32_t ORBEL_setbudget(ORBEL_cpu *cpu, uint64_t instructions) {
  if (cpu == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  return WhileStopped(c, [&] {
           c.budget = instructions;
           // Zero switches the budget off, so a budget of no instructions cannot be asked for.
           c.budgetSet = instructions != 0;
           // Engines count c.budget down as they dispatch, so the amount as set is kept separately
           // for ORBEL_getbudget.
           c.reported.budget = instructions;
         })
             ? 1
             : 0;
}

ORBELRT_API uint64_t ORBEL_getbudget(ORBEL_cpu *cpu) {
  if (cpu == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  std::lock_guard lock(c.stateLock);
  // This is the budget as the host set it, not what is left of it.
  return c.budgetSet ? c.reported.budget : 0;
}

ORBELRT_API int32_t ORBEL_getstate(ORBEL_cpu *cpu, ORBEL_cpustate *state) {
  if (cpu == nullptr || state == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  return WhileStopped(c, [&] {
           // The fields are read under one hold of the lock, so they describe the same moment.
           // During a run they could not be trusted to agree, since the dispatch loop keeps pc in
           // a machine register.
           state->pc = c.pc;
           state->compareValue = c.compareValue;
           state->registerCount = static_cast<uint32_t>(c.registers.size());
           state->callDepth = c.callStack.Count();
           state->dataDepth = c.dataStack.Count();
           state->codeLength = static_cast<uint32_t>(c.code.size());
         })
             ? 1
             : 0;
}

ORBELRT_API int32_t ORBEL_getregisters(ORBEL_cpu *cpu, uint32_t first, uint32_t count, uint32_t *values) {
  if (cpu == nullptr || (values == nullptr && count != 0)) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  bool inside = false;
  const bool stopped = WhileStopped(c, [&] {
    inside = RangeInside(first, count, c.registers.size());
    // With count 0 values may be null, and memcpy must not get a null pointer even for zero bytes.
    // A range that does not fit copies nothing rather than a part.
    if (inside && count != 0) std::memcpy(values, c.registers.data() + first, count * sizeof(uint32_t));
  });
  return stopped && inside ? 1 : 0;
}

ORBELRT_API int32_t ORBEL_setregisters(ORBEL_cpu *cpu, uint32_t first, uint32_t count, const uint32_t *values) {
  if (cpu == nullptr || (values == nullptr && count != 0)) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  bool inside = false;
  const bool stopped = WhileStopped(c, [&] {
    inside = RangeInside(first, count, c.registers.size());
    // Writes straight into the register file, so the next run or step continues with these values.
    // A range that does not fit changes no register.
    if (inside && count != 0) std::memcpy(c.registers.data() + first, values, count * sizeof(uint32_t));
  });
  return stopped && inside ? 1 : 0;
}

ORBELRT_API int32_t ORBEL_getstack(ORBEL_cpu *cpu, int32_t stack, uint32_t count, uint32_t *values) {
  if (cpu == nullptr || (stack != ORBEL_STACK_CALL && stack != ORBEL_STACK_DATA) ||
      (values == nullptr && count != 0))
    return -1;
  VirtualCpu &c = *CpuOf(cpu);
  const IntVector &v = stack == ORBEL_STACK_CALL ? c.callStack : c.dataStack;
  // At most INT32_MAX values, so that the count fits the result.
  uint32_t copied = 0;
  const bool stopped = WhileStopped(c, [&] {
    copied = std::min({count, v.Count(), uint32_t{INT32_MAX}});
    // Copies from the highest index down: with five values on the stack and count 2, the host gets
    // those at indexes 4 and 3.
    for (uint32_t i = 0; i < copied; ++i) values[i] = v.At(v.Count() - 1 - i);
  });
  // An empty stack gives 0, while -1 means bad arguments or a running instance.
  return stopped ? static_cast<int32_t>(copied) : -1;
}

ORBELRT_API int64_t ORBEL_getarraylength(ORBEL_cpu *cpu, uint32_t handle) {
  if (cpu == nullptr) return -1;
  VirtualCpu &c = *CpuOf(cpu);
  // Stays -1 if the instance is running and the lambda never executes.
  int64_t length = -1;
  WhileStopped(c, [&] { length = c.arrays.LengthOf(handle); });
  return length;
}

ORBELRT_API int32_t ORBEL_getarray(ORBEL_cpu *cpu, uint32_t handle, uint32_t first, uint32_t count,
                                   uint32_t *values) {
  if (cpu == nullptr || (values == nullptr && count != 0)) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  bool inside = false;
  WhileStopped(c, [&] {
    const int64_t length = c.arrays.LengthOf(handle);
    // A negative length means there is no such array. It must be refused before the cast, which
    // would turn it into a huge size that nearly any range fits.
    inside = length >= 0 && RangeInside(first, count, static_cast<uint64_t>(length));
    if (inside)
      for (uint32_t i = 0; i < count; ++i) values[i] = c.arrays.Get(handle, first + i);
  });
  return inside ? 1 : 0;
}

ORBELRT_API int32_t ORBEL_step(ORBEL_cpu *cpu) {
  if (cpu == nullptr) return 0;
  try {
    return StepOnce(*CpuOf(cpu)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

ORBELRT_API int32_t ORBEL_setbreakpoint(ORBEL_cpu *cpu, uint32_t address) {
  if (cpu == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  bool set = false;
  try {
    WhileStopped(c, [&] {
      // Only instruction starts are accepted, because a run with breakpoints replaces the opcode
      // byte at each listed address; inside an instruction that would overwrite an operand or its
      // size.
      if (!IsInstructionStart(c.code, address)) return;
      // The byte map, one byte per byte of code, is created with the first breakpoint, so
      // instances without any pay nothing for it.
      if (c.breakpoints.empty()) c.breakpoints.assign(c.code.size(), 0);
      // Setting the same breakpoint twice succeeds but lists it once. ORBEL_clearbreakpoint
      // removes a single entry, so a second one would be left behind.
      if (c.breakpoints[address] == 0) {
        // The list grows first because push_back can throw; the byte is then still 0 and agrees
        // with the list.
        c.breakpointAddresses.push_back(address);
        c.breakpoints[address] = 1;
      }
      set = true;
    });
  } catch (...) {  // no memory for the breakpoint bytes
    return 0;
  }
  return set ? 1 : 0;
}

ORBELRT_API int32_t ORBEL_clearbreakpoint(ORBEL_cpu *cpu, uint32_t address) {
  if (cpu == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  bool cleared = false;
  WhileStopped(c, [&] {
    // Without breakpoints the map is empty, so the size test refuses every address before it is
    // indexed.
    if (address >= c.breakpoints.size() || c.breakpoints[address] == 0) return;
    c.breakpoints[address] = 0;
    // The last entry overwrites the removed one, so the order is not kept: clearing 0 from 0, 8,
    // 20 leaves 20, 8. The search must succeed, since a set byte means the address is listed.
    std::vector<uint32_t> &list = c.breakpointAddresses;
    *std::find(list.begin(), list.end(), address) = list.back();
    list.pop_back();
    cleared = true;
    // Without breakpoints a run takes the plain loop again.
    if (list.empty()) std::vector<uint8_t>().swap(c.breakpoints);
  });
  return cleared ? 1 : 0;
}

ORBELRT_API void ORBEL_clearbreakpoints(ORBEL_cpu *cpu) {
  if (cpu == nullptr) return;
  VirtualCpu &c = *CpuOf(cpu);
  WhileStopped(c, [&] {
    // Swapping with an empty vector gives the memory back, which clear() need not do. Both
    // containers go together, as the map and the list must name the same addresses.
    std::vector<uint8_t>().swap(c.breakpoints);
    std::vector<uint32_t>().swap(c.breakpointAddresses);
  });
}

ORBELRT_API int32_t ORBEL_validate(const void *image, int32_t length, char *reason, int32_t reasonSize) {
  try {
    // A negative length is read as 0; the bare cast would make it an enormous size.
    const LoadedImage loaded =
        ReadImage(static_cast<const uint8_t *>(image), length < 0 ? 0 : static_cast<size_t>(length));
    CopyReason(loaded.message, reason, reasonSize);
    return loaded.status == ImageStatus::Ok ? 1 : 0;
  } catch (...) {
    // The text is a literal copied into the host's own buffer, so reporting the failure needs no
    // memory.
    CopyReason("out of memory", reason, reasonSize);
    return 0;
  }
}

ORBELRT_API int32_t ORBEL_trysetcode(ORBEL_cpu *cpu, const void *image, int32_t length) {
  return ORBEL_trysetcodereason(cpu, image, length, nullptr, 0);
}

ORBELRT_API int32_t ORBEL_trysetcodereason(ORBEL_cpu *cpu, const void *image, int32_t length, char *reason,
                                           int32_t reasonSize) {
  if (cpu == nullptr) {
    CopyReason("no instance", reason, reasonSize);
    return 0;
  }
  // Declared outside the try block so that the handler can set it and the copy below serves both
  // outcomes.
  std::string why;
  bool loaded = false;
  try {
    loaded = LoadImage(*CpuOf(cpu), static_cast<const uint8_t *>(image), length < 0 ? 0 : static_cast<size_t>(length),
                       true, &why);
  } catch (...) {
    why = "out of memory";
  }
  // Success writes an empty string, so the host does not find an older reason in its buffer.
  CopyReason(loaded ? "" : why.c_str(), reason, reasonSize);
  return loaded ? 1 : 0;
}

ORBELRT_API int64_t ORBEL_snapshot(ORBEL_cpu *cpu, void *buffer, uint64_t capacity) {
  if (cpu == nullptr) return -1;
  VirtualCpu &c = *CpuOf(cpu);
  int64_t size = -1;
  try {
    WhileStopped(c, [&] {
      const uint64_t needed = SnapshotSize(c);
      // A null or too small buffer is left untouched, yet the size is still returned. With 500
      // bytes needed and a capacity of 400 the result is 500, so the host must compare it with its
      // capacity to know whether anything was written.
      if (buffer != nullptr && capacity >= needed) WriteSnapshot(c, static_cast<uint8_t *>(buffer));
      size = static_cast<int64_t>(needed);
    });
  } catch (...) {  // the lock could not be taken
    return -1;
  }
  return size;
}

ORBELRT_API int32_t ORBEL_restore(ORBEL_cpu *cpu, const void *bytes, uint64_t length, char *reason,
                                  int32_t reasonSize) {
  if (cpu == nullptr) {
    CopyReason("no instance", reason, reasonSize);
    return 0;
  }
  VirtualCpu &c = *CpuOf(cpu);
  std::string why;
  bool restored = false;
  try {
    std::lock_guard lock(c.stateLock);
    // WhileStopped would not do here: it also admits a paused instance, and a restore is accepted
    // only when idle. The length test matters where size_t is narrower than 64 bits and the cast
    // below would cut the value.
    if (c.phase != Phase::Idle) why = "the instance is not idle";
    else if (length > SIZE_MAX) why = "too long for this host";
    else restored = RestoreSnapshot(c, static_cast<const uint8_t *>(bytes), static_cast<size_t>(length), &why);
  } catch (...) {
    why = "out of memory";
  }
  CopyReason(restored ? "" : why.c_str(), reason, reasonSize);
  return restored ? 1 : 0;
}

}  // extern "C"
