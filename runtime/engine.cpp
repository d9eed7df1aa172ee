/*
 * Picks the engine that executes a program and keeps its prepared form in step with the code.
 * cpu.engine indexes one table, so the order of the rows matters: row 0 is the fallback for an
 * index out of range. Loading goes through PrepareEngines, switching through SelectEngine, and
 * RunProgram calls the chosen row.
 */
#include "engine.h"

#include <cstring>

#include "lifecycle.h"
#include "threaded/threaded_program.h"
#ifdef ORBEL_HAVE_JIT
#include "jit/jit_engine.h"
#endif

namespace orbelrt {
namespace {

bool Always() { return true; }

void PrepareThreaded(VirtualCpu &cpu) {
  // A form already built is kept, so PrepareEngines must discard before it prepares, or a new
  // program would run the old one's form.
  if (cpu.threaded == nullptr) cpu.threaded = DecodeThreaded(cpu.code);
}
void DiscardThreaded(VirtualCpu &cpu) { cpu.threaded.reset(); }

// Best last: new instances get the last available row.
constexpr Engine kEngines[] = {
    {"reference", Always, RunReference},
    {"threaded", Always, RunThreaded, PrepareThreaded, DiscardThreaded},
#ifdef ORBEL_HAVE_JIT
    {"jit", JitAvailable, RunJit, nullptr, DiscardJit},
#endif
};
constexpr int kEngineCount = sizeof kEngines / sizeof kEngines[0];

}  // namespace

const Engine *Engines(int *count) {
  *count = kEngineCount;
  return kEngines;
}

uint8_t DefaultEngine() {
  // Stops before row 0, which is returned without asking whether it is available.
  for (int i = kEngineCount - 1; i > 0; --i)
    if (kEngines[i].available()) return static_cast<uint8_t>(i);
  return 0;
}

void RunProgram(VirtualCpu &cpu) { kEngines[cpu.engine < kEngineCount ? cpu.engine : 0].run(cpu); }

void PrepareEngines(VirtualCpu &cpu) {
  for (const Engine &engine : kEngines)
    if (engine.discard != nullptr) engine.discard(cpu);
  const Engine &current = kEngines[cpu.engine < kEngineCount ? cpu.engine : 0];
  if (current.prepare != nullptr) current.prepare(cpu);
}

int FindEngine(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kEngineCount; ++i)
    if (std::strcmp(kEngines[i].name, name) == 0 && kEngines[i].available()) return i;
  return -1;
}

bool SelectEngine(VirtualCpu &cpu, int index) {
  if (index < 0 || index >= kEngineCount) return false;
  return WhileStopped(cpu, [&] {
    cpu.engine = static_cast<uint8_t>(index);
    if (kEngines[index].prepare != nullptr) kEngines[index].prepare(cpu);
  });
}

}  // namespace orbelrt
