// The engine-choice exports of orbelrt_ext.h. No exception leaves them.
#include <mutex>

#include "engine.h"
#include "orbel/orbelrt_ext.h"

using namespace orbelrt;

extern "C" {

ORBELRT_API int32_t ORBEL_setengine(ORBEL_cpu *cpu, const char *name) {
  if (cpu == nullptr) return 0;
  try {
    // An unknown or null name becomes index -1, which SelectEngine refuses, so the engine stays as
    // it was.
    return SelectEngine(*CpuOf(cpu), FindEngine(name)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

ORBELRT_API const char *ORBEL_getengine(ORBEL_cpu *cpu) {
  if (cpu == nullptr) return nullptr;
  int count = 0;
  const Engine *engines = Engines(&count);
  VirtualCpu &c = *CpuOf(cpu);
  uint8_t index = 0;
  {
    // ORBEL_setengine writes it under the lock, from any thread.
    std::lock_guard lock(c.stateLock);
    index = c.engine;
  }
  return engines[index < count ? index : 0].name;
}

}  // extern "C"
