// Runtime fuzzer: arbitrary bytes become an image (orbelfuzz::ImageFromInput)
// that an instance loads and runs on its worker thread, with port handlers
// installed, in runs bounded by instruction budgets and waited for; it is
// paused, resumed, reset, loaded again and now and then freed while it may
// run. Every call must return with the results the lifecycle promises, and
// nothing may crash, trip a sanitizer or leak.
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "image_bytes.h"

namespace {

std::atomic<ORBEL_cpu *> currentCpu{nullptr};
std::atomic<uint32_t> handlerCalls{0};
// Hash of every handler call of the current run: port, direction and the
// values in the cells it was given.
std::atomic<uint64_t> traffic{0};

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "fuzz_runtime: %s\n", what);
  std::abort();
}

// Checks the arguments every port handler receives.
void CheckCall(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  if (cpu != currentCpu.load(std::memory_order_relaxed)) Fail("handler called with a foreign handle");
  if (direction != ORBEL_PORT_IN && direction != ORBEL_PORT_OUT) Fail("direction is neither in nor out");
  if (r1 == nullptr) Fail("operand 1 address is null");
  if (r3 != nullptr && r2 == nullptr) Fail("operand 3 present without operand 2");
  handlerCalls.fetch_add(1, std::memory_order_relaxed);
  uint64_t hash = traffic.load(std::memory_order_relaxed);
  for (uint64_t value : {uint64_t(port), uint64_t(direction), uint64_t(*r1), r2 ? uint64_t(*r2) + 1 : 0,
                         r3 ? uint64_t(*r3) + 1 : 0}) {
    hash = (hash ^ value) * 0x100000001b3ull;
  }
  traffic.store(hash, std::memory_order_relaxed);
}

// Port 0: reads and writes every cell it is given (ASan checks the addresses).
void EchoHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  CheckCall(cpu, port, direction, r1, r2, r3);
  if (port != 0) Fail("echo handler called for a port other than 0");
  for (uint32_t *cell : {r1, r2, r3}) {
    if (cell == nullptr) continue;
    *cell = direction == ORBEL_PORT_IN ? handlerCalls.load(std::memory_order_relaxed) : *cell + 1;
  }
}

// Port 1: calls the exports a handler may call on its own instance.
void ReentrantHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                      uint32_t *r3) {
  CheckCall(cpu, port, direction, r1, r2, r3);
  if (port != 1) Fail("reentrant handler called for a port other than 1");
  if (ORBEL_start(cpu) != 0) Fail("ORBEL_start from a handler of a running instance returned 1");
  if (ORBEL_resume(cpu) != 0) Fail("ORBEL_resume from a handler of a running instance returned 1");
  if (ORBEL_isrunning(cpu) != 1) Fail("ORBEL_isrunning is 0 inside a handler");
  *r1 = 0xFFFFFFFFu;
}

// Port 254 (the last one): swaps the handler of port 0 in and out while the program runs.
void SwappingHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                     uint32_t *r3) {
  CheckCall(cpu, port, direction, r1, r2, r3);
  if (port != 254) Fail("swapping handler called for a port other than 254");
  ORBEL_addioporthandler(cpu, 0, (*r1 & 1) ? nullptr : EchoHandler);
  ORBEL_addioporthandler(cpu, 255, EchoHandler);  // outside 0..254: ignored
  ORBEL_addioporthandler(cpu, -1, EchoHandler);
}

// Runs of at most this many instructions (ORBEL_setbudget), waited for with
// ORBEL_wait: how far a program gets does not depend on the machine's load.
constexpr uint64_t kRunBudget = 5'000;

