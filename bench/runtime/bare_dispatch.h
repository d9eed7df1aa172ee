// The floor of call-per-instruction dispatch on this machine: a bare loop of
// the same shape as the runtime's (table lookup, indirect call, stop-flag
// test) running two trivial handlers that count to n.
#pragma once

#include <cstdint>

// Seconds per dispatched call, best of `repetitions`.
double BareDispatchSecondsPerCall(uint32_t n, int repetitions);
