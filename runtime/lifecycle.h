// The lifecycle of a VirtualCpu: creation with its worker thread, loading,
// start, pause, resume, reset and release. The C exports (exports.cpp) are
// thin wrappers around these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "virtual_cpu.h"

namespace orbelrt {

// A new instance whose worker is up and idle; nullptr when memory or a
// thread cannot be had.
VirtualCpu *CreateCpu();
void LoadImage(VirtualCpu &cpu, const uint8_t *image, size_t length);
bool StartRun(VirtualCpu &cpu);
bool PauseRun(VirtualCpu &cpu);
bool ResumeRun(VirtualCpu &cpu);
void ResetCpu(VirtualCpu &cpu);
void DestroyCpu(VirtualCpu *cpu);
void SetPortHandler(VirtualCpu &cpu, int32_t port, ORBEL_porthandler handler);

}  // namespace orbelrt
