// The nine C exports of liborbelrt.so. No exception leaves them.
#include "lifecycle.h"
#include "orbel/orbelrt.h"

using namespace orbelrt;

extern "C" {

ORBELRT_API ORBEL_cpu *ORBEL_new(void) {
  try {
    // An exception must not cross the C boundary, so a failed creation becomes a null handle.
    return HandleOf(CreateCpu());
  } catch (...) {
    return nullptr;
  }
}

ORBELRT_API void ORBEL_setcode(ORBEL_cpu *cpu, const void *image, int32_t length) {
  if (cpu == nullptr) return;
  try {
    // A negative length is taken as 0; cast directly, -1 would become the largest size_t.
    LoadImage(*CpuOf(cpu), static_cast<const uint8_t *>(image), length < 0 ? 0 : static_cast<size_t>(length));
  } catch (...) {
  }
}

// && binds tighter than ?:, so a null handle gives 0 without reaching StartRun.
ORBELRT_API int32_t ORBEL_start(ORBEL_cpu *cpu) { return cpu != nullptr && StartRun(*CpuOf(cpu)) ? 1 : 0; }

ORBELRT_API int32_t ORBEL_pause(ORBEL_cpu *cpu) { return cpu != nullptr && PauseRun(*CpuOf(cpu)) ? 1 : 0; }

ORBELRT_API int32_t ORBEL_resume(ORBEL_cpu *cpu) { return cpu != nullptr && ResumeRun(*CpuOf(cpu)) ? 1 : 0; }

ORBELRT_API void ORBEL_reset(ORBEL_cpu *cpu) {
  if (cpu != nullptr) ResetCpu(*CpuOf(cpu));
}

ORBELRT_API void ORBEL_free(ORBEL_cpu *cpu) { DestroyCpu(CpuOf(cpu)); }

ORBELRT_API int32_t ORBEL_isrunning(ORBEL_cpu *cpu) {
  // Read without stateLock, so the answer can be out of date by the time the caller uses it.
  return cpu != nullptr && CpuOf(cpu)->running.load(std::memory_order_acquire) ? 1 : 0;
}

ORBELRT_API void ORBEL_addioporthandler(ORBEL_cpu *cpu, int32_t port, ORBEL_porthandler handler) {
  if (cpu != nullptr) SetPortHandler(*CpuOf(cpu), port, handler);
}

}  // extern "C"
