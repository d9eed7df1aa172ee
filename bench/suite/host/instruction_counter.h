// Counting the instructions a benchmark program executes.
//
// The runtime counts them itself while an instruction budget is set: the
// program runs once on a fresh instance with a budget of `stepLimit`
// instructions, and the run info gives the number executed. The runner
// divides the count by the time of a run without a budget to get
// instructions per second, and checks that both runs agree on the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace suite {

struct CountOutcome {
  bool ok = false;
  std::string error;          // a malformed image, a step limit, a run that did not end
  uint64_t instructions = 0;  // executed instructions
  bool delivered = false;     // a result was written to port 0
  uint32_t result = 0;        // first operand of the last port 0 `out`
};

// Executes `image` with `parameters` on port 4, the result on port 0 and
// standard input on ports 5 and 6.
// Stops with an error after `stepLimit` instructions.
CountOutcome CountInstructions(const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters,
                               uint64_t stepLimit);

}  // namespace suite
