// ORBEL_setcode plus the first run, per engine against the reference
// engine, in one interleaved run: on a 16 MiB stream of straight-line code
// (each instruction runs once, so whatever an engine spends on it before
// running it shows) and on every program of the benchmark suite, each on a
// fresh instance (the text programs read 1 MiB of text).
//
//   rt_first_run_bench [rounds, default 5]
//
// Prints, per program and engine, the median time and its ratio to the
// reference engine's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orbel/orbelrt.h"
#include "orbel/orbelrt_ext.h"
#include "suite_programs.h"

using namespace suitebench;
using Clock = std::chrono::steady_clock;

namespace {

const char *const kEngines[] = {"reference", "threaded", "jit"};
constexpr uint64_t kTextLength = uint64_t{1} << 20;

// `add u[1] u[2]` (12 bytes) filling 16 MiB, in an uncompressed image.
std::vector<uint8_t> StraightLine() {
  constexpr size_t kBytes = size_t{16} << 20;
  std::vector<uint8_t> image(9, 0);
  image.reserve(9 + kBytes);
  while (image.size() - 9 + 12 <= kBytes) image.insert(image.end(), {64, 2, 12, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  return image;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds from ORBEL_setcode to the end of the first run, or -1 when
// the engine is not available.
double SetcodeAndRun(const char *engine, const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters) {
  ORBEL_cpu *cpu = ORBEL_new();
  if (cpu == nullptr || ORBEL_setengine(cpu, engine) != 1) {
    ORBEL_free(cpu);
    return -1;
  }
  Ports ports;
  ports.parameters = &parameters;
  ports.textLeft = kTextLength;
  BindPorts(cpu, ports);
  const Clock::time_point t0 = Clock::now();
  ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
  ORBEL_start(cpu);
  ORBEL_wait(cpu, -1);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  ORBEL_free(cpu);
  return ms;
}

void Measure(const std::string &name, const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters,
             int rounds) {
  std::vector<double> times[std::size(kEngines)];
  for (int round = 0; round < rounds; ++round)
    for (size_t e = 0; e < std::size(kEngines); ++e) {
      const double ms = SetcodeAndRun(kEngines[e], image, parameters);
      if (ms >= 0) times[e].push_back(ms);
    }
  const double reference = Median(times[0]);
  for (size_t e = 0; e < std::size(kEngines); ++e) {
    if (times[e].empty()) continue;
    const double median = Median(times[e]);
    std::printf("| %s | %s | %.2f | %.2f |\n", name.c_str(), kEngines[e], median, median / reference);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("ORBEL_setcode and first run: median of %d rounds, engines alternating.\n\n", rounds);
  std::printf("| program | engine | median (ms) | / reference |\n|---|---|---|---|\n");
  Measure("16 MiB straight line", StraightLine(), {}, rounds);
  for (const SuiteProgram &program : kSuite) Measure(program.name, CompileSuite(program.name), program.parameters, rounds);
  return 0;
}
