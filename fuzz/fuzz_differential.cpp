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
// beyond the register file, where stacks and anew compete for it; the
// others have 1 MiB beyond it.
//
// One instance per contender serves every run: each input loads its image
// once into each (loading resets, so a run that depends on what an earlier
// input left behind is a finding too), and every run after the first starts
// from a reset, as a host's runs of one program do: the engines keep what
// they prepared for the program (the JIT its translations and how often it
// saw each place) across the runs of different budgets.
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
// is compared at each of them.
constexpr uint64_t kBudgets[] = {1, 97, 1'000, 5'000, 10'000};
// The drawn budget: below kDrawnBound, for one input in 32 below kLongBound.
constexpr uint64_t kDrawnBound = 10'000;
constexpr uint64_t kLongBound = 200'000;
// The memory limit of the runs without a drawn one, beyond the register
// file: room for stacks and arrays of a quarter million values, so that an
// anew of millions of elements (zero-filled, then compared after every run)
// ends the run rather than taking the input's time.
constexpr uint64_t kMemoryRoom = 1u << 20;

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

// An engine as the runs meet it, on an instance of its own.
struct Contender {
  int engine;
  std::string name;
  uint8_t hotVisits;  // the JIT's: visits that make a place hot
  std::unique_ptr<VirtualCpu> cpu;
};

// The contenders, made once; the first is the reference engine.
std::vector<Contender> &Contenders() {
  static std::vector<Contender> contenders = [] {
    std::vector<Contender> made;
    int count = 0;
    const Engine *engines = Engines(&count);
    auto add = [&](int engine, std::string name, uint8_t hotVisits) {
      made.push_back({engine, std::move(name), hotVisits, std::make_unique<VirtualCpu>()});
      for (int port = 0; port < kPortCount; ++port) SetPortHandler(*made.back().cpu, port, Handler);
    };
    for (int engine = 0; engine < count; ++engine) {
      if (!engines[engine].available()) continue;
#ifdef ORBEL_HAVE_JIT
      add(engine, engines[engine].name, kTierHotVisits);
      // As it comes the JIT runs places on the reference engine until they
      // are hot; translated from the first entry on, short programs reach
      // its templates too.
      if (std::string(engines[engine].name) == "jit") add(engine, "jit, translating on first entry", 1);
#else
      add(engine, engines[engine].name, 0);
#endif
    }
    return made;
  }();
  return contenders;
}

// Runs the contender's program from its start; its instance keeps the state
// the run ends in until its next run. memoryRoom: bytes the limit leaves
// beyond the register file.
Traffic Run(Contender &contender, uint64_t budget, uint64_t memoryRoom) {
  VirtualCpu &cpu = *contender.cpu;
  Traffic traffic;
  cpu.userData.store(&traffic);
  ResetCpu(cpu);
  SetMemoryLimit(cpu, uint64_t{cpu.registers.size()} * 4 + memoryRoom);
  cpu.budgetSet = budget != 0;
  cpu.budget = budget;
#ifdef ORBEL_HAVE_JIT
  Limits().hotVisits = contender.hotVisits;
#endif
  RunProgram(cpu);
#ifdef ORBEL_HAVE_JIT
  Limits().hotVisits = kTierHotVisits;
#endif
  cpu.stopRequested.store(false);
  cpu.userData.store(nullptr);
  return traffic;
}

// A contender's instance against the reference engine's, both where their
// runs ended: compared in place, captured only to print what differs.
void Compare(const Contender &reference, const Traffic &want, const Contender &contender, const Traffic &got,
             uint64_t budget) {
  if (enginetest::SameState(*reference.cpu, *contender.cpu) && want == got) return;
  const std::string differences = enginetest::StateDifferences(enginetest::CaptureState(*reference.cpu),
                                                               enginetest::CaptureState(*contender.cpu));
  std::fprintf(stderr, "fuzz_differential: %s differs from the reference engine with budget %llu:\n%s%s",
               contender.name.c_str(), static_cast<unsigned long long>(budget), differences.c_str(),
               want == got ? "" : "port traffic\n");
  std::abort();
}

// Runs the program with `budget` on every contender; true if the reference
// run used its budget up.
bool RunEverywhere(uint64_t budget, uint64_t memoryRoom = kMemoryRoom) {
  std::vector<Contender> &contenders = Contenders();
  const Traffic want = Run(contenders[0], budget, memoryRoom);
  for (size_t i = 1; i < contenders.size(); ++i) Compare(contenders[0], want, contenders[i], Run(contenders[i], budget, memoryRoom), budget);
  return contenders[0].cpu->lastEnd.reason == ORBEL_END_BUDGET;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> image = orbelfuzz::ImageFromInput(data, size);
  const LoadedImage loaded = ReadImage(image.data(), image.size());
  if (loaded.status != ImageStatus::Ok) return 0;  // the empty program
  if (loaded.registerCount > orbelfuzz::kMaxComparedRegisters) return 0;
  const uint64_t hash = orbelfuzz::HashBytes(data, size);
  for (Contender &contender : Contenders()) {
    LoadImage(*contender.cpu, image.data(), image.size());
    if (!SelectEngine(*contender.cpu, contender.engine)) std::abort();
  }
  // A budget drawn from the input, and a memory limit.
  RunEverywhere(1 + hash % ((hash >> 59) == 0 ? kLongBound : kDrawnBound), 1 + (hash >> 32) % 8192);
  for (uint64_t budget : kBudgets)
    if (!RunEverywhere(budget)) {
      RunEverywhere(0);  // ended within it: larger ones change nothing
      break;
    }
  // Back to the empty program, so that every input frees what it made (the
  // arrays, the engines' translations): libFuzzer then sees as many frees as
  // allocations and has no leak to look for.
  for (Contender &contender : Contenders()) LoadImage(*contender.cpu, nullptr, 0);
  return 0;
}
