// `orbel run --trace[=N]` and `orbel run --stats`: the part of a run that the
// tool watches instruction by instruction, single-stepping the program on its
// own thread before the rest runs as usual on the instance's worker.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <orbel/orbelrt.h>

#include "debug_info.h"

namespace orbeltool {

struct ObserveOptions {
  int64_t trace = 0;   // 0: no trace; -1: trace every instruction; N > 0: the first N
  bool stats = false;  // watch the whole run and count

  bool Active() const { return trace != 0 || stats; }
};

// The trace option's value: 0 when not given, -1 for a bare --trace (the
// flag's value "true" or "all"), N for --trace=N; nullopt when N is not a
// positive number.
std::optional<int64_t> ParseTraceLimit(bool given, const std::string &value);

struct RunStats {
  uint64_t executed = 0;
  double seconds = 0;
  uint32_t deepestCallStack = 0;
  uint32_t deepestDataStack = 0;
};

// Watches the run of the instance's loaded program from its start while
// keepGoing() holds: writes one trace line per instruction to standard
// error (the first options.trace ones) and, with stats, watches every
// instruction. At a ret that stopped the run on an empty call stack,
// goOnAfterEmptyRet(its address) either turns that stop off and says true
// (the ret runs again; the trace ends with it, the counting goes on) or
// says false (the run ends there). Returns true when the program ended during the watch by an
// `exit`, a full stack or such a ret (the run info says which); false when the rest of
// the run is still to be started (nothing watched, the trace is complete, the
// end of the code is reached, or keepGoing() said stop).
bool ObserveRun(const ObserveOptions &options, ORBEL_cpu *cpu, const std::vector<uint8_t> &image,
                const DebugInfo &info, const std::function<bool()> &keepGoing,
                const std::function<bool(uint32_t)> &goOnAfterEmptyRet, RunStats *stats);

// The --stats report, five lines for standard error.
std::string FormatRunStats(const RunStats &stats);

}  // namespace orbeltool
