// The embedding exports of orbelrt_ext.h: host traps, memory limits, the library version,
// names of end reasons and engines, and the user data's destructor. No exception leaves
// them.
#include <iterator>

#include "engine.h"
#include "lifecycle.h"
#include "memory_limit.h"
#include "orbel/orbelrt_ext.h"

using namespace orbelrt;

namespace {

// The # operator takes its argument as written, so ORBEL_VERSION_TEXT passes its own arguments
// through a second macro, which expands them first. With the macros 1, 2 and 3 the adjacent
// literals join to "1.2.3"; with ORBEL_TEXT used directly the text would be the macro names.
#define ORBEL_TEXT(x) #x
#define ORBEL_VERSION_TEXT(major, minor, patch) ORBEL_TEXT(major) "." ORBEL_TEXT(minor) "." ORBEL_TEXT(patch)

// Indexed by ORBEL_END_*.
constexpr const char *kEndReasonNames[] = {
    "none",            "end of program", "exit",  "paused", "call stack full", "data stack full",
    "budget",          "breakpoint",     "reset", "step",   "trap",            "memory limit",
    "empty ret",
};
// A reason added to the header without a name here fails the build. Only the length is compared,
// so the order of the names has to be kept by hand.
static_assert(std::size(kEndReasonNames) == ORBEL_END_EMPTY_RET + 1);

// The available engines, in table order.
int AvailableEngines(const Engine **available, int capacity) {
  int count = 0;
  const Engine *engines = Engines(&count);
  int found = 0;
  for (int i = 0; i < count; ++i)
    if (engines[i].available()) {
      // Engines past capacity are counted but not stored, so the result can be larger than the
      // number of valid pointers.
      if (found < capacity) available[found] = &engines[i];
      ++found;
    }
  return found;
}

constexpr int kMaxEngines = 8;

}  // namespace

extern "C" {

ORBELRT_API int32_t ORBEL_trap(ORBEL_cpu *cpu, uint32_t code) {
  if (cpu == nullptr) return 0;
  try {
    return RequestTrap(*CpuOf(cpu), code) ? 1 : 0;
  } catch (...) {  // the lock could not be taken
    return 0;
  }
}

ORBELRT_API int32_t ORBEL_setmemorylimit(ORBEL_cpu *cpu, uint64_t bytes) {
  if (cpu == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  // The lambda runs only if the instance is idle or paused. During a run the limit stays as it was
  // and the host gets 0.
  return WhileStopped(c, [&] { SetMemoryLimit(c, bytes); }) ? 1 : 0;
}

ORBELRT_API int32_t ORBEL_setemptyretstop(ORBEL_cpu *cpu, int32_t on) {
  if (cpu == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  return WhileStopped(c, [&] { c.emptyRetStop = on != 0; }) ? 1 : 0;
}

ORBELRT_API uint64_t ORBEL_getmemorylimit(ORBEL_cpu *cpu) {
  if (cpu == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  std::lock_guard lock(c.stateLock);
  return c.memoryLimit;
}

ORBELRT_API uint64_t ORBEL_getmemoryuse(ORBEL_cpu *cpu) {
  if (cpu == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  uint64_t use = 0;
  // Use is computed afresh only while the instance is stopped. During a run the answer is the
  // figure kept in c.reported, read under the lock.
  if (!WhileStopped(c, [&] { use = MemoryUse(c); })) {
    std::lock_guard lock(c.stateLock);
    use = c.reported.memoryUse;
  }
  return use;
}

ORBELRT_API const char *ORBEL_version(void) {
  return ORBEL_VERSION_TEXT(ORBEL_VERSION_MAJOR, ORBEL_VERSION_MINOR, ORBEL_VERSION_PATCH);
}

ORBELRT_API const char *ORBEL_endreasonname(int32_t reason) {
  // There are 13 names, so 12 is the last valid reason, and 13 or -1 gives nullptr.
  if (reason < 0 || reason >= static_cast<int32_t>(std::size(kEndReasonNames))) return nullptr;
  return kEndReasonNames[reason];
}

ORBELRT_API int32_t ORBEL_enginecount(void) {
  const Engine *available[kMaxEngines];
  return AvailableEngines(available, kMaxEngines);
}

ORBELRT_API const char *ORBEL_enginename(int32_t index) {
  const Engine *available[kMaxEngines];
  const int count = AvailableEngines(available, kMaxEngines);
  // The index counts available engines, not table rows. The test against kMaxEngines is needed
  // because count may exceed what the array holds.
  return index >= 0 && index < count && index < kMaxEngines ? available[index]->name : nullptr;
}

ORBELRT_API void ORBEL_setuserdatadestructor(ORBEL_cpu *cpu, void (*destroy)(void *data)) {
  if (cpu != nullptr) CpuOf(cpu)->userDataDestructor.store(destroy, std::memory_order_release);
}

}  // extern "C"
