// Differential fuzzer of the engines: the image built from the input (the
// same input layout as fuzz_runtime, so the two share seeds) runs on the
// reference engine and on every other engine (the JIT as it comes and
// translating every place on first entry), with bounded steps: budgets
// that end in the reference engine's hands, budgets the other engines count
// themselves, one budget drawn from the input, and, when the program ends
// within the bound, no budget at all. Any difference in the whole machine
// state (tests/machine_state: pc, compared value, selected port, registers,
// stacks, every slot of the array table with its handle and elements, the
// free slots, how the run ended, the budget left) or in the port traffic is
// a finding (abort), as is any crash or sanitizer report. The run with the
// drawn budget also has a memory limit drawn from the input, a few KiB
// beyond the register file, where stacks and anew compete for it.
//
// One instance per engine serves every run: loading an image resets it, so
// a run that depends on what an earlier input left behind is a finding too.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "image.h"
#include "image_bytes.h"
#include "lifecycle.h"
#include "machine_state.h"
#include "memory_limit.h"
#include "virtual_cpu.h"
#ifdef ORBEL_HAVE_JIT
#include "jit_state.h"
#endif

namespace {

using namespace orbelrt;

// Fixed budgets, the last the bound: a program that has not ended by then
// is compared at each of them. (Fixed budgets up to 200,000 on the reused
// instances took the target past its memory limit within a minute.)
constexpr uint64_t kBudgets[] = {1, 97, 1'000, 10'000};
// The drawn budget: below kDrawnBound, for one input in 32 below kLongBound.
constexpr uint64_t kDrawnBound = 10'000;
constexpr uint64_t kLongBound = 200'000;

struct Traffic {
  uint64_t hash = 0;
  uint32_t calls = 0;
  bool operator==(const Traffic &) const = default;
};

// Every port: `in` gives values that depend on the calls before, and every
// call and its cells go into the hash.
void Handler(ORBEL_cpu *handle, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  auto *traffic = static_cast<Traffic *>(CpuOf(handle)->userData.load());
  ++traffic->calls;
  for (uint32_t *cell : {r1, r2, r3}) {
    if (cell == nullptr) continue;
    if (direction == ORBEL_PORT_IN) *cell = traffic->calls * 0x9E3779B9u + uint32_t(port);
    traffic->hash = (traffic->hash ^ *cell ^ (uint64_t(port) << 40)) * 0x100000001b3ull;
  }
}

struct Outcome {
  enginetest::MachineState state;
  Traffic traffic;
};

// The instance of each engine, made once.
VirtualCpu &InstanceOf(int engine) {
  static std::vector<std::unique_ptr<VirtualCpu>> instances;
  if (instances.empty()) {
    int count = 0;
    Engines(&count);
    for (int i = 0; i < count; ++i) {
      instances.push_back(std::make_unique<VirtualCpu>());
      for (int port = 0; port < kPortCount; ++port) SetPortHandler(*instances.back(), port, Handler);
    }
  }
  return *instances[size_t(engine)];
}

// memoryRoom: bytes the limit leaves beyond the register file, 0: no limit.
Outcome Run(const std::vector<uint8_t> &image, int engine, uint64_t budget, uint64_t memoryRoom) {
  VirtualCpu &cpu = InstanceOf(engine);
  Outcome out;
  cpu.userData.store(&out.traffic);
  LoadImage(cpu, image.data(), image.size());
  if (!SelectEngine(cpu, engine)) std::abort();
  SetMemoryLimit(cpu, memoryRoom == 0 ? 0 : uint64_t{cpu.registers.size()} * 4 + memoryRoom);
  cpu.budgetSet = budget != 0;
  cpu.budget = budget;
  RunProgram(cpu);
  cpu.stopRequested.store(false);
  out.state = enginetest::CaptureState(cpu);
  cpu.userData.store(nullptr);
  return out;
}

void Compare(const Outcome &want, const Outcome &got, const char *engine, uint64_t budget) {
  const std::string differences = enginetest::StateDifferences(want.state, got.state);
  if (differences.empty() && want.traffic == got.traffic) return;
  std::fprintf(stderr, "fuzz_differential: %s differs from the reference engine with budget %llu:\n%s%s", engine,
               static_cast<unsigned long long>(budget), differences.c_str(),
               want.traffic == got.traffic ? "" : "port traffic\n");
  std::abort();
}

// Runs the image with `budget` on every engine; true if the reference run
// used its budget up.
bool RunEverywhere(const std::vector<uint8_t> &image, uint64_t budget, uint64_t memoryRoom = 0) {
  int count = 0;
  const Engine *engines = Engines(&count);
  const Outcome want = Run(image, 0, budget, memoryRoom);
  for (int engine = 1; engine < count; ++engine) {
    if (!engines[engine].available()) continue;
    Compare(want, Run(image, engine, budget, memoryRoom), engines[engine].name, budget);
#ifdef ORBEL_HAVE_JIT
    // As it comes the JIT runs places on the reference engine until they
    // are hot; translated from the first entry on, short programs reach
    // its templates too.
    if (std::string(engines[engine].name) == "jit") {
      Limits().hotVisits = 1;
      Compare(want, Run(image, engine, budget, memoryRoom), "jit, translating on first entry", budget);
      Limits().hotVisits = kTierHotVisits;
    }
#endif
  }
  return want.state.endReason == ORBEL_END_BUDGET;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> image = orbelfuzz::ImageFromInput(data, size);
  const LoadedImage loaded = ReadImage(image.data(), image.size());
  if (loaded.status != ImageStatus::Ok) return 0;  // the empty program
  if (loaded.registerCount > orbelfuzz::kMaxComparedRegisters) return 0;
  const uint64_t hash = orbelfuzz::HashBytes(data, size);
  // A budget drawn from the input, and a memory limit.
  RunEverywhere(image, 1 + hash % ((hash >> 59) == 0 ? kLongBound : kDrawnBound), 1 + (hash >> 32) % 8192);
  for (uint64_t budget : kBudgets)
    if (!RunEverywhere(image, budget)) {
      RunEverywhere(image, 0);  // ended within it: larger ones change nothing
      return 0;
    }
  return 0;
}
