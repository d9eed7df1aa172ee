/*
 * Times a two-instruction loop run through a handler table. Each handler gets the instruction
 * pointer and returns the next one: Increment steps on to LoopBack, which steps back until the
 * register reaches limit and then returns the end of the code.
 */
#include "bare_dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

using Handler = const uint8_t *(*)(void *, uint32_t *, const uint8_t *);

__attribute__((noinline)) const uint8_t *Increment(void *, uint32_t *regs, const uint8_t *p) {
  ++regs[p[4]];
  return p + 8;
}
uint32_t limit = 0;
__attribute__((noinline)) const uint8_t *LoopBack(void *, uint32_t *regs, const uint8_t *p) {
  return regs[p[4]] < limit ? p - 8 : p + 8;
}

Handler table[64] = {nullptr, Increment, LoopBack};
std::atomic<bool> stop{false};

}  // namespace

double BareDispatchSecondsPerCall(uint32_t n, int repetitions) {
  limit = n;
  const uint8_t code[16] = {0, 1, 8, 0, 1, 0, 0, 0, 0, 2, 8, 0, 1, 0, 0, 0};
  double best = 1e30;
  for (int r = 0; r < repetitions; ++r) {
    uint32_t regs[4] = {};
    const uint8_t *p = code;
    const uint8_t *const end = code + sizeof code;
    const auto begin = std::chrono::steady_clock::now();
    while (p != end && !stop.load(std::memory_order_relaxed)) p = table[p[1]](nullptr, regs, p);
    const auto finish = std::chrono::steady_clock::now();
    // Each count takes one Increment and one LoopBack, so n = 3 makes 6 calls. n must be above 0.
    best = std::min(best, std::chrono::duration<double>(finish - begin).count() / (2.0 * n));
  }
  return best;
}
