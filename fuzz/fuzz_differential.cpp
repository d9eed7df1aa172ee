// Differential fuzzer of the engines: the image built from the input (the
// same input layout as fuzz_runtime, so the two share seeds) runs on the
// reference engine and on every other engine, with bounded steps: budgets
// that end in the reference engine's hands, budgets the other engines count
// themselves, and, when the program ends within the bound, no budget at
// all. Any difference in pc, compareValue, registers, stacks, arrays, port
// traffic or how the run ended is a finding (abort), as is any crash or
// sanitizer report.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine.h"
#include "image.h"
#include "image_bytes.h"
#include "lifecycle.h"
#include "virtual_cpu.h"

namespace {

using namespace orbelrt;

constexpr uint64_t kBudgets[] = {1, 97, 5'000, 40'000, 200'000};  // the last is the bound

struct Traffic {
  uint64_t hash = 0;
  uint32_t calls = 0;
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

struct State {
  uint32_t pc, compareValue;
  std::vector<uint32_t> registers, callStack, dataStack, arrays;
  RunEnd end;
  uint64_t budget;
  Traffic traffic;
};

State Run(const std::vector<uint8_t> &image, int engine, uint64_t budget) {
  VirtualCpu cpu;
  Traffic traffic;
  cpu.userData.store(&traffic);
  for (int port = 0; port < kPortCount; ++port) SetPortHandler(cpu, port, Handler);
  LoadImage(cpu, image.data(), image.size());
  if (!SelectEngine(cpu, engine)) std::abort();
  cpu.budgetSet = budget != 0;
  cpu.budget = budget;
  RunProgram(cpu);
  cpu.stopRequested.store(false);
  State s{cpu.pc, cpu.compareValue, cpu.registers, {}, {}, {}, cpu.lastEnd, cpu.budget, traffic};
  for (uint32_t i = 0; i < cpu.callStack.Count(); ++i) s.callStack.push_back(cpu.callStack.At(i));
  for (uint32_t i = 0; i < cpu.dataStack.Count(); ++i) s.dataStack.push_back(cpu.dataStack.At(i));
  // The arrays registers name, element by element (the handles are in the registers).
  for (uint32_t value : s.registers) {
    const int64_t length = cpu.arrays.LengthOf(value);
    for (int64_t i = 0; i < length && i < 4096; ++i) s.arrays.push_back(cpu.arrays.Get(value, uint32_t(i)));
  }
  return s;
}

void Expect(bool same, const char *what, const char *engine, uint64_t budget) {
  if (same) return;
  std::fprintf(stderr, "fuzz_differential: %s differs on %s with budget %llu\n", what, engine,
               static_cast<unsigned long long>(budget));
  std::abort();
}

void Compare(const State &want, const State &got, const char *engine, uint64_t budget) {
  Expect(want.pc == got.pc, "pc", engine, budget);
  Expect(want.compareValue == got.compareValue, "compareValue", engine, budget);
  Expect(want.registers == got.registers, "registers", engine, budget);
  Expect(want.callStack == got.callStack, "call stack", engine, budget);
  Expect(want.dataStack == got.dataStack, "data stack", engine, budget);
  Expect(want.arrays == got.arrays, "arrays", engine, budget);
  Expect(want.end.reason == got.end.reason && want.end.pc == got.end.pc && want.end.exitValue == got.end.exitValue &&
             want.end.executed == got.end.executed,
         "run end", engine, budget);
  Expect(want.budget == got.budget, "budget left", engine, budget);
  Expect(want.traffic.hash == got.traffic.hash && want.traffic.calls == got.traffic.calls, "port traffic", engine,
         budget);
}

std::vector<uint8_t> BuildImage(const uint8_t *data, size_t size) {
  if (size == 0) return {};
  const uint8_t mode = data[0] & 3;
  if (mode == 0 || size < 3) return std::vector<uint8_t>(data + 1, data + size);
  const uint32_t registers = uint32_t(data[1]) | uint32_t(data[2]) << 8;
  if (mode == 1) return orbelfuzz::MakeImage(registers, data + 3, size - 3, false);
  if (mode == 2) return orbelfuzz::MakeImage(registers, data + 3, size - 3, true);
  const std::vector<uint8_t> stream = orbelfuzz::SynthesiseStream(data + 3, size - 3, registers);
  return orbelfuzz::MakeImage(registers, stream.data(), stream.size(), (data[0] & 0x80) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> image = BuildImage(data, size);
  if (ReadImage(image.data(), image.size()).status != ImageStatus::Ok) return 0;  // the empty program
  int count = 0;
  const Engine *engines = Engines(&count);
  State bounded{};
  for (uint64_t budget : kBudgets) {
    const State want = Run(image, 0, budget);
    for (int engine = 1; engine < count; ++engine)
      if (engines[engine].available()) Compare(want, Run(image, engine, budget), engines[engine].name, budget);
    bounded = want;
    if (want.end.reason != ORBEL_END_BUDGET) break;  // ended within this budget: larger ones change nothing
  }
  if (bounded.end.reason != ORBEL_END_BUDGET) {
    const State want = Run(image, 0, 0);
    for (int engine = 1; engine < count; ++engine)
      if (engines[engine].available()) Compare(want, Run(image, engine, 0), engines[engine].name, 0);
  }
  return 0;
}
