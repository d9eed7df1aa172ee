#include "lifecycle.h"

#include "engine.h"

#include <new>

namespace orbelrt {
namespace {

// The worker thread: waits for a start, resume or termination, runs the
// program, and acknowledges pauses.
void WorkerMain(VirtualCpu *cpu) {
  bool ready = false;
  for (;;) {
    {
      std::lock_guard lock(cpu->stateLock);
      cpu->running.store(false);
      cpu->stopRequested.store(false);
      if (cpu->paused) cpu->ackSignal.release();  // what ORBEL_pause waits for
    }
    // Ready only once the flags are settled, so that a start that follows
    // ORBEL_new at once cannot have its running flag cleared here.
    if (!ready) {
      ready = true;
      cpu->ackSignal.release();
    }
    cpu->wakeSignal.acquire();
    {
      std::lock_guard lock(cpu->stateLock);
      if (cpu->terminating) {
        cpu->ackSignal.release();
        return;
      }
      cpu->running.store(true);
    }
    RunProgram(*cpu);
  }
}

bool OnWorkerThread(const VirtualCpu &cpu) { return std::this_thread::get_id() == cpu.worker.get_id(); }

// Fresh registers of the size the program needs; an allocation failure
// leaves the empty program, which needs no more than the minimum file.
void FreshRegisters(VirtualCpu &cpu) {
  try {
    cpu.registers.assign(cpu.registerCount, 0);
  } catch (const std::bad_alloc &) {
    cpu.code.clear();
    cpu.registerCount = kMinRegisterCount;
    cpu.registers.assign(kMinRegisterCount, 0);
  }
}

// Stops any run, then, holding the lock so that no start or resume from
// another thread can slip in, clears the flags and the program state and,
// if given, installs a new program.
void StopAndReset(VirtualCpu &cpu, LoadedImage *program) {
  for (;; std::this_thread::yield()) {
    PauseRun(cpu);
    std::lock_guard lock(cpu.stateLock);
    // With running clear under the lock the worker is not executing the
    // program, and cannot begin to until someone sets running, which needs
    // the lock. Set, a start came in between or another thread's pause is
    // still under way: try again.
    if (cpu.running.load()) continue;
    cpu.paused = false;
    cpu.terminating = false;
    cpu.stopRequested.store(false);
    cpu.ports.selected = 0;
    cpu.callStack.Clear();
    cpu.dataStack.Clear();
    cpu.arrays.Clear();
    cpu.jitState.reset();
    if (program != nullptr) {
      cpu.code = std::move(program->stream);
      cpu.registerCount = program->status == ImageStatus::Ok ? program->registerCount : kMinRegisterCount;
    }
    FreshRegisters(cpu);
    cpu.pc = 0;
    cpu.compareValue = 0;
    return;
  }
}

}  // namespace

VirtualCpu *CreateCpu() {
  VirtualCpu *cpu = new (std::nothrow) VirtualCpu;
  if (cpu == nullptr) return nullptr;
  cpu->engine = DefaultEngine();
  if (!cpu->callStack.Allocated() || !cpu->dataStack.Allocated()) {
    delete cpu;
    return nullptr;
  }
  try {
    cpu->worker = std::thread(WorkerMain, cpu);
  } catch (...) {
    delete cpu;
    return nullptr;
  }
  cpu->ackSignal.acquire();
  return cpu;
}

void LoadImage(VirtualCpu &cpu, const uint8_t *image, size_t length) {
  if (OnWorkerThread(cpu)) return;  // would wait for itself
  LoadedImage loaded = ReadImage(image, length);
  StopAndReset(cpu, &loaded);
}

bool StartRun(VirtualCpu &cpu) {
  std::lock_guard lock(cpu.stateLock);
  if (cpu.running.load() || cpu.paused || cpu.terminating) return false;
  cpu.running.store(true);
  cpu.wakeSignal.release();
  return true;
}

bool PauseRun(VirtualCpu &cpu) {
  if (OnWorkerThread(cpu)) return false;  // would wait for itself
  {
    std::lock_guard lock(cpu.stateLock);
    if (!cpu.running.load() || cpu.paused) return false;
    cpu.stopRequested.store(true);
    cpu.paused = true;
  }
  cpu.ackSignal.acquire();
  return true;
}

// running is set before the worker is woken, as in StartRun: in the window
// before it wakes, a second start or resume is refused and a pause waits
// for the continued run.
bool ResumeRun(VirtualCpu &cpu) {
  std::lock_guard lock(cpu.stateLock);
  if (cpu.running.load() || !cpu.paused) return false;
  cpu.paused = false;
  cpu.running.store(true);
  cpu.wakeSignal.release();
  return true;
}

void ResetCpu(VirtualCpu &cpu) {
  if (OnWorkerThread(cpu)) return;  // would wait for itself
  StopAndReset(cpu, nullptr);
}

void DestroyCpu(VirtualCpu *cpu) {
  if (cpu == nullptr || OnWorkerThread(*cpu)) return;
  ResetCpu(*cpu);
  {
    std::lock_guard lock(cpu->stateLock);
    cpu->terminating = true;
  }
  cpu->wakeSignal.release();
  cpu->ackSignal.acquire();
  cpu->worker.join();
  delete cpu;
}

void SetPortHandler(VirtualCpu &cpu, int32_t port, ORBEL_porthandler handler) {
  if (port < 0 || port >= kPortCount) return;
  cpu.ports.handlers[port].store(handler, std::memory_order_release);
}

}  // namespace orbelrt
