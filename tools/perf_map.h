// `orbel run --perf-map[=FILE]`: the JIT's translated regions written as a
// Linux perf map (/tmp/perf-PID.map by default), so that `perf record` and
// `perf report` attribute the time spent in translated code to the
// program's procedures and source lines instead of to anonymous memory.
#pragma once

#include <orbel/orbelrt_ext.h>

#include <string>
#include <vector>

#include "debug_info.h"

namespace orbeltool {

struct PerfMapOptions {
  bool enabled = false;
  std::string path;  // "": /tmp/perf-PID.map, where perf looks for it
};

// The translated code as perf reads it: one line "START SIZE NAME" (START
// and SIZE in hex) per run of a region's blocks that follow one label and
// start on one source line, named "orbel LABEL (FILE:LINE)" (LABEL: the
// procedure or plain label last at or before the block, as native profilers
// name code by the nearest symbol; "(top level)" before the first), and
// lines for the rest of each region (its entry before the first block; its
// exits, slow paths and entry stubs after the last), "orbel region
// [0xFIRST,0xEND)" with its stream range.
struct RegionCode {
  ORBEL_jitregion region;
  std::vector<ORBEL_jitblock> blocks;
  uint32_t bodyEnd = 0;
};
std::string FormatPerfMap(const std::vector<RegionCode> &regions, const DebugInfo &info,
                          const std::string &programName);

bool WritePerfMap(ORBEL_cpu *cpu, const DebugInfo &info, const std::string &programName,
                  const PerfMapOptions &options);

}  // namespace orbeltool
