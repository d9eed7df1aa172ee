// What translation costs the JIT engine, measured on this machine:
//   - ORBEL_setcode of a 16 MiB stream of straight-line code on each engine
//     (the JIT translates nothing at load time), and the first run of it;
//   - for short runs of the suite's programs and the examples: the run's
//     time on the JIT and the part of it spent translating.
//   jit_costs_bench [repetitions] [--largest]   (--largest: a 255 MiB stream too)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <vector>

#include "engine.h"
#include "jit_engine.h"
#include "jit_state.h"
#include "lifecycle.h"
#include "orbel/orbelc.h"

using namespace orbelrt;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Gives the engine's position in the runtime's table, the number the callers store in cpu->engine.
// An unknown name gives -1, which has to be caught before the cast to uint8_t, where it would turn
// into 255.
int EngineIndex(const char *name) {
  int count = 0;
  const Engine *engines = Engines(&count);
  for (int i = 0; i < count; ++i)
    if (std::string(engines[i].name) == name) return i;
  return -1;
}

void RunToEnd(VirtualCpu &cpu) {
  StartRun(cpu);
  WaitForStop(cpu, -1);
}

// Parameters for port 4, handed out in order.
std::vector<uint32_t> parameters;
// Cursor into parameters, shared by all runs. Both are set again before each run starts, since the
// handler advances the cursor while the program runs.
size_t nextParameter = 0;
// Fills the cells that are present in the order r1, r2, r3, one value each, and gives 0 once the
// list is used up. With {100000, 1}, a read into two cells takes both values and a later read gets
// 0.
void ParameterPort(ORBEL_cpu *, int32_t, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  if (direction != ORBEL_PORT_IN) return;
  for (uint32_t *cell : {r1, r2, r3})
    if (cell) *cell = nextParameter < parameters.size() ? parameters[nextParameter++] : 0;
}
void Ignore(ORBEL_cpu *, int32_t, int32_t, uint32_t *, uint32_t *, uint32_t *) {}

// An empty vector means that the source did not load or gave no image. The image is copied out, so
// the result does not depend on the compiler's own buffer. A path that cannot be opened reaches
// the loader as an empty string.
std::vector<uint8_t> Compile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  if (BCCompiler_LoadSource(text.str().c_str()) != 1) return {};
  int32_t size = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&size);
  return image ? std::vector<uint8_t>(image, image + size) : std::vector<uint8_t>{};
}

