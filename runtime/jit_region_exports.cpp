// ORBEL_getjitregions and ORBEL_getjitblocks (orbelrt_ext.h): the JIT's translated regions, for
// profilers that see machine addresses. A build without the JIT has none.
#include <orbel/orbelrt_ext.h>

#include "lifecycle.h"
#if ORBEL_HAVE_JIT
#include "jit_engine.h"
#endif

// A null cpu gives 0, as a build without the JIT does. The -1 set at the start remains only if the
// callback does not run.
ORBELRT_API int32_t ORBEL_getjitregions(ORBEL_cpu *cpu, ORBEL_jitregion *regions, int32_t capacity) {
  if (cpu == nullptr) return 0;
  int32_t count = -1;
  orbelrt::VirtualCpu &c = *orbelrt::CpuOf(cpu);
  orbelrt::WhileStopped(c, [&] {
#if ORBEL_HAVE_JIT
    count = orbelrt::CopyJitRegions(c, regions, capacity);
#else
    (void)regions;
    (void)capacity;
    count = 0;
#endif
  });
  return count;
}

// Here a null cpu gives -1, not 0 as in ORBEL_getjitregions. Without the JIT the callback leaves
// count at -1 too, and bodyEnd is not written, so callers must check the result before reading it.
ORBELRT_API int32_t ORBEL_getjitblocks(ORBEL_cpu *cpu, int32_t region, ORBEL_jitblock *blocks, int32_t capacity,
                                       uint32_t *bodyEnd) {
  if (cpu == nullptr) return -1;
  int32_t count = -1;
  orbelrt::VirtualCpu &c = *orbelrt::CpuOf(cpu);
  orbelrt::WhileStopped(c, [&] {
#if ORBEL_HAVE_JIT
    count = orbelrt::CopyJitBlocks(c, region, blocks, capacity, bodyEnd);
#else
    (void)region;
    (void)blocks;
    (void)capacity;
    (void)bodyEnd;
#endif
  });
  return count;
}
