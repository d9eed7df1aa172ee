#include "engine.h"

#ifdef ORBEL_HAVE_JIT
#include "jit/jit_engine.h"
#endif

namespace orbelrt {
namespace {

bool Always() { return true; }

constexpr Engine kEngines[] = {
    {"reference", Always, RunReference},
#ifdef ORBEL_HAVE_JIT
    {"jit", JitAvailable, RunJit},
#endif
};
constexpr int kEngineCount = sizeof kEngines / sizeof kEngines[0];

}  // namespace

const Engine *Engines(int *count) {
  *count = kEngineCount;
  return kEngines;
}

uint8_t DefaultEngine() {
  for (int i = kEngineCount - 1; i > 0; --i)
    if (kEngines[i].available()) return static_cast<uint8_t>(i);
  return 0;
}

void RunProgram(VirtualCpu &cpu) { kEngines[cpu.engine < kEngineCount ? cpu.engine : 0].run(cpu); }

}  // namespace orbelrt
