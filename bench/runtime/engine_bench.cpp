// What the engines cost beyond their speed, per engine of the runtime:
//   - the pause round trip: ORBEL_pause on a running program until it
//     returns (the run stopped between two instructions), and the resume,
//     on a tight loop and on a loop around a long straight-line stretch;
//   - loading the largest image the runtime accepts (256 MiB of
//     instruction stream): ORBEL_setcode's time and the memory it adds, and
//     the run of that program.
//
//   rt_engine_bench [pauses] [--no-large]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image.h"
#include "orbel/orbelrt.h"
#include "orbel/orbelrt_ext.h"
#include "program_builder.h"

using namespace orbelrt;
using namespace orbelrt::test;
using Clock = std::chrono::steady_clock;

namespace {

const char *const kEngines[] = {"reference", "threaded", "jit"};

double Micro(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * double(values.size())))];
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

// An endless loop: `straight` instructions without a transfer, then a jump back.
std::vector<uint8_t> EndlessLoop(int straight) {
  Program p;
  for (int i = 0; i < straight; ++i) {
    if (i % 2) p.Add(32, Opcode::Inc, {1});
    else p.Add(128, Opcode::Add, {2, 2, 1});
  }
  p.Add(35, Opcode::Jmp, {0});
  return p.Image();
}

void PauseRoundTrip(const char *engine, const char *what, const std::vector<uint8_t> &image, int pauses) {
  ORBEL_cpu *cpu = ORBEL_new();
  if (ORBEL_setengine(cpu, engine) != 1) {
    ORBEL_free(cpu);
    return;
  }
  ORBEL_setcode(cpu, image.data(), int32_t(image.size()));
  ORBEL_start(cpu);
  std::mt19937 rng(1);
  std::vector<double> pause, resume;
  for (int i = 0; i < pauses; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(20 + rng() % 80));
    const Clock::time_point t0 = Clock::now();
    if (ORBEL_pause(cpu) != 1) std::abort();
    const Clock::time_point t1 = Clock::now();
    if (ORBEL_resume(cpu) != 1) std::abort();
    const Clock::time_point t2 = Clock::now();
    pause.push_back(Micro(t1 - t0));
    resume.push_back(Micro(t2 - t1));
  }
  ORBEL_free(cpu);
  std::printf("pause %-9s %-26s median %7.1f us  p90 %7.1f us  max %8.1f us   resume median %5.1f us\n", engine,
              what, Percentile(pause, 0.5), Percentile(pause, 0.9), Percentile(pause, 1.0), Percentile(resume, 0.5));
}

void LargestImage(const char *engine) {
  // 8-byte `inc` instructions filling the largest stream the validator allows.
  std::vector<uint8_t> image = Program::RawImage({}, 0);
  image.reserve(kImageHeaderSize + kMaxStreamBytes);
  for (uint32_t i = 0; i < kMaxStreamBytes / 8; ++i) image.insert(image.end(), {32, 19, 8, 0, 1, 0, 0, 0});
  ORBEL_cpu *cpu = ORBEL_new();
  if (ORBEL_setengine(cpu, engine) != 1) {
    ORBEL_free(cpu);
    return;
  }
  const long before = ResidentBytes();
  const Clock::time_point t0 = Clock::now();
  ORBEL_setcode(cpu, image.data(), int32_t(image.size()));
  const Clock::time_point t1 = Clock::now();
  const long after = ResidentBytes();
  ORBEL_start(cpu);
  ORBEL_wait(cpu, -1);
  const Clock::time_point t2 = Clock::now();
  uint32_t r1 = 0;
  ORBEL_getregisters(cpu, 1, 1, &r1);
  ORBEL_free(cpu);
  std::printf("largest image (%u MiB stream, %u instructions) on %-9s: setcode %.3f s, +%ld MiB resident; "
              "run %.3f s (r1 = %u)\n",
              kMaxStreamBytes >> 20, kMaxStreamBytes / 8, engine, std::chrono::duration<double>(t1 - t0).count(),
              (after - before) >> 20, std::chrono::duration<double>(t2 - t1).count(), r1);
}

}  // namespace

int main(int argc, char **argv) {
  int pauses = 2000;
  bool large = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-large") == 0) large = false;
    else pauses = std::max(1, std::atoi(argv[i]));
  }
  const std::vector<uint8_t> tight = EndlessLoop(2), straight = EndlessLoop(100000);
  for (const char *engine : kEngines) {
    PauseRoundTrip(engine, "tight loop", tight, pauses);
    PauseRoundTrip(engine, "100,000 straight-line", straight, pauses);
  }
  if (large)
    for (const char *engine : kEngines) LargestImage(engine);
  return 0;
}
