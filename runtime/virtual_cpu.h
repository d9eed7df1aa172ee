// VirtualCpu: one runtime instance with its program, registers, stacks,
// arrays, ports and worker thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

#include "array_table.h"
#include "image.h"
#include "int_vector.h"
#include "orbel/orbelrt.h"
#include "orbel/orbelrt_ext.h"

namespace orbelrt {

uint8_t DefaultEngine();  // engine.h

// What one engine keeps for one instance, such as its form of the loaded
// program. The instance holds a slot per row of the engine table (engine.cpp
// checks that there are enough); the row's hooks fill it, and a new program
// or the instance's end drops it (engine.h).
struct EngineState {
  virtual ~EngineState() = default;
};
using EngineSlot = std::unique_ptr<EngineState>;
inline constexpr size_t kEngineSlots = 4;

// An engine's own type in a slot. The value sits beside the slot's vtable,
// not under it, so its fields keep the offsets they have on their own: the
// engines' hot code reads them, and shifting the threaded program's by 8
// bytes changed the interpreter's code and made a suite program (mandel)
// some 9 % slower.
template <typename T>
struct HeldState final : EngineState {
  template <typename... Arguments>
  explicit HeldState(Arguments &&...arguments) : value(std::forward<Arguments>(arguments)...) {}
  T value;
};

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

// Where an instance is in its lifecycle. Running and Pausing are the
// phases in which the worker executes the program (running is set);
// Pausing: a pause or reset has asked it to stop and waits. Stepping: a host
// thread executes one instruction (ORBEL_step) from Idle or Paused.
enum class Phase : uint8_t { Idle, Running, Pausing, Paused, Stepping };

// The end of the last run as the host sees it: copied from lastEnd when a
// run, step or reset ends, so that host calls never read what the worker is
// writing.
struct Reported {
  RunEnd end;
  uint64_t budget = 0;
  uint64_t memoryUse = 0;            // as of the start of the run in progress
  Phase steppingFrom = Phase::Idle;  // the phase a step returns to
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

  // Lifecycle (lifecycle.cpp). stateLock guards phase, terminating, stepper
  // and reported, and every host-side change of running and stopRequested;
  // those two are atomics because ORBEL_isrunning and the dispatch loop read
  // them without the lock. workerWake wakes the worker for a run or its end;
  // stateChanged tells waiting hosts that a run, pause or step has ended.
  std::mutex stateLock;
  std::condition_variable workerWake;
  std::condition_variable stateChanged;
  Phase phase = Phase::Idle;
  bool terminating = false;
  std::thread::id stepper;  // the thread executing a step, while phase is Stepping
  std::atomic<bool> running{false};
  std::atomic<bool> stopRequested{false};
  pthread_t worker{};  // made by CreateCpu with the stack size the host asked for

  // Host extensions (orbelrt_ext.h). userData is the host's; the rest is
  // changed only while no run is in progress.
  std::atomic<void *> userData{nullptr};
  std::atomic<void (*)(void *)> userDataDestructor{nullptr};  // called by ORBEL_free
  RunEnd lastEnd;                    // how the current or last run or step ended (the worker's while it runs)
  bool trapPending = false;          // a port handler trapped; its instruction records the pc (ops_arrays_ports.h)
  Reported reported;                 // what ORBEL_getruninfo and ORBEL_getbudget report, under stateLock
  uint64_t budget = 0;               // instructions left when budgetSet
  bool budgetSet = false;
  uint64_t memoryLimit = 0;          // bytes; 0: none (memory_limit.h)
  bool emptyRetStop = false;         // a ret on an empty call stack ends the run (ORBEL_setemptyretstop)
  std::vector<uint8_t> breakpoints;  // one byte per stream byte, non-zero: breakpoint; empty: none
  std::vector<uint32_t> breakpointAddresses;  // the addresses of the non-zero bytes, in no order
  uint8_t engine = DefaultEngine();  // index into the engine table (engine.h)
  // By engine table row. In the instance itself: an allocation of their
  // own moved the heap blocks made after it, and the threaded engine ran
  // mandel 7 % slower in most runs.
  std::array<EngineSlot, kEngineSlots> engineStates;
};

inline ORBEL_cpu *HandleOf(VirtualCpu *cpu) { return reinterpret_cast<ORBEL_cpu *>(cpu); }
inline VirtualCpu *CpuOf(ORBEL_cpu *handle) { return reinterpret_cast<VirtualCpu *>(handle); }

// The run of the reference engine, the dispatch loop, from pc until the end
// of the program or a stop request (dispatch_loop.cpp).
void RunReference(VirtualCpu &cpu);
// The reference engine's run counting cpu.budget down, whether or not a
// budget is set (the JIT lends it budgets for its cold stretches), without
// breakpoints.
void RunReferenceBudgeted(VirtualCpu &cpu);
// Executes the one instruction at pc (which must be before the end) with the
// reference engine's handlers, recording in lastEnd how it ended: the
// instruction's own end (exit, stack full) or ORBEL_END_STEP.
void StepReference(VirtualCpu &cpu);

}  // namespace orbelrt