// Starts a run of at most `budget` instructions (start continues at pc) and
// waits for its end; true if the program ended before the budget did.
bool RunToEnd(ORBEL_cpu *cpu, uint64_t budget, const char *what) {
  if (ORBEL_setbudget(cpu, budget) != 1) Fail("ORBEL_setbudget refused on a stopped instance");
  if (ORBEL_start(cpu) != 1) Fail(what);
  if (ORBEL_wait(cpu, -1) != 1) Fail("ORBEL_wait without a time-out returned 0");
  if (ORBEL_isrunning(cpu) != 0) Fail("running after ORBEL_wait");
  ORBEL_runinfo info{};
  ORBEL_getruninfo(cpu, &info);
  return info.reason != ORBEL_END_BUDGET;
}

// Handlers as at the start of a run (the program may have swapped port 0's).
void InstallHandlers(ORBEL_cpu *cpu) {
  ORBEL_addioporthandler(cpu, 0, EchoHandler);
  ORBEL_addioporthandler(cpu, 1, ReentrantHandler);
  ORBEL_addioporthandler(cpu, 254, SwappingHandler);
  handlerCalls.store(0);
  traffic.store(0);
}

// One instance serves the inputs (loading an image resets it), except that
// an input whose hash says so frees it while a run may be under way.
ORBEL_cpu *instance = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> image = orbelfuzz::ImageFromInput(data, size);

  if (instance == nullptr) instance = ORBEL_new();
  ORBEL_cpu *cpu = instance;
  if (cpu == nullptr) Fail("ORBEL_new returned NULL");
  currentCpu.store(cpu);
  InstallHandlers(cpu);

  // The runtime copies the image: hand it a buffer that dies right after.
  {
    std::vector<uint8_t> copy = image;
    ORBEL_setcode(cpu, copy.data(), int32_t(copy.size()));
  }
  // A run, stopped by its budget, then continued with a new one.
  bool firstEnded = RunToEnd(cpu, kRunBudget, "ORBEL_start on a freshly loaded instance returned 0");
  if (ORBEL_pause(cpu) != 0) Fail("ORBEL_pause returned 1 after the run had ended");
  if (ORBEL_resume(cpu) != 0) Fail("ORBEL_resume on an idle instance returned 1");
  if (!firstEnded) firstEnded = RunToEnd(cpu, kRunBudget, "ORBEL_start after a budget stop returned 0");
  const uint64_t firstTraffic = traffic.load();  // final if the run has ended
  ORBEL_reset(cpu);
  if (ORBEL_isrunning(cpu) != 0) Fail("running after a reset");
  // Once more from the start, with both budgets in one: a reset leaves
  // nothing of the first run (array handles start afresh too), so a program
  // that ends by itself both times talks to its ports the same way.
  InstallHandlers(cpu);
  const bool secondEnded = RunToEnd(cpu, 2 * kRunBudget, "ORBEL_start after a reset returned 0");
  if (firstEnded && secondEnded && traffic.load() != firstTraffic)
    Fail("the run after a reset differs from the first run");
  // A third run, paused at whatever point it has reached (or after its end:
  // only the results must fit), then the image loaded again while it may
  // still run.
  if (ORBEL_setbudget(cpu, kRunBudget) != 1) Fail("ORBEL_setbudget refused on a stopped instance");
  if (ORBEL_start(cpu) != 1) Fail("ORBEL_start after a run ended by itself returned 0");
  if (ORBEL_pause(cpu) == 1) {
    if (ORBEL_isrunning(cpu) != 0) Fail("running after a successful pause");
    if (ORBEL_start(cpu) != 0) Fail("ORBEL_start on a paused instance returned 1");
    if (ORBEL_resume(cpu) != 1) Fail("ORBEL_resume on a paused instance returned 0");
  }
  ORBEL_setcode(cpu, image.data(), int32_t(image.size()));
  if (ORBEL_isrunning(cpu) != 0) Fail("running after ORBEL_setcode");
  if (ORBEL_start(cpu) != 1) Fail("ORBEL_start after a second load returned 0");
  if ((orbelfuzz::HashBytes(data, size) & 15) == 0) {
    ORBEL_free(cpu);  // may find the program running
    instance = nullptr;
  } else {
    ORBEL_reset(cpu);  // stops the run
  }
  currentCpu.store(nullptr);
  return 0;
}
