// The runtime's extension exports, two instances in lockstep: one on an
// engine the input chooses (and changes), the other always on the reference
// engine. The input is a command string and an image: byte 0 is the number
// of 3-byte commands that follow (an operation and two argument bytes),
// the rest is an image in fuzz_runtime's layout. Every command goes to both
// instances (budgets, start and wait, single steps, breakpoints at valid and
// invalid addresses, clearing them, reset, ORBEL_setcode of a cut image and
// ORBEL_trysetcode of a mutated one against ORBEL_validate, inspection with
// ranges the input chooses, register writes, traps from a port handler,
// memory limits), and after each the two must agree on every result, the
// run info, the port traffic and the whole machine state. Runs are bounded
// by budgets and waited for with ORBEL_wait: no clock.
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

#include <string>
#include <vector>

#include "host_instance.h"
#include "image_bytes.h"

namespace {

using orbelfuzz::Fail;

constexpr uint64_t kDefaultBudget = 2'000;

struct Pair {
  ORBEL_cpu *cpu[2] = {nullptr, nullptr};  // [0] the chosen engine, [1] the reference engine
  orbelfuzz::PortLog log[2];
  Pair() {
    for (int i = 0; i < 2; ++i) {
      cpu[i] = ORBEL_new();
      if (cpu[i] == nullptr) Fail("fuzz_extapi", "ORBEL_new returned NULL");
      orbelfuzz::LogPorts(cpu[i], &log[i]);
    }
  }
};

Pair &Instances() { static Pair pair; return pair; }

std::string Describe(const ORBEL_runinfo &info) {
  return std::to_string(info.state) + "/" + std::to_string(info.reason) + "@" + std::to_string(info.pc) + "=" +
         std::to_string(info.exitValue) + "#" + std::to_string(info.executed);
}

// Both instances must give the same result for the command `what`.
template <typename T>
void Same(const T &a, const T &b, const std::string &what) {
  if (!(a == b)) Fail("fuzz_extapi", "the engines' instances give different results for " + what);
}

void CompareAll(Pair &pair, const std::string &what) {
  ORBEL_runinfo info[2]{};
  for (int i = 0; i < 2; ++i) ORBEL_getruninfo(pair.cpu[i], &info[i]);
  if (Describe(info[0]) != Describe(info[1]))
    Fail("fuzz_extapi", "run info differs after " + what, Describe(info[0]) + " and " + Describe(info[1]) + "\n");
  if (!(pair.log[0] == pair.log[1])) Fail("fuzz_extapi", "port traffic differs after " + what);
  // Compared in place, captured only to print what differs.
  if (!orbelrt::enginetest::SameState(*orbelrt::CpuOf(pair.cpu[1]), *orbelrt::CpuOf(pair.cpu[0])))
    Fail("fuzz_extapi", "the state differs after " + what,
         orbelrt::enginetest::StateDifferences(orbelfuzz::StateOf(pair.cpu[1]), orbelfuzz::StateOf(pair.cpu[0])));
  Same(ORBEL_getmemoryuse(pair.cpu[0]), ORBEL_getmemoryuse(pair.cpu[1]), "ORBEL_getmemoryuse after " + what);
  Same(ORBEL_getbudget(pair.cpu[0]), ORBEL_getbudget(pair.cpu[1]), "ORBEL_getbudget after " + what);
}

void RunBounded(ORBEL_cpu *cpu) {
  if (ORBEL_getbudget(cpu) == 0 && ORBEL_setbudget(cpu, kDefaultBudget) != 1)
    Fail("fuzz_extapi", "ORBEL_setbudget refused on a stopped instance");
  if (ORBEL_start(cpu) != 1) Fail("fuzz_extapi", "ORBEL_start refused on an idle instance");
  if (ORBEL_wait(cpu, -1) != 1) Fail("fuzz_extapi", "ORBEL_wait without a time-out returned 0");
}

// One command on one instance; the results that both must share.
std::vector<int64_t> Apply(Pair &pair, int i, uint8_t op, uint8_t a, uint8_t b, const std::vector<uint8_t> &image) {
  ORBEL_cpu *cpu = pair.cpu[i];
  const uint32_t wide = uint32_t(a) | uint32_t(b) << 8;
  std::vector<int64_t> results;
  switch (op % 16) {
    case 0:
      results.push_back(ORBEL_setbudget(cpu, uint64_t(a) * (uint64_t(b) + 1)));
      break;
    case 1:
    case 2:
      RunBounded(cpu);
      break;
    case 3:
      results.push_back(ORBEL_step(cpu));
      break;
    case 4:  // an address that may be no instruction start or beyond the program
      results.push_back(ORBEL_setbreakpoint(cpu, wide));
      break;
    case 5:
      results.push_back(ORBEL_clearbreakpoint(cpu, wide));
      break;
    case 6:
      if (a & 1) ORBEL_clearbreakpoints(cpu);
      else ORBEL_reset(cpu);
      break;
    case 7: {  // the image cut short, loaded (malformed: the empty program)
      const size_t length = image.size() * a / 255;
      const std::vector<uint8_t> cut(image.begin(), image.begin() + ptrdiff_t(length));
      ORBEL_setcode(cpu, cut.data(), int32_t(cut.size()));
      break;
    }
    case 8: {  // the image with one byte changed: loaded exactly when it validates
      std::vector<uint8_t> mutated = image;
      if (!mutated.empty()) mutated[wide % mutated.size()] ^= uint8_t(1u << (b & 7));
      const int32_t valid = ORBEL_validate(mutated.data(), int32_t(mutated.size()), nullptr, 0);
      const int32_t loaded = ORBEL_trysetcode(cpu, mutated.data(), int32_t(mutated.size()));
      if (loaded > valid) Fail("fuzz_extapi", "ORBEL_trysetcode loaded an image ORBEL_validate refuses");
      results.push_back(valid);
      results.push_back(loaded);
      break;
    }
    case 9: {  // registers and a stack, in ranges the input chooses
      std::vector<uint32_t> values(b, 0);
      results.push_back(ORBEL_getregisters(cpu, uint32_t(a) << (b & 15), b, values.data()));
      results.push_back(ORBEL_getstack(cpu, b & 3, a, std::vector<uint32_t>(a).data()));
      results.insert(results.end(), values.begin(), values.end());
      break;
    }
    case 10: {  // the arrays that the first registers name, and one handle of the input's own
      std::vector<uint32_t> handles(16, 0);
      ORBEL_getregisters(cpu, 0, 16, handles.data());
      handles.push_back(wide | uint32_t(a) << 24);
      for (uint32_t handle : handles) {
        const int64_t length = ORBEL_getarraylength(cpu, handle);
        results.push_back(length);
        std::vector<uint32_t> values(b, 0);
        results.push_back(ORBEL_getarray(cpu, handle, a, b, values.data()));
        results.insert(results.end(), values.begin(), values.end());
      }
      break;
    }
    case 11:
      if (i == 0) ORBEL_setengine(cpu, ORBEL_enginename(a % ORBEL_enginecount()));
      break;
    case 12:
      pair.log[i].trapPort = a;  // 255: no trap
      break;
    case 13:
      results.push_back(ORBEL_setmemorylimit(cpu, (a & 1) ? 0 : uint64_t(wide) * 16));
      break;
    case 14: {
      const std::vector<uint32_t> values(a, wide * 0x10001u);
      results.push_back(ORBEL_setregisters(cpu, b, a, values.data()));
      break;
    }
    case 15: {
      char reason[96] = "";
      results.push_back(ORBEL_trysetcodereason(cpu, image.data(), int32_t(image.size()), reason, sizeof reason));
      for (const char *p = reason; *p != 0; ++p) results.push_back(*p);
      ORBEL_cpustate state{};
      results.push_back(ORBEL_getstate(cpu, &state));
      results.insert(results.end(), {state.pc, state.compareValue, state.registerCount, state.callDepth,
                                     state.dataDepth, state.codeLength});
      break;
    }
  }
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t commands = std::min<size_t>(data[0], (size - 1) / 3);
  const uint8_t *command = data + 1;
  const size_t imageStart = 1 + 3 * commands;
  const std::vector<uint8_t> image = orbelfuzz::ImageFromInput(data + imageStart, size - imageStart);
  {
    const std::vector<uint8_t> header(image.begin(), image.begin() + std::min<ptrdiff_t>(9, ptrdiff_t(image.size())));
    if (header.size() == 9 && orbelfuzz::ReadU32(header.data() + 1) > orbelfuzz::kMaxComparedRegisters) return 0;
  }

  Pair &pair = Instances();
  // Back to the empty program however the input ends, so that every input
  // frees what it made (arrays, the engines' translations): libFuzzer then
  // sees as many frees as allocations and has no leak to look for.
  struct Unload {
    Pair &pair;
    ~Unload() {
      for (ORBEL_cpu *cpu : pair.cpu) ORBEL_setcode(cpu, nullptr, 0);
    }
  } unload{pair};
  for (int i = 0; i < 2; ++i) {
    ORBEL_setmemorylimit(pair.cpu[i], 0);
    ORBEL_setbudget(pair.cpu[i], 0);
    ORBEL_setcode(pair.cpu[i], image.data(), int32_t(image.size()));
    pair.log[i] = {};
  }
  ORBEL_setengine(pair.cpu[0], ORBEL_enginename(ORBEL_enginecount() - 1));
  ORBEL_setengine(pair.cpu[1], "reference");
  CompareAll(pair, "loading");
  for (size_t c = 0; c < commands; ++c, command += 3) {
    const std::vector<int64_t> first = Apply(pair, 0, command[0], command[1], command[2], image);
    const std::vector<int64_t> second = Apply(pair, 1, command[0], command[1], command[2], image);
    const std::string what = "command " + std::to_string(c) + " (" + std::to_string(command[0] % 16) + " " +
                             std::to_string(command[1]) + " " + std::to_string(command[2]) + ")";
    Same(first, second, what);
    CompareAll(pair, what);
  }
  return 0;
}
