// Dispatch speed of liborbelrt.so on three hand-made programs: a tight
// counting loop, a call/ret-heavy recursion and an array loop. Each program
// ends by itself; the time is taken from ORBEL_start until the program's
// final `out` reaches the host, so it covers the worker's real loop.
//
//   rt_dispatch_bench [repetitions]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "bare_dispatch.h"
#include "orbel/orbelrt.h"
#include "program_builder.h"

using namespace orbelrt;
using namespace orbelrt::test;

namespace {

std::mutex doneMutex;
std::condition_variable doneSignal;
bool done = false;
uint32_t result = 0;

void Finished(ORBEL_cpu *, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
  std::lock_guard lock(doneMutex);
  result = *r1;
  done = true;
  doneSignal.notify_all();
}

struct Workload {
  const char *name;
  Program program;
  uint64_t instructions;  // executed per run
  uint32_t expected;      // value of the final out
};

// set r1 0; cmp n; loop: inc r1; jl r1, loop; out r1
Workload CountingLoop(uint32_t n) {
  Program p;
  p.Add(kUM2, Opcode::Set, {1, 0}).Add(kUM, Opcode::Cmp, {n});
  const uint32_t loop = p.Here();
  p.Add(kU, Opcode::Inc, {1}).Add(kUL, Opcode::Jl, {1, loop}).Add(kU, Opcode::Out, {1});
  return {"tight loop (inc, jl)", p, 2 + 2ull * n + 1, n};
}

// Recursive Fibonacci: r1 the argument, r2 the result, the data stack saves.
Workload Recursion(uint32_t n) {
  Program p;
  p.Add(kUM2, Opcode::Set, {1, n}).Add(kL, Opcode::Call, {0}).Add(kU, Opcode::Out, {2}).Add(kUM, Opcode::Exit, {0});
  const uint32_t fib = p.Here();
  p.Patch(1, 0, fib);
  p.Add(kUM, Opcode::Cmp, {2});
  const size_t toBase = 5;
  p.Add(kUL, Opcode::Jl, {1, 0})       // n < 2: base case
      .Add(kU, Opcode::Push, {1})
      .Add(kU, Opcode::Dec, {1})
      .Add(kL, Opcode::Call, {fib})      // r2 = fib(n - 1)
      .Add(kU, Opcode::Pop, {1})
      .Add(kU, Opcode::Push, {2})
      .Add(kUM2, Opcode::Sub, {1, 2})
      .Add(kL, Opcode::Call, {fib})      // r2 = fib(n - 2)
      .Add(kU, Opcode::Pop, {3})
      .Add(kUR, Opcode::Add, {2, 3})
      .Add(kUM, Opcode::Ret, {0});
  p.Patch(toBase, 1, p.Here());
  p.Add(kUR, Opcode::Set, {2, 1}).Add(kUM, Opcode::Ret, {0});
  // fib(n) makes F(n+1) base calls (4 instructions) and F(n+1) - 1 others (12).
  uint64_t a = 0, b = 1;  // F(0), F(1)
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t next = a + b;
    a = b;
    b = next;
  }
  const uint64_t leaves = b;  // F(n+1)
  return {"recursion (call, ret, push, pop)", p, 4 * leaves + 12 * (leaves - 1) + 3, static_cast<uint32_t>(a)};
}

// Fills and sums a 1024-element array `rounds` times.
Workload ArrayLoop(uint32_t rounds) {
  constexpr uint32_t kLength = 1024;
  Program p;
  p.Add(kUM2, Opcode::Anew, {1, kLength}).Add(kUM2, Opcode::Set, {6, rounds});
  const uint32_t outer = p.Here();
  p.Add(kUM2, Opcode::Set, {3, 0});
  const uint32_t inner = p.Here();
  p.Add(kURR, Opcode::Aset, {1, 3, 3})
      .Add(kURR, Opcode::Aget, {1, 4, 3})
      .Add(kUR, Opcode::Add, {5, 4})
      .Add(kU, Opcode::Inc, {3})
      .Add(kUM, Opcode::Cmp, {kLength})
      .Add(kUL, Opcode::Jl, {3, inner})
      .Add(kU, Opcode::Dec, {6})
      .Add(kUM, Opcode::Cmp, {0})
      .Add(kUL, Opcode::Jne, {6, outer})
      .Add(kU, Opcode::Out, {5});
  const uint32_t sum = static_cast<uint32_t>(uint64_t{rounds} * (kLength * (kLength - 1) / 2));
  return {"array loop (aset, aget, add, inc, cmp, jl)", p, 2 + uint64_t{rounds} * (1 + 6 * kLength + 3) + 1, sum};
}

double RunOnce(ORBEL_cpu *cpu, const Workload &w, bool &correct) {
  {
    std::lock_guard lock(doneMutex);
    done = false;
  }
  ORBEL_reset(cpu);
  const auto begin = std::chrono::steady_clock::now();
  ORBEL_start(cpu);
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [] { return done; });
  const auto end = std::chrono::steady_clock::now();
  correct = result == w.expected;
  return std::chrono::duration<double>(end - begin).count();
}

}  // namespace

int main(int argc, char **argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 5;
  const Workload workloads[] = {CountingLoop(200'000'000), Recursion(30), ArrayLoop(40'000)};
  ORBEL_cpu *cpu = ORBEL_new();
  ORBEL_addioporthandler(cpu, 0, Finished);
  std::printf("%-44s %14s %10s %12s %10s\n", "program", "instructions", "best s", "instr/s", "ns/instr");
  int failures = 0;
  double tightLoopPerSecond = 0;
  for (const Workload &w : workloads) {
    std::vector<uint8_t> image = w.program.Image();
    ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
    double best = 1e30;
    bool correct = true;
    for (int i = 0; i < repetitions; ++i) {
      bool ok = false;
      best = std::min(best, RunOnce(cpu, w, ok));
      correct = correct && ok;
    }
    const double perSecond = static_cast<double>(w.instructions) / best;
    std::printf("%-44s %14llu %10.4f %12.3e %10.3f%s\n", w.name, static_cast<unsigned long long>(w.instructions),
                best, perSecond, 1e9 / perSecond, correct ? "" : "  WRONG RESULT");
    failures += !correct;
    if (tightLoopPerSecond == 0) tightLoopPerSecond = perSecond;
  }
  const double bare = BareDispatchSecondsPerCall(100'000'000, repetitions);
  std::printf("%-44s %14s %10s %12.3e %10.3f\n", "reference: bare call-per-instruction loop", "", "", 1 / bare,
              bare * 1e9);
  std::printf("tight loop: %.2f of the bare loop's rate, %.2f of the 1e9 instr/s aim\n", tightLoopPerSecond * bare,
              tightLoopPerSecond / 1e9);
  ORBEL_free(cpu);
  return failures == 0 ? 0 : 1;
}
