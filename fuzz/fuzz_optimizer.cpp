// Optimizer equivalence fuzzer: the input is source text. When it loads, it
// is compiled as written and again after BCCompiler_OptimizeCommands(1), and
// both images run on the reference engine under the same instruction budget.
// The optimizer may change registers, addresses and instruction counts, but
// not what a program does as seen from outside:
//   - the port calls (port, direction, and the values `out` sends) of both
//     runs agree; where either run used up its budget, the shorter sequence
//     is a prefix of the longer one (the optimized program may get further
//     in the same number of instructions);
//   - where both runs end by themselves, they end the same way: end of the
//     program, or `exit` with the same value, or a full stack.
// Any difference is a finding (abort). Known sound differences: none.
#include <orbel/orbelc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine.h"
#include "image.h"
#include "lifecycle.h"
#include "virtual_cpu.h"

namespace {

using namespace orbelrt;

constexpr size_t kMaxSourceBytes = 1 << 14;
constexpr uint64_t kBudget = 50'000;
constexpr size_t kMaxPortCalls = 4'096;  // traffic kept per run; more is compared as a prefix

struct PortCall {
  int32_t port;
  int32_t direction;
  uint32_t values[3];
  bool operator==(const PortCall &) const = default;
};

struct Traffic {
  std::vector<PortCall> calls;
  bool cut = false;  // more calls happened than were kept
};

// `in` gives every cell a value that depends only on how many calls came
// before, so both programs see the same input as long as their traffic agrees.
void Handler(ORBEL_cpu *handle, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  auto *traffic = static_cast<Traffic *>(CpuOf(handle)->userData.load());
  const uint32_t index = uint32_t(traffic->calls.size());
  PortCall call{port, direction, {0, 0, 0}};
  uint32_t *cells[] = {r1, r2, r3};
  for (int i = 0; i < 3; ++i) {
    if (cells[i] == nullptr) continue;
    if (direction == ORBEL_PORT_IN) *cells[i] = index * 0x9E3779B9u + uint32_t(i) * 7u + uint32_t(port);
    // Only what `out` sends is the program's output; what `in` wrote is ours.
    if (direction == ORBEL_PORT_OUT) call.values[i] = *cells[i];
  }
  if (traffic->calls.size() < kMaxPortCalls)
    traffic->calls.push_back(call);
  else
    traffic->cut = true;
}

struct Outcome {
  RunEnd end;
  Traffic traffic;
};

Outcome Run(const std::vector<uint8_t> &image) {
  VirtualCpu cpu;
  Outcome outcome;
  cpu.userData.store(&outcome.traffic);
  for (int port = 0; port < kPortCount; ++port) SetPortHandler(cpu, port, Handler);
  if (!LoadImage(cpu, image.data(), image.size(), true)) {
    std::fprintf(stderr, "fuzz_optimizer: a compiled image was refused\n");
    std::abort();
  }
  cpu.budgetSet = true;
  cpu.budget = kBudget;
  RunProgram(cpu);
  cpu.stopRequested.store(false);
  outcome.end = cpu.lastEnd;
  return outcome;
}

std::vector<uint8_t> Compile() {
  int32_t size = 0;
  const uint8_t *bytes = BCCompiler_CompileToMem(&size);
  if (bytes == nullptr || size <= 0) return {};
  return std::vector<uint8_t>(bytes, bytes + size);
}

[[noreturn]] void Finding(const char *what, const Outcome &plain, const Outcome &optimized) {
  std::fprintf(stderr,
               "fuzz_optimizer: %s\n  plain:     end %d at pc %u, exit value %u, %zu port calls\n"
               "  optimized: end %d at pc %u, exit value %u, %zu port calls\n",
               what, plain.end.reason, plain.end.pc, plain.end.exitValue, plain.traffic.calls.size(),
               optimized.end.reason, optimized.end.pc, optimized.end.exitValue, optimized.traffic.calls.size());
  std::abort();
}

bool EndedByItself(const Outcome &outcome) { return outcome.end.reason != ORBEL_END_BUDGET && !outcome.traffic.cut; }

void Compare(const Outcome &plain, const Outcome &optimized) {
  const std::vector<PortCall> &a = plain.traffic.calls;
  const std::vector<PortCall> &b = optimized.traffic.calls;
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i)
    if (!(a[i] == b[i])) Finding("port traffic differs", plain, optimized);
  if (!EndedByItself(plain) || !EndedByItself(optimized)) return;  // a prefix is all that can be asked
  if (a.size() != b.size()) Finding("one program made more port calls than the other", plain, optimized);
  if (plain.end.reason != optimized.end.reason) Finding("the runs ended differently", plain, optimized);
  if (plain.end.reason == ORBEL_END_EXIT && plain.end.exitValue != optimized.end.exitValue)
    Finding("the exit values differ", plain, optimized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxSourceBytes) return 0;
  const std::string source(reinterpret_cast<const char *>(data), size);
  if (BCCompiler_LoadSource(source.c_str()) == 0) return 0;
  const std::vector<uint8_t> plainImage = Compile();
  if (plainImage.empty() || BCCompiler_OptimizeCommands(1) == 0) return 0;
  const std::vector<uint8_t> optimizedImage = Compile();
  if (optimizedImage.empty()) return 0;
  Compare(Run(plainImage), Run(optimizedImage));
  return 0;
}
