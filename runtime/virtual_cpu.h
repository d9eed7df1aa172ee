// VirtualCpu: one runtime instance with its program, registers, stacks,
// arrays, ports and worker thread.
#pragma once

#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "array_table.h"
#include "image.h"
#include "int_vector.h"
#include "orbel/orbelrt.h"

namespace orbelrt {

struct JitState;  // runtime/jit

// Slot p holds the handler of port p (0..254). Handlers may be replaced by
// another thread while the program runs, hence atomics.
struct PortTable {
  std::atomic<ORBEL_porthandler> handlers[kPortCount] = {};
  uint32_t selected = 0;  // always 0..254; touched by the worker, or by the host while stopped
};

// How and where a run ended: reason is an ORBEL_END_* code of orbelrt_ext.h.
// Every engine fills it the same way (see engine.h).
struct RunEnd {
  uint8_t reason = 0;
  uint32_t pc = 0;
  uint32_t exitValue = 0;
  uint64_t executed = 0;
};

struct VirtualCpu {
  // Program state: used by the worker while a run is in progress, and by
  // host calls only while the worker is stopped or idle.
  std::vector<uint32_t> registers = std::vector<uint32_t>(kMinRegisterCount, 0);
  IntVector callStack;
  IntVector dataStack;
  std::vector<uint8_t> code;  // validated instruction stream
  uint32_t registerCount = kMinRegisterCount;  // file size the loaded program needs
  uint32_t pc = 0;
  uint32_t compareValue = 0;
  PortTable ports;
  ArrayTable arrays;

  // Lifecycle. stateLock guards paused and terminating, and every host-side
  // change of running and stopRequested; those two are atomics because
  // ORBEL_isrunning and the dispatch loop read them without the lock.
  std::counting_semaphore<> wakeSignal{0};
  std::counting_semaphore<> ackSignal{0};
  std::mutex stateLock;
  bool paused = false;
  bool terminating = false;
  std::atomic<bool> running{false};
  std::atomic<bool> stopRequested{false};
  std::thread worker;

  // Host extensions (orbelrt_ext.h). userData is the host's; the rest is
  // changed only while no run is in progress.
  void *userData = nullptr;
  RunEnd lastEnd;                    // how the last run or step ended
  uint64_t budget = 0;               // instructions left when budgetSet
  bool budgetSet = false;
  std::vector<uint8_t> breakpoints;  // one byte per stream byte, non-zero: breakpoint; empty: none
  uint8_t engine = 0;                // index into the engine table (engine.h)
  // The JIT's translation of `code` (runtime/jit); dropped whenever the program is reset or replaced.
  std::unique_ptr<JitState, void (*)(JitState *)> jitState{nullptr, nullptr};
};

inline ORBEL_cpu *HandleOf(VirtualCpu *cpu) { return reinterpret_cast<ORBEL_cpu *>(cpu); }
inline VirtualCpu *CpuOf(ORBEL_cpu *handle) { return reinterpret_cast<VirtualCpu *>(handle); }

// The run of the reference engine, the dispatch loop, from pc until the end
// of the program or a stop request (dispatch_loop.cpp).
void RunReference(VirtualCpu &cpu);

}  // namespace orbelrt
