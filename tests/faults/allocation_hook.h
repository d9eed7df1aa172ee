// Allocation and mprotect failure injection for the fault tests: this
// executable's malloc family and operator new (which the libraries, their
// containers and objects, zlib and asmjit call) count allocations and fail
// the k-th one after it is armed. Linked into test executables only, never
// into a library.
#pragma once

#include <cstdint>

namespace orbelfaults {

// Counts allocations from now on; none fails.
void StartCounting();
// Fails the k-th allocation from now on (k >= 1), once; every other succeeds.
void FailAllocation(uint64_t k);
// Stops counting and failing; returns the allocations made since the last
// StartCounting or FailAllocation.
uint64_t Stop();
// Whether the armed failure has happened.
bool Failed();

// The same for mprotect (mprotect_hook.cpp): counts calls, fails the k-th
// with ENOMEM, stops and returns the calls made.
void CountProtects();
void FailProtect(uint64_t k);
uint64_t StopProtects();

}  // namespace orbelfaults
