#include "lifecycle.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <unistd.h>
#include <new>
#include <utility>

#include "engine.h"
#include "memory_limit.h"

namespace orbelrt {
namespace {

using Lock = std::unique_lock<std::mutex>;

// How long a pause waits awake for the run to stop before it sleeps.
constexpr std::chrono::microseconds kPauseSpin{50};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

bool InRun(const VirtualCpu &cpu) { return cpu.phase == Phase::Running || cpu.phase == Phase::Pausing; }

// Under the lock, after the engine returned: the run's end becomes what the
// host sees, and whoever waits for it is told.
void FinishRun(VirtualCpu &cpu) {
  cpu.running.store(false);
  cpu.stopRequested.store(false);
  if (cpu.phase == Phase::Pausing) {
    cpu.phase = Phase::Paused;
    // A run that ended by itself while the pause was under way keeps its own
    // end; the instance is paused all the same, as the pause said.
    if (cpu.lastEnd.reason == ORBEL_END_NONE) {
      cpu.lastEnd.reason = ORBEL_END_PAUSED;
      cpu.lastEnd.pc = cpu.pc;
    }
  } else {
    cpu.phase = Phase::Idle;
  }
  cpu.reported.end = cpu.lastEnd;
  cpu.reported.budget = cpu.budget;
  cpu.stateChanged.notify_all();
}

// The worker thread: waits for a run (or its own end), runs the program
// without the lock, and finishes the run under it.
void WorkerMain(VirtualCpu *cpu) {
  Lock lock(cpu->stateLock);
  for (;;) {
    cpu->workerWake.wait(lock, [cpu] { return cpu->terminating || InRun(*cpu); });
    if (cpu->terminating) return;
    lock.unlock();
    cpu->lastEnd = RunEnd{};
    RunProgram(*cpu);
    lock.lock();
    FinishRun(*cpu);
  }
}

void *WorkerEntry(void *cpu) {
  try {
    WorkerMain(static_cast<VirtualCpu *>(cpu));
  } catch (...) {
    std::terminate();  // as a std::thread would: the instance could never run again
  }
  return nullptr;
}

// The worker thread, on a stack of stackBytes (0: the C library's default
// for new threads, which is what a std::thread gets). The worker needs no
// handshake: it only waits on workerWake, and a start takes the lock it
// waits under.
bool StartWorker(VirtualCpu &cpu, uint64_t stackBytes) {
  if (stackBytes != 0 && stackBytes < ORBEL_MIN_WORKER_STACK) stackBytes = ORBEL_MIN_WORKER_STACK;
  // The C library takes only whole pages (it silently ignores other sizes).
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  if (stackBytes > SIZE_MAX - page) return false;
  stackBytes = (stackBytes + page - 1) / page * page;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = stackBytes == 0 || pthread_attr_setstacksize(&attributes, static_cast<size_t>(stackBytes)) == 0;
  started = started && pthread_create(&cpu.worker, &attributes, WorkerEntry, &cpu) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

bool OnWorkerThread(const VirtualCpu &cpu) { return pthread_equal(pthread_self(), cpu.worker) != 0; }
// Under the lock: the caller is executing this instance's program (a port
// handler of a run or a step), so waiting for the program to stop would
// wait for itself.
bool OnOwnProgramThread(const VirtualCpu &cpu) {
  return OnWorkerThread(cpu) || (cpu.phase == Phase::Stepping && cpu.stepper == std::this_thread::get_id());
}

// A new program for StopAndReset: its stream and a register file of its size,
// allocated before the old program is stopped.
struct NewProgram {
  std::vector<uint8_t> stream;
  std::vector<uint32_t> registers;
};

// Stops any run (waiting for pauses and steps under way), then, holding the
// lock so that no start or resume from another thread can slip in, clears
// the program state and, if given, installs a new program. With `terminate`
// the worker is told to end in the same breath, so that no run can start
// between the reset and the end. False when called from the instance's own
// program thread.
bool StopAndReset(VirtualCpu &cpu, NewProgram *program, bool terminate = false) {
  Lock lock(cpu.stateLock);
  if (OnOwnProgramThread(cpu)) return false;
  bool stoppedRun = false;
  for (;;) {
    cpu.stateChanged.wait(lock, [&] { return cpu.phase != Phase::Pausing && cpu.phase != Phase::Stepping; });
    if (cpu.phase != Phase::Running) break;
    cpu.phase = Phase::Pausing;
    cpu.stopRequested.store(true);
    stoppedRun = true;
  }
  const uint32_t stoppedAt = cpu.pc;
  cpu.phase = Phase::Idle;
  cpu.stopRequested.store(false);
  cpu.ports.selected = 0;
  cpu.callStack.Clear();
  cpu.dataStack.Clear();
  cpu.arrays.Clear();
  if (program != nullptr) {
    cpu.code = std::move(program->stream);
    cpu.registers = std::move(program->registers);
    cpu.registerCount = static_cast<uint32_t>(cpu.registers.size());
    std::vector<uint8_t>().swap(cpu.breakpoints);
    std::vector<uint32_t>().swap(cpu.breakpointAddresses);
    PrepareEngines(cpu);
  } else {
    // The file keeps its size, so this allocates nothing.
    cpu.registers.assign(cpu.registers.size(), 0);
  }
  ResetStackGrants(cpu);
  cpu.pc = 0;
  cpu.compareValue = 0;
  cpu.lastEnd = RunEnd{};
  if (stoppedRun) {
    cpu.lastEnd.reason = ORBEL_END_RESET;
    cpu.lastEnd.pc = stoppedAt;
  }
  cpu.reported.end = cpu.lastEnd;
  cpu.reported.budget = cpu.budget;
  if (terminate) {
    cpu.terminating = true;
    cpu.workerWake.notify_one();
  }
  cpu.stateChanged.notify_all();
  return true;
}

}  // namespace

VirtualCpu *CreateCpu(uint64_t stackBytes) {
  VirtualCpu *cpu = new (std::nothrow) VirtualCpu;
  if (cpu == nullptr) return nullptr;
  if (!cpu->callStack.Allocated() || !cpu->dataStack.Allocated() || !StartWorker(*cpu, stackBytes)) {
    delete cpu;
    return nullptr;
  }
  return cpu;
}

bool LoadImage(VirtualCpu &cpu, const uint8_t *image, size_t length, bool refuseMalformed, std::string *reason) {
  auto refuse = [&](std::string why) {
    if (reason != nullptr) *reason = std::move(why);
    return false;
  };
  if (OnWorkerThread(cpu)) return refuse("called from the instance's own port handler");  // would wait for itself
  LoadedImage loaded = ReadImage(image, length);
  if (refuseMalformed && loaded.status != ImageStatus::Ok) return refuse(loaded.message);
  uint64_t limit = 0;
  {
    std::lock_guard lock(cpu.stateLock);
    limit = cpu.memoryLimit;
  }
  // A register file beyond the memory limit: refused, or the empty program.
  if (loaded.status == ImageStatus::Ok && limit != 0 && uint64_t{loaded.registerCount} * 4 > limit) {
    if (refuseMalformed)
      return refuse("the register file of " + std::to_string(loaded.registerCount) + " cells (" +
                    std::to_string(uint64_t{loaded.registerCount} * 4) + " bytes) does not fit the memory limit of " +
                    std::to_string(limit) + " bytes");
    loaded.status = ImageStatus::TooManyRegisters;
    loaded.stream.clear();
  }
  NewProgram program;
  try {
    program.registers.assign(loaded.status == ImageStatus::Ok ? loaded.registerCount : kMinRegisterCount, 0);
    program.stream = std::move(loaded.stream);
  } catch (const std::bad_alloc &) {
    // No memory for the program's register file: the empty program, which
    // needs no more than the minimum one (or, refused, nothing at all).
    if (refuseMalformed) return refuse("out of memory for the register file");
    program.stream.clear();
    program.registers.assign(kMinRegisterCount, 0);
  }
  return StopAndReset(cpu, &program) || refuse("called from the instance's own port handler");
}

bool StartRun(VirtualCpu &cpu) {
  std::lock_guard lock(cpu.stateLock);
  if (cpu.phase != Phase::Idle || cpu.terminating) return false;
  cpu.reported.memoryUse = MemoryUse(cpu);
  cpu.phase = Phase::Running;
  cpu.running.store(true);
  cpu.workerWake.notify_one();
  return true;
}

// Only the first of several pauses waits and reports 1: a second one, from
// another thread while the first is under way, finds no run to pause and
// returns 0 at once, although the program may still be executing.
bool PauseRun(VirtualCpu &cpu) {
  if (OnWorkerThread(cpu)) return false;  // would wait for itself
  Lock lock(cpu.stateLock);
  if (cpu.phase != Phase::Running) return false;
  cpu.phase = Phase::Pausing;
  cpu.stopRequested.store(true);
  // An engine that tests the stop flag only every few thousand instructions
  // stops a few microseconds later; a host already asleep on stateChanged
  // by then takes far longer to wake than that. So wait a short, bounded
  // while awake, unlocked, for the run to end, and only then sleep.
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + kPauseSpin;
  while (cpu.running.load() && std::chrono::steady_clock::now() < until) CpuRelax();
  lock.lock();
  cpu.stateChanged.wait(lock, [&] { return cpu.phase != Phase::Pausing; });
  return true;
}

// running is set before the worker is woken, as in StartRun: in the window
// before it wakes, a second start or resume is refused and a pause waits
// for the continued run.
bool ResumeRun(VirtualCpu &cpu) {
  std::lock_guard lock(cpu.stateLock);
  if (cpu.phase != Phase::Paused) return false;
  cpu.reported.memoryUse = MemoryUse(cpu);
  cpu.phase = Phase::Running;
  cpu.running.store(true);
  cpu.workerWake.notify_one();
  return true;
}

void ResetCpu(VirtualCpu &cpu) {
  if (OnWorkerThread(cpu)) return;  // would wait for itself
  StopAndReset(cpu, nullptr);
}

void DestroyCpu(VirtualCpu *cpu) {
  if (cpu == nullptr || OnWorkerThread(*cpu)) return;
  if (!StopAndReset(*cpu, nullptr, true)) return;
  pthread_join(cpu->worker, nullptr);
  void (*destroy)(void *) = cpu->userDataDestructor.load(std::memory_order_acquire);
  void *data = cpu->userData.load(std::memory_order_acquire);
  delete cpu;
  if (destroy != nullptr) destroy(data);
}

void SetPortHandler(VirtualCpu &cpu, int32_t port, ORBEL_porthandler handler) {
  if (port < 0 || port >= kPortCount) return;
  cpu.ports.handlers[port].store(handler, std::memory_order_release);
}

// The instruction runs without the lock, so that its port handler may use
// the calls a handler may use; in the Stepping phase no run can start, and
// the other calls that need a stopped instance refuse or wait.
bool StepOnce(VirtualCpu &cpu) {
  Lock lock(cpu.stateLock);
  if (!IsStopped(cpu) || cpu.pc >= cpu.code.size()) return false;
  const Phase from = cpu.phase;
  cpu.reported.steppingFrom = from;
  cpu.phase = Phase::Stepping;
  cpu.stepper = std::this_thread::get_id();
  lock.unlock();
  cpu.lastEnd = RunEnd{};
  StepReference(cpu);
  lock.lock();
  cpu.phase = from;
  cpu.stepper = std::thread::id();
  cpu.reported.end = cpu.lastEnd;
  cpu.stateChanged.notify_all();
  return true;
}

// Only the program thread writes lastEnd while a run or step is under way,
// and the caller is that thread, so it may read and write it here.
bool RequestTrap(VirtualCpu &cpu, uint32_t code) {
  std::lock_guard lock(cpu.stateLock);
  const bool ownRun = OnWorkerThread(cpu) && InRun(cpu);
  const bool ownStep = cpu.phase == Phase::Stepping && cpu.stepper == std::this_thread::get_id();
  if (!(ownRun || ownStep) || cpu.trapPending || cpu.lastEnd.reason != ORBEL_END_NONE) return false;
  cpu.lastEnd.reason = ORBEL_END_TRAP;
  cpu.lastEnd.exitValue = code;
  cpu.trapPending = true;
  cpu.stopRequested.store(true, std::memory_order_relaxed);
  return true;
}

bool WaitForStop(VirtualCpu &cpu, int32_t milliseconds) {
  if (OnWorkerThread(cpu)) return false;  // its own run cannot end while it waits
  Lock lock(cpu.stateLock);
  auto stopped = [&] { return !InRun(cpu); };
  if (milliseconds < 0) {
    cpu.stateChanged.wait(lock, stopped);
    return true;
  }
  return cpu.stateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), stopped);
}

}  // namespace orbelrt
