// Snapshots: the whole program state of a stopped instance as a versioned
// byte string (docs/snapshots.md has the format), and its restore into an
// idle instance that holds the same program.
//
// A snapshot is untrusted input. Restore reads it completely and checks
// every field against the instance's program and limits before it changes
// anything: the checksum, the version, the program digest, pc an
// instruction start or the end, every call-stack value the address right
// after one of the program's calls, sizes within the stack, array and
// memory limits, handles, generations and the free list. Refused, the
// instance is left exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "virtual_cpu.h"

namespace orbelrt {

inline constexpr uint32_t kSnapshotVersion = 1;

// With the state lock held while the instance is idle or paused.
uint64_t SnapshotSize(const VirtualCpu &cpu);
// Writes SnapshotSize(cpu) bytes.
void WriteSnapshot(const VirtualCpu &cpu, uint8_t *out);

// With the state lock held while the instance is idle: installs the state
// the snapshot holds, or returns false with the reason and nothing changed.
bool RestoreSnapshot(VirtualCpu &cpu, const uint8_t *bytes, size_t length, std::string *reason);

}  // namespace orbelrt
