// Running one image on several VirtualCpu instances at once, with the
// ports the benchmark programs use: port 4 `in` hands out the program's
// parameters, port 0 `out` delivers its result, and on a run of one
// instance ports 5 and 6 read standard input (console_input.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace suite {

struct InstanceOutcome {
  bool delivered = false;  // the program wrote its result to port 0
  uint32_t result = 0;     // first operand of the last port 0 `out`
  double seconds = 0;      // from ORBEL_start to that `out`
};

struct RunOutcome {
  bool finished = false;                  // every instance ended before the time limit
  bool engineRefused = false;             // an instance refused the engine asked for
  double wallSeconds = 0;                 // from the first start to the last result
  double cpuSeconds = 0;                  // processor time the process used meanwhile (all threads)
  std::vector<InstanceOutcome> instances;
};

// Creates `instanceCount` instances, loads `image` into each, starts them all
// and waits until every run has ended (or `timeoutSeconds` passed, after which
// the runs are paused). All instances are freed before returning. A
// non-empty `engine` names the engine every instance runs on; an engine
// the runtime does not have leaves the outcome unfinished with engineRefused.
// A non-zero `budget` is set on every instance before its start.
RunOutcome RunOnInstances(const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters,
                          int instanceCount, double timeoutSeconds, const std::string &engine = "",
                          uint64_t budget = 0);

}  // namespace suite