// Linux gives ru_maxrss in KiB, hence the division. It is the high-water mark of the whole process
// and never falls, so a later engine's figure includes the peaks of those before it.
long PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void LargeStream(int repetitions, uint32_t mebibytes) {
  // add u[1] u[2], 12 bytes each, uncompressed.
  std::vector<uint8_t> image(9, 0);
  image.reserve(9 + (size_t{mebibytes} << 20));
  // Adds whole instructions only, as many as fit after the 9 header bytes. 16 MiB is 16,777,216
  // bytes, which gives 1,398,101 instructions and leaves 4 bytes unused.
  while (image.size() - 9 + 12 <= (size_t{mebibytes} << 20))
    image.insert(image.end(), {64, 2, 12, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  std::printf("%u MiB stream (%zu instructions):\n", mebibytes, (image.size() - 9) / 12);
  for (const char *name : {"reference", "threaded", "jit"}) {
    const int index = EngineIndex(name);
    if (index < 0) continue;
    double load = 1e30, run = 1e30;
    // A new CPU for each repetition keeps every timed run a first run; a reused one could already
    // hold translated code.
    for (int r = 0; r < repetitions; ++r) {
      VirtualCpu *cpu = CreateCpu();
      // The engine is chosen before the load, so the load time belongs to that engine.
      WhileStopped(*cpu, [&] { cpu->engine = static_cast<uint8_t>(index); });
      auto t = Clock::now();
      LoadImage(*cpu, image.data(), image.size());
      load = std::min(load, Seconds(t));
      t = Clock::now();
      RunToEnd(*cpu);
      run = std::min(run, Seconds(t));
      DestroyCpu(cpu);
    }
    std::printf("  %-9s  setcode %7.1f ms   first run %7.1f ms   peak resident so far %ld MiB\n", name, load * 1e3,
                run * 1e3, PeakResidentMiB());
  }
}

struct ShortRun {
  const char *label;
  std::string path;
  std::vector<uint32_t> input;
};

void ShortRuns(int repetitions) {
  const std::string root = ORBEL_SOURCE_DIR;
  const ShortRun runs[] = {
      {"loop 400000", root + "/bench/suite/programs/loop.orb", {400000}},
      {"fib 20", root + "/bench/suite/programs/fib.orb", {20}},
      {"sieve 100000 1", root + "/bench/suite/programs/sieve.orb", {100000, 1}},
      {"mandel 16 1", root + "/bench/suite/programs/mandel.orb", {16, 1}},
      {"examples/sieve", root + "/examples/sieve.orb", {}},
      {"examples/mandelbrot", root + "/examples/mandelbrot.orb", {}},
  };
  const int jit = EngineIndex("jit"), reference = EngineIndex("reference");
  std::printf("short runs (best of %d): reference run, jit run, of which translating\n", repetitions);
  for (const ShortRun &run : runs) {
    const std::vector<uint8_t> image = Compile(run.path);
    if (image.empty()) continue;
    double referenceSeconds = 1e30, jitSeconds = 1e30, translating = 1e30;
    uint64_t regions = 0;
    for (int r = 0; r < repetitions; ++r) {
      // Both engines run within each repetition, so a slow spell of the machine tends to touch
      // both figures.
      for (int engine : {reference, jit}) {
        VirtualCpu *cpu = CreateCpu();
        WhileStopped(*cpu, [&] { cpu->engine = static_cast<uint8_t>(engine); });
        LoadImage(*cpu, image.data(), image.size());
        // The order matters: the loop covers port 4 too, so the parameter handler has to be set
        // after it.
        for (int port = 0; port < kPortCount; ++port) SetPortHandler(*cpu, port, Ignore);
        SetPortHandler(*cpu, 4, ParameterPort);
        parameters = run.input;
        nextParameter = 0;
        const auto t = Clock::now();
        RunToEnd(*cpu);
        const double seconds = Seconds(t);
        if (engine == jit) {
          jitSeconds = std::min(jitSeconds, seconds);
          // This pointer hides the engine index of the same name inside the block; the comparison
          // above still uses the index.
          if (const JitState *jit = JitStateOf(*cpu)) {
            // The minimum is taken apart from that of the run time, so the two printed figures may
            // come from different repetitions. The region count below is simply that of the last
            // one.
            translating = std::min(translating, jit->translationNanoseconds * 1e-9);
            regions = jit->translatedRegions;
          }
        } else {
          referenceSeconds = std::min(referenceSeconds, seconds);
        }
        DestroyCpu(cpu);
      }
    }
    std::printf("  %-20s %8.3f ms %8.3f ms %8.3f ms (%llu regions)\n", run.label, referenceSeconds * 1e3,
                jitSeconds * 1e3, translating * 1e3, static_cast<unsigned long long>(regions));
  }
}

// The suite's programs at full size on the JIT, without a budget and with
// one too large to run out.
void BudgetCost(int repetitions) {
  const std::string root = ORBEL_SOURCE_DIR;
  const ShortRun runs[] = {
      {"loop", root + "/bench/suite/programs/loop.orb", {100000000}},
      {"fib", root + "/bench/suite/programs/fib.orb", {34}},
      {"sieve", root + "/bench/suite/programs/sieve.orb", {2000000, 5}},
      {"mandel", root + "/bench/suite/programs/mandel.orb", {64, 40}},
  };
  std::printf("full runs on the JIT (median of %d): no budget, budget on\n", repetitions);
  const int jit = EngineIndex("jit");
  for (const ShortRun &run : runs) {
    const std::vector<uint8_t> image = Compile(run.path);
    std::vector<double> times[2];
    for (int r = 0; r < repetitions; ++r) {
      // Runs without and with the budget alternate, so slow drift of the machine does not fall on
      // one side alone.
      for (int budgeted = 0; budgeted < 2; ++budgeted) {
        VirtualCpu *cpu = CreateCpu();
        WhileStopped(*cpu, [&] {
          cpu->engine = static_cast<uint8_t>(jit);
          // The budget value is stored in both cases; only this flag tells the two kinds of run
          // apart.
          cpu->budgetSet = budgeted != 0;
          cpu->budget = uint64_t{1} << 62;
        });
        LoadImage(*cpu, image.data(), image.size());
        for (int port = 0; port < kPortCount; ++port) SetPortHandler(*cpu, port, Ignore);
        SetPortHandler(*cpu, 4, ParameterPort);
        parameters = run.input;
        nextParameter = 0;
        const auto t = Clock::now();
        RunToEnd(*cpu);
        times[budgeted].push_back(Seconds(t));
        DestroyCpu(cpu);
      }
    }
    // Sorting puts the median at index size / 2: the third of 5 times, or the upper of the middle
    // two when the count is even.
    for (auto &t : times) std::sort(t.begin(), t.end());
    const double off = times[0][times[0].size() / 2], on = times[1][times[1].size() / 2];
    // The last column is the relative cost of the budget: 2.0 s without and 2.1 s with it prints
    // +5.0%.
    std::printf("  %-8s %8.3f s %8.3f s  (%+.1f%%)\n", run.label, off, on, (on / off - 1) * 100);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 5;
  if (EngineIndex("jit") < 0) return 1;
  LargeStream(repetitions, 16);
  // The flag is recognised only as the second argument, after a repetition count. This stream runs
  // after the 16 MiB one, whose peak memory figures it would otherwise raise.
  if (argc > 2 && std::string(argv[2]) == "--largest") LargeStream(1, 255);
  ShortRuns(repetitions);
  BudgetCost(repetitions);
  return 0;
}
