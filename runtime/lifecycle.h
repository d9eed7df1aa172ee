// The lifecycle of a VirtualCpu: creation with its worker thread, loading,
// start, pause, resume, reset, single steps, waiting and release. The C
// exports (exports.cpp, ext_exports.cpp) are thin wrappers around these.
//
// The phase (virtual_cpu.h) is kept under stateLock; every change of it
// that a host may wait for is announced on stateChanged, and the worker
// waits on workerWake for a run or for its end, so nothing polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "virtual_cpu.h"

namespace orbelrt {

// A new instance whose worker is up and idle, on a stack of stackBytes
// (0: the C library's default for new threads; at least
// ORBEL_MIN_WORKER_STACK otherwise); nullptr when memory or a thread cannot
// be had.
VirtualCpu *CreateCpu(uint64_t stackBytes = 0);
// Stops any run and loads the image; a malformed one loads as the empty
// program, unless refuseMalformed, when it leaves the instance as it was.
// False when nothing was loaded, with the reason in *reason if given.
bool LoadImage(VirtualCpu &cpu, const uint8_t *image, size_t length, bool refuseMalformed = false,
               std::string *reason = nullptr);
bool StartRun(VirtualCpu &cpu);
bool PauseRun(VirtualCpu &cpu);
bool ResumeRun(VirtualCpu &cpu);
void ResetCpu(VirtualCpu &cpu);
void DestroyCpu(VirtualCpu *cpu);
void SetPortHandler(VirtualCpu &cpu, int32_t port, ORBEL_porthandler handler);

// Executes one instruction on the calling thread from Idle or Paused,
// before the end of the program; the phase stays.
bool StepOnce(VirtualCpu &cpu);
// From a port handler of the instance's own run or step: records a trap
// with `code` as the end of the run and asks it to stop after the handler's
// instruction. False, with nothing changed, from anywhere else, or when the
// run already has its end (an earlier trap).
bool RequestTrap(VirtualCpu &cpu, uint32_t code);
// Until no run is in progress, or `milliseconds` (negative: no limit);
// true if none is in progress on return.
bool WaitForStop(VirtualCpu &cpu, int32_t milliseconds);

inline bool IsStopped(const VirtualCpu &cpu) { return cpu.phase == Phase::Idle || cpu.phase == Phase::Paused; }

// Calls fn() with the lock held if the instance is idle or paused, so that
// no run can start while fn reads or changes the program state; false, with
// fn not called, otherwise.
template <class Fn>
bool WhileStopped(VirtualCpu &cpu, Fn &&fn) {
  std::lock_guard lock(cpu.stateLock);
  if (!IsStopped(cpu)) return false;
  fn();
  return true;
}

}  // namespace orbelrt
