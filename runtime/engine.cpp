/*
 * Keeps the table of engines and sends each instance's run to the row it has chosen. The
 * instance's engine field is an index into this table, and the same index picks its slot in
 * engineStates, so hooks and state stay matched. Loading a program must go through PrepareEngines
 * before RunProgram, while SelectEngine switches rows on a stopped instance and prepares the new
 * one.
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

// Fits RunReference to the run hook's signature; the slot goes unused.
void RunReferenceRow(VirtualCpu &cpu, EngineSlot &) { RunReference(cpu); }

// Best last: new instances get the last available row.
constexpr Engine kEngines[] = {
    {"reference", Always, RunReferenceRow},
    {"threaded", Always, RunThreaded, PrepareThreaded},
#ifdef ORBEL_HAVE_JIT
    {kJitEngineName, JitAvailable, RunJit},
#endif
};
constexpr int kEngineCount = sizeof kEngines / sizeof kEngines[0];
static_assert(kEngineCount <= kEngineSlots, "an instance has a state slot per engine: raise kEngineSlots");

// The instance's engine, reference if the index is out of range.
int CurrentRow(const VirtualCpu &cpu) { return cpu.engine < kEngineCount ? cpu.engine : 0; }

void Prepare(VirtualCpu &cpu, int row) {
  if (kEngines[row].prepare != nullptr) kEngines[row].prepare(cpu, cpu.engineStates[row]);
}

}  // namespace

const Engine *Engines(int *count) {
  *count = kEngineCount;
  return kEngines;
}

EngineState *EngineStateOf(VirtualCpu &cpu, const char *name) {
  for (int i = 0; i < kEngineCount; ++i)
    if (std::strcmp(kEngines[i].name, name) == 0) return cpu.engineStates[i].get();
  return nullptr;
}

uint8_t DefaultEngine() {
  // Row 0 needs no test because its hook is Always, so the loop can stop above it and fall back to
  // 0.
  for (int i = kEngineCount - 1; i > 0; --i)
    if (kEngines[i].available()) return static_cast<uint8_t>(i);
  return 0;
}

void RunProgram(VirtualCpu &cpu) {
  const int row = CurrentRow(cpu);
  kEngines[row].run(cpu, cpu.engineStates[row]);
}

void PrepareEngines(VirtualCpu &cpu) {
  // Every slot is emptied, not just the current one: a form built from the old program would
  // otherwise still be there when the instance switches to that engine.
  for (EngineSlot &state : cpu.engineStates) state.reset();
  Prepare(cpu, CurrentRow(cpu));
}

int FindEngine(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kEngineCount; ++i)
    if (std::strcmp(kEngines[i].name, name) == 0 && kEngines[i].available()) return i;
  return -1;
}

bool SelectEngine(VirtualCpu &cpu, int index) {
  // FindEngine's -1 for an unknown or unavailable name is passed straight in and ends here.
  if (index < 0 || index >= kEngineCount) return false;
  return WhileStopped(cpu, [&] {
    cpu.engine = static_cast<uint8_t>(index);
    Prepare(cpu, index);
  });
}

}  // namespace orbelrt
