// The pause round trip (ORBEL_pause on a running program until it returns)
// on every engine against the reference engine, in one interleaved run: on
// two programs where the JIT's translation is slow (a long straight line
// of `aget`, and regions of 1,024 `jl` with distinct targets) and on every
// program of the benchmark suite. A pause lands at a new pc each time, so
// on the JIT the resumed run often starts with the translation of a new
// region, and the next pause waits for whatever translation it meets.
//
//   rt_pause_bench [pauses per engine and program, default 1000] [only the programs whose name has this]
//
// Prints, per program and engine, the median and the 99th percentile of
// the round trips and their ratio to the reference engine's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "orbel/orbelc.h"
#include "orbel/orbelrt.h"
#include "orbel/orbelrt_ext.h"
#include "program_builder.h"
#include "suite_programs.h"

using namespace orbelrt;
using namespace orbelrt::test;
using namespace suitebench;
using Clock = std::chrono::steady_clock;

namespace {

const char *const kEngines[] = {"reference", "threaded", "jit"};
constexpr int kRounds = 10;  // each engine's pauses come in this many turns, engines alternating

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * double(values.size())))];
}

// 100,000 `aget` in a row, looped: one region per 1,024 of them.
std::vector<uint8_t> StraightAget() {
  Program p;
  p.Add(kUM2, Opcode::Anew, {1, 16});
  const uint32_t top = p.Here();
  for (uint32_t i = 0; i < 100000; ++i) p.Add(kURM, Opcode::Aget, {1, 2 + i % 8, i % 16});
  p.Add(kL, Opcode::Jmp, {top});
  return p.Image(16);
}

// 400 regions of 1,024 `jl`, never taken, each to a target of its own.
std::vector<uint8_t> JlRegions() {
  constexpr uint32_t kBranches = 400 * 1024;
  auto branchAt = [](uint32_t k) { return 8 + 12 * k; };  // after the 8-byte cmp
  Program p;
  p.Add(kUM, Opcode::Cmp, {0});
  for (uint32_t k = 0; k < kBranches; ++k)
    p.Add(kUL, Opcode::Jl, {1, branchAt(static_cast<uint32_t>((uint64_t{k} * 7919 + 1) % kBranches))});
  p.Add(kL, Opcode::Jmp, {0});
  return p.Image(4);
}

// `count` round trips on a fresh instance of `engine`, 20 to 100 us apart;
// a run that ended meanwhile is started again from a reset.
void Sample(const char *engine, const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters,
            int count, uint32_t seed, std::vector<double> &out) {
  ORBEL_cpu *cpu = ORBEL_new();
  if (cpu == nullptr || ORBEL_setengine(cpu, engine) != 1) {
    ORBEL_free(cpu);
    return;
  }
  Ports ports;
  ports.parameters = &parameters;
  BindPorts(cpu, ports);
  ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
  ORBEL_start(cpu);
  std::mt19937 rng(seed);
  for (int taken = 0; taken < count;) {
    std::this_thread::sleep_for(std::chrono::microseconds(20 + rng() % 80));
    const Clock::time_point t0 = Clock::now();
    const int32_t paused = ORBEL_pause(cpu);
    const Clock::time_point t1 = Clock::now();
    if (paused == 1) {
      out.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      ++taken;
      ORBEL_resume(cpu);
    } else {  // the run had ended: the program from its start
      ORBEL_reset(cpu);
      ports.next = 0;
      ORBEL_start(cpu);
    }
  }
  ORBEL_free(cpu);
}

const char *only = "";

void Measure(const std::string &name, const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters,
             int pauses) {
  if (name.find(only) == std::string::npos) return;
  std::vector<double> samples[std::size(kEngines)];
  bool available[std::size(kEngines)];
  for (size_t e = 0; e < std::size(kEngines); ++e) {
    ORBEL_cpu *probe = ORBEL_new();
    available[e] = probe != nullptr && ORBEL_setengine(probe, kEngines[e]) == 1;
    ORBEL_free(probe);
  }
  const int perRound = std::max(1, pauses / kRounds);
  for (int round = 0; round < kRounds; ++round)
    for (size_t e = 0; e < std::size(kEngines); ++e)
      if (available[e]) Sample(kEngines[e], image, parameters, perRound, 1000u * round + e, samples[e]);
  const double referenceMedian = Percentile(samples[0], 0.5), referenceP99 = Percentile(samples[0], 0.99);
  for (size_t e = 0; e < std::size(kEngines); ++e) {
    if (!available[e]) continue;
    const double median = Percentile(samples[e], 0.5), p99 = Percentile(samples[e], 0.99);
    std::printf("| %s | %s | %.1f | %.1f | %.2f | %.2f |\n", name.c_str(), kEngines[e], median, p99,
                median / referenceMedian, p99 / referenceP99);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const int pauses = argc > 1 ? std::max(kRounds, std::atoi(argv[1])) : 1000;
  if (argc > 2) only = argv[2];
  std::printf("Pause round trips: %d per engine and program, %d turns per engine, engines alternating.\n\n",
              pauses / kRounds * kRounds, kRounds);
  std::printf("| program | engine | median (us) | p99 (us) | median / reference | p99 / reference |\n");
  std::printf("|---|---|---|---|---|---|\n");
  Measure("straight line of 100,000 aget", StraightAget(), {}, pauses);
  Measure("400 regions of 1,024 jl", JlRegions(), {}, pauses);
  for (const SuiteProgram &program : kSuite) Measure(program.name, CompileSuite(program.name), program.parameters, pauses);
  return 0;
}
