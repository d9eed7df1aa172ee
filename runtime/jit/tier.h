// Tiering of the JIT engine: code runs on the reference engine until it
// runs hot, and only hot code is translated. A place is hot once the engine
// loop has come to it without a translation kTierHotVisits times; the
// engine loop comes to a place when a region exits there or when a cold
// stretch (below) ends there. Cold stretches end right after an
// instruction that transfers control, so the places counted are jump and
// call targets, return addresses and fall-throughs of branches: the entries
// a translation is best made at.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "virtual_cpu.h"

namespace orbelrt {

// Visits without a translation that make a place hot (JitLimits::hotVisits
// may lower it to 1: everything translated on first entry).
inline constexpr uint8_t kTierHotVisits = 2;
// A cold stretch runs this many instructions on the reference engine, then
// on through the next instruction that may transfer control (the stream is
// read ahead for it, this many instructions at a time: well under a
// microsecond, so that a pause does not wait for the reading).
inline constexpr uint32_t kTierColdStretch = 256;

// One visit count per 4-byte word of the stream (zeroed pages from calloc:
// only the parts a run reaches take memory).
class TierCounts {
 public:
  bool Reserve(size_t codeSize);
  // Counts a visit to pc; true once it is the `hot`th (and at every visit
  // after that).
  bool Visit(uint32_t pc, uint8_t hot) {
    uint8_t &count = counts_[pc / 4];
    if (count < hot) ++count;
    return count >= hot;
  }
  // Makes pc cold again: after a translation there gave up for a stop, so
  // that resumed runs do not start it again at once, only once pc is hot
  // again.
  void Cool(uint32_t pc) { counts_[pc / 4] = 0; }

 private:
  struct Free {
    void operator()(uint8_t *counts) const { std::free(counts); }
  };
  std::unique_ptr<uint8_t[], Free> counts_;
};

// Runs a cold stretch from cpu.pc on the reference engine, with the exact
// budget, stop and end behaviour of a run: false when the run has ended
// there (end of the program, a stop, the budget), true when it goes on at
// the new cpu.pc.
bool RunColdStretch(VirtualCpu &cpu);

}  // namespace orbelrt
