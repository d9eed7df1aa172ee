// Counting the instructions a benchmark program executes.
//
// The runtime counts nothing (its loop must stay a table lookup and an
// indirect call), so the suite replays the image once on this plain
// interpreter, which follows the virtual CPU's rules for every instruction
// and only adds a counter. The runner divides the count by the runtime's time
// to get instructions per second, and checks that both agree on the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace suite {

struct CountOutcome {
  bool ok = false;
  std::string error;          // a malformed image or a step limit
  uint64_t instructions = 0;  // executed instructions
  bool delivered = false;     // a result was written to port 0
  uint32_t result = 0;        // first operand of the last port 0 `out`
};

// Executes `image` with `parameters` on port 4 and the result on port 0.
// Stops with an error after `stepLimit` instructions.
CountOutcome CountInstructions(const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters,
                               uint64_t stepLimit);

}  // namespace suite
