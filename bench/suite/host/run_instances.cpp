#include "run_instances.h"

#include "console_input.h"

#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace suite {
namespace {

using Clock = std::chrono::steady_clock;

// What the port handlers see of one instance. The handlers run on the
// instances' worker threads; the host thread reads `delivered` to know when
// a result is there.
struct InstanceSlot {
  ORBEL_cpu *cpu = nullptr;
  Clock::time_point started;
  Clock::time_point deliveredAt;
  uint32_t result = 0;
  std::atomic<bool> delivered{false};
  size_t nextParameter = 0;
};

// Handlers get only the instance handle, so the run's slots are reachable
// through a process-wide pointer; one run at a time.
struct ActiveRun {
  std::vector<InstanceSlot> *slots = nullptr;
  const std::vector<uint32_t> *parameters = nullptr;
  ConsoleInput *input = nullptr;  // standard input, for a run on one instance
};
ActiveRun activeRun;

InstanceSlot *FindSlot(ORBEL_cpu *cpu) {
  for (InstanceSlot &slot : *activeRun.slots)
    if (slot.cpu == cpu) return &slot;
  return nullptr;
}

void ResultPort(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *, uint32_t *) {
  InstanceSlot *slot = FindSlot(cpu);
  if (slot == nullptr || direction != ORBEL_PORT_OUT || r1 == nullptr) return;
  slot->deliveredAt = Clock::now();
  slot->result = *r1;
  slot->delivered.store(true, std::memory_order_release);
}

void ParameterPort(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  InstanceSlot *slot = FindSlot(cpu);
  if (slot == nullptr || direction != ORBEL_PORT_IN) return;
  for (uint32_t *cell : {r1, r2, r3}) {
    if (cell == nullptr) continue;
    const std::vector<uint32_t> &parameters = *activeRun.parameters;
    *cell = slot->nextParameter < parameters.size() ? parameters[slot->nextParameter] : 0;
    ++slot->nextParameter;
  }
}

void InputPort(ORBEL_cpu *, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  activeRun.input->Perform(port, direction, r1, r2, r3);
}

// Processor time of the whole process, user and system, all threads.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

RunOutcome RunOnInstances(const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters,
                          int instanceCount, double timeoutSeconds, const std::string &engine,
                          uint64_t budget) {
  std::vector<InstanceSlot> slots(instanceCount > 0 ? instanceCount : 1);
  ConsoleInput input;
  activeRun = {&slots, &parameters, &input};
  RunOutcome outcome;
  for (InstanceSlot &slot : slots) {
    slot.cpu = ORBEL_new();
    if (slot.cpu == nullptr) continue;
    if (!engine.empty() && ORBEL_setengine(slot.cpu, engine.c_str()) != 1) outcome.engineRefused = true;
    if (budget != 0) ORBEL_setbudget(slot.cpu, budget);
    ORBEL_addioporthandler(slot.cpu, 0, ResultPort);
    ORBEL_addioporthandler(slot.cpu, 4, ParameterPort);
    if (slots.size() == 1) {
      ORBEL_addioporthandler(slot.cpu, kByteInputPort, InputPort);
      ORBEL_addioporthandler(slot.cpu, kEndFlagPort, InputPort);
    }
    ORBEL_setcode(slot.cpu, image.data(), static_cast<int32_t>(image.size()));
  }

  const double cpuAtStart = ProcessCpuSeconds();
  const Clock::time_point first = Clock::now();
  for (InstanceSlot &slot : slots) {
    if (slot.cpu == nullptr || outcome.engineRefused) continue;
    slot.started = Clock::now();
    ORBEL_start(slot.cpu);
  }

  double cpuAtEnd = cpuAtStart;
  const Clock::time_point deadline = first + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(timeoutSeconds));
  for (;;) {
    bool anyRunning = false;
    for (InstanceSlot &slot : slots)
      if (slot.cpu != nullptr && ORBEL_isrunning(slot.cpu)) anyRunning = true;
    if (outcome.engineRefused) break;
    if (!anyRunning) {
      cpuAtEnd = ProcessCpuSeconds();
      outcome.finished = true;
      break;
    }
    if (Clock::now() > deadline) break;
    // The results carry their own time stamps, so the host can look rarely
    // and leave the cores to the instances.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  Clock::time_point last = first;
  for (InstanceSlot &slot : slots) {
    InstanceOutcome instance;
    if (slot.cpu != nullptr) {
      ORBEL_pause(slot.cpu);  // a no-op unless the time limit was hit
      instance.delivered = slot.delivered.load(std::memory_order_acquire);
      if (instance.delivered) {
        instance.result = slot.result;
        instance.seconds = SecondsBetween(slot.started, slot.deliveredAt);
        if (slot.deliveredAt > last) last = slot.deliveredAt;
      }
      ORBEL_free(slot.cpu);
    }
    outcome.instances.push_back(instance);
  }
  outcome.wallSeconds = SecondsBetween(first, last);
  outcome.cpuSeconds = cpuAtEnd - cpuAtStart;
  activeRun = {};
  return outcome;
}

}  // namespace suite
