// The instruction profile's exports (orbelrt_ext.h); the counting is in
// instruction_profile.cpp and the reference engine's counted loop.
#include <orbel/orbelrt_ext.h>

#include "instruction_profile.h"
#include "lifecycle.h"

using orbelrt::CpuOf;
using orbelrt::InstructionProfile;
using orbelrt::VirtualCpu;

// Gives 1 only when SetProfiling itself succeeds: WhileStopped's own result would tell no more
// than that the lambda ran, hence `done`. The catch keeps exceptions from crossing the C
// interface.
ORBELRT_API int32_t ORBEL_setprofiling(ORBEL_cpu *cpu, int32_t on) {
  if (cpu == nullptr) return 0;
  VirtualCpu &c = *CpuOf(cpu);
  bool done = false;
  try {
    orbelrt::WhileStopped(c, [&] {
      done = orbelrt::SetProfiling(c, on != 0);
    });
  } catch (...) {  // no memory for the counts
    return 0;
  }
  return done ? 1 : 0;
}

// Returns how many counts exist, not how many were copied, so a host can pass null to learn the
// size. With 10 counts and capacity 4, four are written and 10 is returned; -1 means a null cpu, a
// run in progress or no profile.
ORBELRT_API int64_t ORBEL_getprofilecounts(ORBEL_cpu *cpu, uint64_t *counts, uint32_t capacity) {
  if (cpu == nullptr) return -1;
  VirtualCpu &c = *CpuOf(cpu);
  int64_t length = -1;
  orbelrt::WhileStopped(c, [&] {
    InstructionProfile *profile = orbelrt::ProfileOf(c);
    if (profile == nullptr) return;
    length = static_cast<int64_t>(profile->counts.size());
    for (size_t k = 0; counts != nullptr && k < profile->counts.size() && k < capacity; ++k)
      counts[k] = profile->counts[k];
  });
  return length;
}

ORBELRT_API int64_t ORBEL_getprofilepaths(ORBEL_cpu *cpu, ORBEL_profilepath *paths, uint32_t capacity) {
  if (cpu == nullptr) return -1;
  VirtualCpu &c = *CpuOf(cpu);
  int64_t count = -1;
  // The copy is made under the lock, so no run can start halfway through it.
  orbelrt::WhileStopped(c, [&] {
    InstructionProfile *profile = orbelrt::ProfileOf(c);
    if (profile == nullptr) return;
    count = static_cast<int64_t>(profile->nodes.size());
    for (size_t k = 0; paths != nullptr && k < profile->nodes.size() && k < capacity; ++k)
      paths[k] = {profile->nodes[k].parent, profile->nodes[k].entry, profile->nodes[k].executed};
  });
  return count;
}
