/*
 * Gives two instances running the same program identical port traffic, with a hash to compare,
 * plus a state snapshot and a fatal report. LogPorts must come before the run, because the handler
 * finds its log through the instance's user data.
 */
#include "host_instance.h"

#include <cstdio>
#include <cstdlib>

#include "virtual_cpu.h"

namespace orbelfuzz {
namespace {

void LoggingHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  auto *log = static_cast<PortLog *>(ORBEL_getuserdata(cpu));
  if (log == nullptr) return;
  ++log->calls;
  // The shift binds before the XOR, so the direction lands above the low byte that holds the port.
  log->hash = (log->hash ^ uint64_t(port) ^ uint64_t(direction) << 8) * 0x100000001b3ull;
  for (uint32_t *cell : {r1, r2, r3}) {
    if (cell == nullptr) continue;
    // Filled before hashing, so the hash covers the value handed to the program.
    if (direction == ORBEL_PORT_IN) *cell = log->calls * 0x9E3779B9u + uint32_t(port);
    log->hash = (log->hash ^ *cell) * 0x100000001b3ull;
  }
  if (port == log->trapPort) ORBEL_trap(cpu, log->calls);
}

}  // namespace

void LogPorts(ORBEL_cpu *cpu, PortLog *log) {
  ORBEL_setuserdata(cpu, log);
  for (int32_t port = 0; port < 255; ++port) ORBEL_addioporthandler(cpu, port, LoggingHandler);
}

orbelrt::enginetest::MachineState StateOf(ORBEL_cpu *cpu) {
  return orbelrt::enginetest::CaptureState(*orbelrt::CpuOf(cpu));
}

void Fail(const char *target, const std::string &what, const std::string &differences) {
  std::fprintf(stderr, "%s: %s\n%s", target, what.c_str(), differences.c_str());
  std::abort();
}

}  // namespace orbelfuzz
